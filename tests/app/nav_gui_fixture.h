// Shared set-up of the navigator and progress window tests: a description
// folder with the real message windows and stand-in home and data pages.
#pragma once

#include <QApplication>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <string>

#include "app/navigator.h"
#include "app/report.h"
#include "app/tk_gui.h"
#include "tw_gui_test.h"
#include "tw_test.h"

namespace nav_test {

inline QWidget* qt(widget_t* w) { return reinterpret_cast<QWidget*>(w); }

inline bool pump_until(const std::function<bool()>& pred, int timeout_ms = 3000) {
  return tw_test::wait_gui(pred, timeout_ms);
}
inline void pump(int ms = 30) { tw_test::pump(ms); }

// The descriptions under test, copied into one folder of the test tree.
inline void use_nav_ui_root() {
  namespace fs = std::filesystem;
  const fs::path src(TARNWICK_SOURCE_DIR);
  const fs::path dir = fs::path(tw_test::tree_root()) / "ui_nav";
  fs::create_directories(dir);
  const auto over = fs::copy_options::overwrite_existing;
  for (const char* name : {"progress", "err_display", "data_info"})
    fs::copy_file(src / "res/ui" / (std::string(name) + ".ui"), dir / (std::string(name) + ".ui"), over);
  fs::copy_file(src / "tests/fixtures/ui/nav_home_page.ui", dir / "home_page.ui", over);
  fs::copy_file(src / "tests/fixtures/ui/nav_data_page.ui", dir / "data_page.ui", over);
  tk_set_ui_root(dir.c_str());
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
