// The real home page from res/, opened once per test program by the
// program's own start-up, and lookups on it by widget name.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/application_gui.h"
#include "app/tk_gui.h"
#include "tw_gui_test.h"
#include "tw_test.h"

namespace home_fixture {

inline widget_t* home() {
  static widget_t* h = [] {
    // A private folder for simulator links: a simulator someone runs on this
    // machine must not show up in the port list.
    const std::string sim_dir = tw_test::tree_root() + "/sim";
    std::filesystem::create_directories(sim_dir);
    setenv("TARNWICK_SIM_DIR", sim_dir.c_str(), 1);
    start_params_t params;
    params.console = true;
    EXPECT_EQ(application_start(params, nullptr, nullptr), RET_OK);
    widget_t* w = nullptr;
    tw_test::wait_gui([&] { return (w = widget_child(window_manager(), "home_page")) != nullptr; }, 3000);
    tw_test::pump(50);
    return w;
  }();
  return h;
}

inline widget_t* find(const char* name) { return widget_lookup(home(), name, true); }

inline widget_t* must(const char* name) {
  widget_t* w = find(name);
  EXPECT_NE(w, nullptr) << "no widget " << name;
  return w;
}

inline std::string text(const char* name) { return widget_get_text_string(must(name)); }

// Chooses a model as a user does: the option with that text.
inline void choose_model(const char* model) {
  widget_t* combo = must("combo_box_ex_dev");
  for (int32_t i = 0; i < combo_box_count_options(combo); i++) {
    if (std::string(combo_box_get_option_text(combo, i)) == model) {
      widget_set_value_int(combo, combo_box_get_option_value(combo, i));
      tw_test::pump(5);
      return;
    }
  }
  ADD_FAILURE() << "no model option " << model;
}

}  // namespace home_fixture
