// The GUI-thread steps behind progress_report / fail_report, and the
// progress window's own initialiser and OK button.
#include <QCoreApplication>

#include <cstring>
#include <string>

#include "app/progress_gui.h"
#include "device/dev_info.h"
#include "device/family.h"
#include "device/launch.h"
#include "device/launcher_gui.h"
#include "device/mutex_hold.h"
#include "device/page_refresh.h"
#include "device/report.h"
#include "serial/com_channel.h"
#include "toolkit/navigator.h"
#include "toolkit/tk_gui.h"

namespace {

void set_enable(widget_t* win, const char* name, bool enable) {
  widget_t* w = widget_lookup(win, name, true);
  if (w) widget_set_enable(w, enable);
}

void set_visible(widget_t* win, const char* name, bool visible) {
  widget_t* w = widget_lookup(win, name, true);
  if (w) widget_set_visible(w, visible);
}

// The last report the GUI thread saw, so that the window brought back while
// nothing runs can say so, and one reopened during an operation shows where
// it is (GUI thread only).
struct last_progress_t {
  bool seen = false;
  progress_report_t report;
};
last_progress_t g_last;

void (*g_end_hook)(const progress_report_t& report, bool failed) = nullptr;
void (*g_after_cleanup)() = nullptr;

// A failed end looks unlike a finished one: the bar and the texts carry the
// flag the theme draws in red.
void show_failed(widget_t* win, bool failed) {
  for (const char* name : {"progress_bar", "label3", "label"})
    if (widget_t* w = widget_lookup(win, name, true)) widget_set_style_flag(w, PROGRESS_FAILED_FLAG, failed);
}

// The mode switch ends with its own kind whatever happened: an end other
// than its two sound ones is the failure of its write.
bool mode_switch_failed(uint8_t kind, const std::string& text) {
  return kind == PROGRESS_MODE && text != LAUNCH_TEXT_TRANSFER_MODE && text != LAUNCH_TEXT_DISCONNECTED;
}

const char* const kNothingRunning = QT_TRANSLATE_NOOP("tarnwick", "   当前没有正在进行的操作");

ret_t on_progress_ok(void* ctx, event_t* e);

}  // namespace

static void (*g_operation_end)() = nullptr;
void report_set_operation_end(void (*end)()) { g_operation_end = end; }

// ---------------------------------------------------------------- steps

namespace {

// The report on the progress window; at 100 the operation's family has its
// visible page refreshed from what the operation left in the properties.
void progress_show(widget_t* win, const progress_report_t& r, bool failed) {
  const char* running = progress_status_text(r.kind, false);
  const char* finished = progress_status_text(r.kind, true);
  widget_t* bar = widget_lookup(win, "progress_bar", true);
  widget_t* step = widget_lookup(win, "label3", true);
  widget_t* status = widget_lookup(win, "label", true);
  if (bar) {
    widget_set_visible(bar, true);
    widget_set_value_int(bar, static_cast<int32_t>(r.value > 100 ? 100 : r.value));
  }
  if (step) {
    widget_set_visible(step, true);
    widget_set_text_utf8(step, r.text->c_str());
  }
  if (status && running) widget_set_text_utf8(status, running);
  show_failed(win, failed);

  if (r.value < 100) {
    set_visible(win, "ok", false);
    set_visible(win, "hscroll_label", true);
    return;
  }
  if (status && finished) widget_set_text_utf8(status, finished);
  if (widget_t* home = widget_child(window_manager(), "home_page")) page_refresh_family(r.family, home);
  set_visible(win, "progress_bar", true);
  set_visible(win, "label3", true);
  set_visible(win, "hscroll_label", false);
  set_visible(win, "ok", true);
}

}  // namespace

void progress_gui_step(const progress_report_t& r) {
  if (!r.text) return;
  const bool end = r.value >= 100;
  const bool failed = end && (r.kind == PROGRESS_FAIL || mode_switch_failed(r.kind, *r.text));
  g_last.seen = true;
  g_last.report = r;
  // The operation is over (also one that queues no clean-up step).
  if (end && g_operation_end) g_operation_end();
  if (widget_t* win = widget_child(window_manager(), "progress")) progress_show(win, r, failed);
  if (end && g_end_hook) g_end_hook(r, failed);
}

void progress_set_end_hook(void (*end)(const progress_report_t& report, bool failed)) { g_end_hook = end; }

void progress_set_after_cleanup(void (*after)()) { g_after_cleanup = after; }

void fail_gui_step(const fail_report_t& r) {
  widget_t* win = r.win;
  if (!win || !r.log_entry || !r.step_text) return;

  if (r.operation == OP_CONNECT) {
    set_enable(win, "button", true);
    set_enable(win, "button2", false);
    set_enable(win, "combo_box_ex_dev", true);
    set_enable(win, "combo_box_ex_serial", true);
    family_port_close_failed_connect(r.family);
    // Not connected: the data button asks for a connect instead of reading
    // through a closed port, and the lock button gives the connect back.
    if (uint8_t* open = family_state(r.family).port_open) *open = 0;
  }
  // Only a read that succeeded opens the data page.
  if (dev_info_t* dev = family_state(r.family).dev) dev->data_page_request = 0;
  set_enable(win, "button_default", true);
  if (r.operation != OP_CONNECT) {
    set_enable(win, "button", false);
    set_enable(win, "button2", true);
    set_enable(win, "button_read", true);
    set_enable(win, "button_write", true);
  }

  // A log that cannot be opened loses only this entry (err_log_append says
  // so on the log); the user still gets the buttons and the end of the
  // progress window.
  err_log_append(r.log_entry->c_str());

  progress_report(r.family, r.operation, 100, r.step_text->c_str(), PROGRESS_FAIL);
}

void cleanup_gui_step(const report_end_t& end) {
  family_threads_join(end.family);
  if (g_operation_end) g_operation_end();
  if (g_after_cleanup) g_after_cleanup();
}

void buttons_ready_gui_step(widget_t* win) {
  if (!win) return;
  for (const char* name : {"button2", "button_read", "button_write", "button_default"})
    set_enable(win, name, true);
}

void report_gui_install() {
  report_steps_t steps{};
  steps.progress_step = progress_gui_step;
  steps.fail_step = fail_gui_step;
  steps.cleanup_step = cleanup_gui_step;
  steps.buttons_ready_step = buttons_ready_gui_step;
  report_set_steps(steps);
}

// ---------------------------------------------------------------- progress window

ret_t progress_init(widget_t* win, void* /*ctx*/) {
  if (win == nullptr) {
    log_debug("%s:%d condition(%s) failed!\n", "progress_init", 61, "win != NULL");
    return RET_BAD_PARAMS;
  }
  widget_set_prop_bool(win, "to_modal", false);
  navigator_bind_ok(win, on_progress_ok, win);
  return RET_OK;
}

void progress_register() { navigator_register_init("progress", progress_init); }

bool progress_operation_running() { return g_last.seen && g_last.report.value < 100; }

ret_t progress_view_open() {
  widget_t* wm = window_manager();
  if (widget_child(wm, "progress") != nullptr) return navigator_switch_to("progress", false);
  ret_t ret = navigator_to("progress");
  widget_t* win = widget_child(wm, "progress");
  if (ret != RET_OK || win == nullptr) return ret;
  if (progress_operation_running()) {
    // Closed during an operation: show where it is; its next report goes on.
    progress_show(win, g_last.report, false);
    return RET_OK;
  }
  // Nothing to follow: no bar at 0 %, no moving label, only the way back.
  set_visible(win, "progress_bar", false);
  set_visible(win, "label3", false);
  set_visible(win, "hscroll_label", false);
  if (widget_t* status = widget_lookup(win, "label", true)) widget_set_text_utf8(status, kNothingRunning);
  set_visible(win, "ok", true);
  return RET_OK;
}

bool eval_board_rate_unsupported(uint32_t rate_index) {
  // 300, 1.5M, 3M, 3.5M and 6M baud in the rate lists.
  switch (rate_index) {
    case 0: case 16: case 19: case 20: case 23: return true;
    default: return false;
  }
}

namespace {

// The operation that ended decides, whatever the model list shows by now:
// a read its family's data button asked for goes on to the data page.
ret_t on_progress_ok(void* /*ctx*/, event_t* /*e*/) {
  const family_desc_t* desc = g_last.seen ? family_desc(g_last.report.family) : nullptr;
  dev_info_t* dev = desc != nullptr && desc->data_page ? family_state(desc->family).dev : nullptr;
  if (!dev || dev->data_page_request != 1) {
    navigator_switch_to("home_page", true);
    return RET_OK;
  }

  tk_mutex_t* lock = dev->lock;
  if (lock) tk_mutex_lock(lock);
  dev->data_page_request = 0;
  uint32_t uart1 = tk_object_get_prop_uint32(dev->props, "uart1_bps_qrn260f", 0);
  uint32_t uart2 = tk_object_get_prop_uint32(dev->props, "uart2_bps_qrn260f", 0);
  uint32_t protocol = tk_object_get_prop_uint32(dev->props, "change_protcol_qrn260f", 0);
  uint32_t channel = tk_object_get_prop_uint32(dev->props, "change_can_channel_qrn260f", 0);
  if (lock) tk_mutex_unlock(lock);

  bool board_setup = (protocol == 0 && (channel == 0 || channel == 1)) || (protocol == 1 && channel == 1);
  if (board_setup && (eval_board_rate_unsupported(uart1) || eval_board_rate_unsupported(uart2))) {
    navigator_to_with_context("err_display", const_cast<char*>(ERR_TEXT_EVAL_BOARD_BPS));
    return RET_OK;  // the progress window stays
  }
  navigator_switch_to("home_page", true);
  navigator_to_with_context("data_page", family_context(desc->family));
  return RET_OK;
}

}  // namespace
