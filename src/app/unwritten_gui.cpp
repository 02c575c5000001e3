/*
 * Keeps, for each family, the code text the module was last known to hold and compares it with the
 * text built from the current state. A read or write that ends well arrives through the progress
 * end hook and makes the current text the new reference, after which the marker is refreshed. When
 * the user chooses to write first, the intended action is parked in g_pending, marked ready by the
 * end hook, and run from the idle queue after the clean-up step. unwritten_install connects both
 * hooks, so it has to come first.
 */
#include "app/unwritten_gui.h"

#include <QCoreApplication>

#include <cstring>
#include <string>

#include "app/progress_gui.h"
#include "device/family.h"
#include "device/launcher_gui.h"
#include "device/report.h"
#include "family_qrn120e/qrn120e_regs.h"
#include "family_qrn151e/qrn151e_regs.h"
#include "family_qrn260f/qrn260f_regs.h"
#include "toolkit/navigator.h"

const unwritten_texts_t UNWRITTEN_TEXTS = {
    QT_TRANSLATE_NOOP("tarnwick", "未写入"),
    QT_TRANSLATE_NOOP("tarnwick", "未写入的修改"),
    QT_TRANSLATE_NOOP("tarnwick", "页面上有未写入设备的修改，读取设备配置会替换它们。"),
    QT_TRANSLATE_NOOP("tarnwick", "先写入"),
    QT_TRANSLATE_NOOP("tarnwick", "放弃修改"),
    QT_TRANSLATE_NOOP("tarnwick", "取消"),
};

namespace {

// What the family's next write sends, as its code text (the family's lock held).
std::string qrn260f_text() { return qrn260f_state().uart_text; }  // the frames as the last render left them

std::string qrn120e_text() {
  // The write packs the properties into the block first.
  uint8_t block[QRN120E_BLOCK_SIZE];
  // Packing goes into a local copy, so asking for the text leaves the family's own block as it
  // was.
  std::memcpy(block, qrn120e_state().qrn120e_block, sizeof(block));
  qrn120e_block_pack(family_state(FAMILY_QRN120E).props, block);
  uint8_t frame[QRN120E_WRITE_FRAME_SIZE];
  qrn120e_frame_write_config(block, frame);
  return qrn120e_hex_form(frame, sizeof(frame));
}

std::string qrn151e_text() {
  uint8_t frame[QRN151E_FRAME_SIZE];
  qrn151e_frame_write(qrn151e_state(), frame);  // the block as the pages left it
  return qrn120e_hex_form(frame, sizeof(frame));
}

struct family_text_t {
  family_t family;
  std::string (*text)();
};
const family_text_t kTexts[] = {
    {FAMILY_QRN260F, qrn260f_text},
    {FAMILY_QRN120E, qrn120e_text},
    {FAMILY_QRN151E, qrn151e_text},
};

struct tracked_t {
  bool known = false;   // a starting point was taken
  std::string module;   // what the module was last known to hold
  bool changed = false;  // the last answer
};
tracked_t g_tracked[4];  // by family_t

tracked_t* tracked(family_t family) {
  // The range check guards the array index. Both callers take the null result as a family that is
  // not tracked.
  return family > FAMILY_NONE && family <= FAMILY_QRN151E ? &g_tracked[family] : nullptr;
}

// The family's text now; false while a worker holds the family (the GUI
// thread never waits on one) or the family does not exist yet.
bool text_now(family_t family, std::string* out) {
  const family_state_t state = family_state(family);
  if (!state.exists() || launcher_operation_running()) return false;
  for (const family_text_t& t : kTexts) {
    if (t.family != family) continue;
    // The text functions read state that a worker changes under this lock, so the string is built
    // completely before the unlock. Each path that gets past this line must unlock.
    if (tk_mutex_try_lock(state.lock) != RET_OK) return false;
    *out = t.text();
    tk_mutex_unlock(state.lock);
    return true;
  }
  return false;
}

// The module holds what the family shows now.
void take_module_text(family_t family) {
  tracked_t* t = tracked(family);
  std::string now;
  // When the text cannot be had, the record stays as it was and later comparisons still use the
  // old reference.
  if (t == nullptr || !text_now(family, &now)) return;
  t->known = true;
  t->module = now;
  t->changed = false;
}

// A write the user chose before an action that replaces the pages.
struct pending_t {
  // The two flags follow one another: waiting is set before the write is started, and ready
  // replaces it when that write ends well. Both are false when nothing is parked.
  bool waiting = false;  // the write runs
  bool ready = false;    // it succeeded: the action runs after its clean-up
  event_func_t action = nullptr;
  family_t family = FAMILY_NONE;
  widget_t* home = nullptr;
};
pending_t g_pending;

widget_t* home_window() {
  widget_t* wm = window_manager();
  return wm != nullptr ? widget_child(wm, "home_page") : nullptr;
}

void on_operation_end(const progress_report_t& report, bool failed) {
  const family_t family = report.family;
  // Only a successful read or write shows what the module holds. A connect or a failure leaves the
  // reference alone, so edits stay marked as unwritten.
  const bool done = !failed && (report.operation == OP_READ || report.operation == OP_WRITE);
  if (done) take_module_text(family);
  if (g_pending.waiting) {
    // Whatever operation ends first uses up the wait. If it failed, was not a write or belongs to
    // another family, ready stays false and the parked action never runs.
    g_pending.waiting = false;
    g_pending.ready = done && report.operation == OP_WRITE && family == g_pending.family;
  }
  unwritten_update(nullptr);
}

ret_t run_pending(void* /*ctx*/) {
  if (!g_pending.ready) return RET_REMOVE;
  // Cleared before the action runs, because the action may itself park a new one in g_pending.
  g_pending.ready = false;
  widget_t* home = g_pending.home;
  // The user may have closed the home page or picked another model during the write. The stored
  // window is only compared as a pointer here, and it is used only if it is still the current home
  // page.
  if (home == nullptr || home != home_window() || model_family(current_model_get().c_str()) != g_pending.family) return RET_REMOVE;
  if (g_pending.action != nullptr) g_pending.action(home, nullptr);
  return RET_REMOVE;
}

void after_cleanup() {
  // Queued instead of called, so the action starts after the clean-up step has returned.
  if (g_pending.ready) idle_add(run_pending, nullptr);
}

ret_t on_code_text_changed(void* ctx, event_t* /*e*/) {
  unwritten_update(static_cast<widget_t*>(ctx));
  return RET_OK;
}

ret_t on_answer(void* ctx, event_t* e) {
  widget_t* win = e != nullptr && e->target != nullptr ? widget_get_window(e->target) : nullptr;
  // The context is not a pointer to anything but the answer code itself, which becomes the result
  // of the modal window.
  if (win != nullptr) dialog_quit(win, static_cast<int32_t>(reinterpret_cast<intptr_t>(ctx)));
  return RET_OK;
}

ret_t prompt_init(widget_t* win, void* /*ctx*/) {
  if (win == nullptr) return RET_BAD_PARAMS;
  struct answer_t {
    const char* widget;
    const char* text;
    unwritten_choice_t code;
  };
  const answer_t answers[] = {
      {"button_write_first", UNWRITTEN_TEXTS.write_first, UNWRITTEN_WRITE_FIRST},
      {"button_discard", UNWRITTEN_TEXTS.discard, UNWRITTEN_DISCARD},
      {"button_cancel", UNWRITTEN_TEXTS.cancel, UNWRITTEN_CANCEL},
  };
  for (const answer_t& a : answers) {
    widget_t* button = widget_lookup(win, a.widget, true);
    if (button == nullptr) continue;
    widget_set_text_utf8(button, a.text);
    // Carrying the code in the context lets one handler serve all three buttons: a click on
    // button_discard closes the window with 102.
    widget_on(button, EVT_CLICK, on_answer, reinterpret_cast<void*>(static_cast<intptr_t>(a.code)));
  }
  if (widget_t* q = widget_lookup(win, "prompt_text", true)) widget_set_text_utf8(q, UNWRITTEN_TEXTS.question);
  widget_set_text_utf8(win, UNWRITTEN_TEXTS.title);
  return RET_OK;
}

}  // namespace

void unwritten_install(widget_t* home) {
  navigator_register_init(UNWRITTEN_PROMPT_WINDOW, prompt_init);
  progress_set_end_hook(on_operation_end);
  progress_set_after_cleanup(after_cleanup);
  // Without a home page the hooks and the window are still registered; only the bindings and the
  // first evaluation are skipped.
  if (home == nullptr) return;
  if (widget_t* mledit = widget_lookup(home, "mledit", true)) widget_on(mledit, EVT_VALUE_CHANGED, on_code_text_changed, home);
  if (widget_t* marker = widget_lookup(home, UNWRITTEN_MARKER_WIDGET, true)) widget_set_text_utf8(marker, UNWRITTEN_TEXTS.marker);
  unwritten_reset();
  unwritten_update(home);
}

bool unwritten_changes(family_t family) {
  tracked_t* t = tracked(family);
  if (t == nullptr) return false;
  std::string now;
  // While a worker holds the family there is no text to compare, so the last answer is repeated
  // and the marker does not flicker.
  if (!text_now(family, &now)) return t->changed;
  if (!t->known) {
    // First seen: what it shows is the starting point.
    t->known = true;
    t->module = now;
  }
  // The comparison is by content, not by edit history: with "A" in the module, changing the pages
  // to "B" gives true, and changing them back to "A" gives false again.
  t->changed = now != t->module;
  return t->changed;
}

void unwritten_update(widget_t* home) {
  if (home == nullptr) home = home_window();
  if (home == nullptr) return;
  const bool changed = unwritten_changes(model_family(current_model_get().c_str()));
  if (widget_t* marker = widget_lookup(home, UNWRITTEN_MARKER_WIDGET, true)) widget_set_visible(marker, changed);
}

bool unwritten_confirm_replace(widget_t* home, event_func_t action) {
  const family_t family = model_family(current_model_get().c_str());
  if (!unwritten_changes(family)) return true;
  // The call returns once the window is closed, with the code given to dialog_quit.
  const int32_t answer = static_cast<int32_t>(navigator_to(UNWRITTEN_PROMPT_WINDOW));
  if (answer == UNWRITTEN_DISCARD) return true;
  if (answer == UNWRITTEN_WRITE_FIRST) {
    // Parked before the write starts, since on_operation_end ignores an ending operation unless
    // waiting is set.
    g_pending = pending_t{true, false, action, family, home};
    launcher_write(home, nullptr);
    if (!launcher_operation_running()) g_pending = pending_t{};  // nothing started
  }
  return false;
}

void unwritten_reset() {
  g_pending = pending_t{};
  // The records are emptied first because take_module_text skips a family it cannot read now. Such
  // a family then counts as unknown, and unwritten_changes takes its starting point later.
  for (tracked_t& t : g_tracked) t = tracked_t{};
  for (const family_text_t& t : kTexts) take_module_text(t.family);
}
