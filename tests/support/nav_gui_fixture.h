// Shared set-up of the navigator and progress window tests: a description
// folder with the real message windows and stand-in home and data pages.
#pragma once

#include <QApplication>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>

#include "app/progress_gui.h"
#include "device/report.h"
#include "toolkit/navigator.h"
#include "toolkit/tk_gui.h"
#include "tw_gui_test.h"
#include "tw_test.h"

namespace nav_test {

inline QWidget* qt(widget_t* w) { return reinterpret_cast<QWidget*>(w); }

inline bool pump_until(const std::function<bool()>& pred, int timeout_ms = 3000) {
  return tw_test::wait_gui(pred, timeout_ms);
}
inline void pump(int ms = 30) { tw_test::pump(ms); }

// The layouts under test: the navigation fixtures as the home and data pages.
inline void use_nav_ui_root() {
  const std::string root = tw_test::tree_root() + "/ui_nav";
  tw_test::register_ui_root(root, {{"progress", ""},
                                   {"err_display", ""},
                                   {"data_info", ""},
                                   {"home_page", "nav_home_page"},
                                   {"data_page", "nav_data_page"}});
  tk_set_ui_root(root.c_str());
  progress_register();
}

inline void close_all_windows() {
  tw_test::close_all_windows();
  pump(5);
}

inline widget_t* open_window(const char* name) { return widget_child(window_manager(), name); }

inline widget_t* child(widget_t* win, const char* name) { return win ? widget_lookup(win, name, true) : nullptr; }

inline std::string text_of(widget_t* win, const char* name) {
  widget_t* w = child(win, name);
  return w ? widget_get_text_string(w) : std::string("<missing ") + name + ">";
}

}  // namespace nav_test
