/*
 * Connects the code view hooks to the live widgets, looking up the home page afresh on each call
 * so that no widget pointer is kept between calls.
 */
#include "device/code_view.h"
#include "toolkit/tk_gui.h"

namespace {

widget_t* home_page() {
  widget_t* wm = window_manager();
  if (wm == nullptr) return nullptr;
  widget_t* home = widget_child(wm, "home_page");
  // The direct child is tried first; the recursive lookup finds a home page nested deeper.
  return home != nullptr ? home : widget_lookup(wm, "home_page", true);
}

bool read_value(const char* name, int32_t* value) {
  widget_t* home = home_page();
  if (home == nullptr) return false;
  widget_t* w = widget_lookup(home, name, true);
  if (w == nullptr) return false;
  *value = widget_get_value_int(w);
  return true;
}

int set_text(const char* text) {
  widget_t* home = home_page();
  if (home == nullptr) return 1;
  widget_t* mledit = widget_lookup(home, "mledit", true);
  if (mledit == nullptr) return 1;
  return widget_set_text_utf8(mledit, text) == RET_OK ? 0 : 1;
}

}  // namespace

void code_view_gui_install() {
  static const code_view_hooks_t hooks = {read_value, set_text};
  code_view_set_hooks(&hooks);
}
