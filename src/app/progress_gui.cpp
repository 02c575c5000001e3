// The GUI-thread steps behind progress_report / fail_report, and the
// progress window's own initialiser and OK button.
#include <cstring>
#include <string>

#include "app/navigator.h"
#include "app/page_refresh.h"
#include "app/progress_gui.h"
#include "app/report.h"
#include "app/tk_gui.h"
#include "device/dev_info.h"
#include "device/family.h"
#include "device/launch.h"
#include "device/launcher_gui.h"
#include "device/mutex_hold.h"
#include "serial/com_channel.h"

namespace {

void set_enable(widget_t* win, const char* name, bool enable) {
  widget_t* w = widget_lookup(win, name, true);
  if (w) widget_set_enable(w, enable);
}

void set_visible(widget_t* win, const char* name, bool visible) {
  widget_t* w = widget_lookup(win, name, true);
  if (w) widget_set_visible(w, visible);
}

// The family a failure or clean-up context belongs to: the one fail_report
// or report_cleanup recorded, else the current model's.
family_t ctx_family(tk_object_t* ctx) {
  if (ctx && tk_object_has_prop(ctx, "family"))
    return static_cast<family_t>(tk_object_get_prop_int(ctx, "family", FAMILY_NONE));
  return current_family();
}

// The last report the GUI thread saw, so that the window brought back while
// nothing runs can say so, and one reopened during an operation shows where
// it is (GUI thread only).
struct last_progress_t {
  bool seen = false;
  uint32_t value = 0;
  std::string text;
  uint8_t kind = 255;
};
last_progress_t g_last;

void (*g_end_hook)(uint8_t kind, bool failed) = nullptr;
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

const char* const kNothingRunning = "   当前没有正在进行的操作";

ret_t on_progress_ok(void* ctx, event_t* e);

}  // namespace

static void (*g_operation_end)() = nullptr;
void report_set_operation_end(void (*end)()) { g_operation_end = end; }

// ---------------------------------------------------------------- steps

ret_t progress_gui_step(void* ctx) {
  auto* obj = static_cast<tk_object_t*>(ctx);
  widget_t* win = widget_child(window_manager(), "progress");
  uint32_t value = tk_object_get_prop_uint32(obj, "propgress_value", 0xFFFFFFFF);
  const bool has_text = tk_object_has_prop(obj, "text_name");
  const uint8_t kind = tk_object_get_prop_uint8(obj, "flage", 255);
  const char* running = progress_status_text(kind, false);
  const char* finished = progress_status_text(kind, true);

  const bool failed = value != 0xFFFFFFFF && value >= 100 && has_text &&
                      (kind == PROGRESS_FAIL || mode_switch_failed(kind, tk_object_get_prop_string(obj, "text_name")));
  if (value != 0xFFFFFFFF && has_text) {
    g_last.seen = true;
    g_last.value = value;
    g_last.text = tk_object_get_prop_string(obj, "text_name");
    g_last.kind = tk_object_get_prop_uint8(obj, "flage", 255);
  }
  // The operation is over (also one that queues no clean-up step).
  if (value != 0xFFFFFFFF && value >= 100 && has_text && g_operation_end) g_operation_end();
  if (win && value != 0xFFFFFFFF && has_text) {
    std::string text = tk_object_get_prop_string(obj, "text_name");
    widget_t* bar = widget_lookup(win, "progress_bar", true);
    widget_t* step = widget_lookup(win, "label3", true);
    widget_t* status = widget_lookup(win, "label", true);
    if (bar) {
      widget_set_visible(bar, true);
      widget_set_value_int(bar, static_cast<int32_t>(value > 100 ? 100 : value));
    }
    if (step) {
      widget_set_visible(step, true);
      widget_set_text_utf8(step, text.c_str());
    }
    if (status && running) widget_set_text_utf8(status, running);
    show_failed(win, failed);

    if (value < 100) {
      set_visible(win, "ok", false);
      set_visible(win, "hscroll_label", true);
    } else {
      if (status && finished) widget_set_text_utf8(status, finished);

      // The page on screen shows what the operation left in the properties.
      widget_t* home = widget_child(window_manager(), "home_page");
      widget_t* combo = home ? widget_lookup(home, "combo_box_ex_dev", true) : nullptr;
      if (combo) {
        char model[CURRENT_MODEL_SIZE] = {0};
        widget_get_text_utf8(combo, model, sizeof(model));
        page_refresh_family(model_family(model), home);
      }

      set_visible(win, "progress_bar", true);
      set_visible(win, "label3", true);
      set_visible(win, "hscroll_label", false);
      set_visible(win, "ok", true);
    }
  }
  if (value != 0xFFFFFFFF && value >= 100 && has_text && g_end_hook) g_end_hook(kind, failed);
  tk_object_unref(obj);
  return RET_OK;
}

void progress_set_end_hook(void (*end)(uint8_t kind, bool failed)) { g_end_hook = end; }

void progress_set_after_cleanup(void (*after)()) { g_after_cleanup = after; }

ret_t fail_gui_step(void* ctx) {
  auto* obj = static_cast<tk_object_t*>(ctx);
  auto* win = static_cast<widget_t*>(tk_object_get_prop_pointer(obj, "win"));
  const uint8_t op = tk_object_get_prop_uint8(obj, "flage_state", 255);
  if (!win || !tk_object_has_prop(obj, "char_log") || !tk_object_has_prop(obj, "progress_text"))
    return RET_OK;  // the clean-up step releases the context
  std::string entry = tk_object_get_prop_string(obj, "char_log");
  std::string text = tk_object_get_prop_string(obj, "progress_text");

  if (op == OP_CONNECT) {
    set_enable(win, "button", true);
    set_enable(win, "button2", false);
    set_enable(win, "combo_box_ex_dev", true);
    set_enable(win, "combo_box_ex_serial", true);
    family_port_close_failed_connect(ctx_family(obj));
    // Not connected: the data button asks for a connect instead of reading
    // through a closed port, and the lock button gives the connect back.
    if (uint8_t* open = family_state(ctx_family(obj)).port_open) *open = 0;
  }
  // Only a read that succeeded opens the data page.
  if (dev_info_t* dev = family_state(ctx_family(obj)).dev) dev->data_page_request = 0;
  set_enable(win, "button_default", true);
  if (op != OP_CONNECT) {
    set_enable(win, "button", false);
    set_enable(win, "button2", true);
    set_enable(win, "button_read", true);
    set_enable(win, "button_write", true);
  }

  // A log that cannot be opened loses only this entry (err_log_append says
  // so on the log); the user still gets the buttons and the end of the
  // progress window.
  err_log_append(entry.c_str());

  progress_report(100, text.c_str(), PROGRESS_FAIL);
  return RET_OK;
}

ret_t cleanup_gui_step(void* ctx) {
  auto* obj = static_cast<tk_object_t*>(ctx);
  family_threads_join(ctx_family(obj));
  if (g_operation_end) g_operation_end();
  if (obj) tk_object_unref(obj);
  if (g_after_cleanup) g_after_cleanup();
  return RET_OK;
}

ret_t buttons_ready_gui_step(void* ctx) {
  auto* win = static_cast<widget_t*>(ctx);
  if (!win) return RET_BAD_PARAMS;
  for (const char* name : {"button2", "button_read", "button_write", "button_default"})
    set_enable(win, name, true);
  return RET_OK;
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

bool progress_operation_running() { return g_last.seen && g_last.value < 100; }

ret_t progress_view_open() {
  widget_t* wm = window_manager();
  if (widget_child(wm, "progress") != nullptr) return navigator_switch_to("progress", false);
  ret_t ret = navigator_to("progress");
  widget_t* win = widget_child(wm, "progress");
  if (ret != RET_OK || win == nullptr) return ret;
  if (progress_operation_running()) {
    // Closed during an operation: show where it is; its next report goes on.
    tk_object_t* ctx = object_default_create();
    if (!ctx) return RET_OOM;
    tk_object_set_prop_uint32(ctx, "propgress_value", g_last.value);
    tk_object_set_prop_str(ctx, "text_name", g_last.text.c_str());
    tk_object_set_prop_uint8(ctx, "flage", g_last.kind);
    return progress_gui_step(ctx);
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

ret_t on_progress_ok(void* /*ctx*/, event_t* /*e*/) {
  const family_desc_t* desc = family_desc(current_family());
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
  navigator_to("data_page");
  return RET_OK;
}

}  // namespace
