/*
 * Opens windows by name and runs the initialiser registered under that name before the window is
 * shown. navigator_to and navigator_to_with_context check the name and end in
 * navigator_window_open_and_close; navigator_switch_to goes there too when its target is not open
 * yet. The initialisers share one table, seeded with the two message windows, whose "ok" buttons
 * lead back through navigator_back.
 */
#include "toolkit/navigator.h"

#include <map>
#include <string>

namespace {

// The condition messages carry the function names and lines that people
// grep the logs for, so they are spelled out rather than taken from the
// compiler.
void condition_failed(const char* func, int line, const char* cond) {
  log_debug("%s:%d condition(%s) failed!\n", func, line, cond);
}

std::map<std::string, window_init_t>& init_table() {
  // Built on first use, so a registration made during static initialisation finds it ready, and
  // never deleted, so it outlives static destructors.
  static std::map<std::string, window_init_t>* table = new std::map<std::string, window_init_t>{
      {"data_info", data_info_init},
      {"err_display", err_display_init},
  };
  return *table;
}

}  // namespace

ret_t navigator_register_init(const char* name, window_init_t init) {
  if (!name || !*name) return RET_BAD_PARAMS;
  // A null initialiser removes the entry, built-in ones included; the window then opens as is.
  if (init)
    init_table()[name] = init;
  else
    init_table().erase(name);
  return RET_OK;
}

window_init_t navigator_find_init(const char* name) {
  if (!name) return nullptr;
  auto it = init_table().find(name);
  return it == init_table().end() ? nullptr : it->second;
}

ret_t navigator_window_open_and_close(const char* name, widget_t* to_close, void* ctx) {
  widget_t* wm = window_manager();
  widget_t* existing = widget_child(wm, name);
  // A window marked "single_instance" is closed before its successor opens, so two of that name do
  // not stand side by side. Without the property, the open one stays.
  if (existing && widget_get_prop_bool(existing, "single_instance", false)) {
    window_manager_close_window_force(wm, existing);
  }

  // The first window is bound before the main window shows it: laid out
  // and styled once, as its initialiser left it.
  widget_t* win = window_open_and_close(name, to_close, false);
  if (win == nullptr) {
    condition_failed("navigator_window_open_and_close", 43, "win != NULL");
    return RET_FAIL;
  }

  window_init_t init = navigator_find_init(name);
  // Has to come before dialog_modal, which returns when the dialog is done: texts and click
  // handlers set after it would come too late. If the initialiser fails, the window is still
  // shown, but the modal run is skipped and the failure code returned.
  ret_t ret = init ? init(win, ctx) : RET_OK;
  window_manager_show();
  if (ret == RET_OK) {
    if (widget_is_dialog(win) && widget_get_prop_bool(win, "to_modal", true)) {
      // For a modal dialog the caller gets the dialog's own result, not the initialiser's RET_OK.
      return static_cast<ret_t>(dialog_modal(win));
    }
  } else {
    condition_failed("navigator_window_open_and_close", 46, "ret == RET_OK");
  }
  return ret;
}

ret_t navigator_to_with_context(const char* name, void* ctx) {
  if (name == nullptr || *name == '\0') {
    condition_failed("navigator_to_with_context", 61, "target != NULL &&* target != '\\0'");
    return RET_BAD_PARAMS;
  }
  return navigator_window_open_and_close(name, nullptr, ctx);
}

ret_t navigator_to(const char* name) { return navigator_to_with_context(name, nullptr); }

ret_t navigator_switch_to(const char* name, bool close_current) {
  if (name == nullptr || *name == '\0') {
    condition_failed("navigator_switch_to", 82, "target != NULL &&* target != '\\0'");
    return RET_BAD_PARAMS;
  }
  widget_t* wm = window_manager();
  widget_t* target = widget_child(wm, name);
  // Opening goes through navigator_to, so the initialiser runs with a null context; for a window
  // already open, no initialiser is called here.
  if (target == nullptr) return navigator_to(name);
  return window_manager_switch_to(wm, window_manager_get_top_window(wm), target, close_current);
}

ret_t navigator_back() { return window_manager_back(window_manager()); }

// ---------------------------------------------------------------- message windows

namespace {

// Ignores its context and goes back through the window manager, so it closes no particular window
// by pointer.
ret_t on_close_click(void* /*ctx*/, event_t* /*e*/) {
  navigator_back();
  return RET_OK;
}

struct bind_ok_t {
  event_func_t handler;
  void* ctx;
};

ret_t bind_ok_visit(void* ctx, const void* data) {
  auto* bind = static_cast<bind_ok_t*>(ctx);
  widget_t* w = const_cast<widget_t*>(static_cast<const widget_t*>(data));
  const char* name = widget_get_name(w);
  if (name && std::string(name) == "ok") widget_on(w, EVT_CLICK, bind->handler, bind->ctx);
  // Returned for a match as well, so the walk goes on to further widgets named "ok".
  return RET_OK;
}

}  // namespace

// Gives every widget named "ok" under win the handler.
ret_t navigator_bind_ok(widget_t* win, event_func_t handler, void* ctx) {
  // Can live on the stack: the visitor hands widget_on the two members, not the address of bind.
  // The ctx inside must stay valid as long as clicks can arrive.
  bind_ok_t bind{handler, ctx};
  return widget_foreach(win, bind_ok_visit, &bind);
}

ret_t data_info_init(widget_t* win, void* ctx) {
  if (win == nullptr) {
    condition_failed("data_info_init", 32, "win != NULL");
    return RET_BAD_PARAMS;
  }
  navigator_bind_ok(win, on_close_click, win);
  widget_t* edit = widget_lookup(win, "edit_data", true);
  // ctx is read as a zero-terminated UTF-8 string. With a null ctx or no such widget, the text
  // stays as the window description has it, and the initialiser still succeeds.
  if (edit && ctx) widget_set_text_utf8(edit, static_cast<const char*>(ctx));
  return RET_OK;
}

ret_t err_display_init(widget_t* win, void* ctx) {
  if (win == nullptr) {
    condition_failed("err_display_init", 32, "win != NULL");
    return RET_BAD_PARAMS;
  }
  navigator_bind_ok(win, on_close_click, win);
  widget_t* label = widget_lookup(win, "err_str", true);
  if (label && ctx) widget_set_text_utf8(label, static_cast<const char*>(ctx));
  return RET_OK;
}
