// The real home page with the QRN260F family chosen and a simulated module
// on the family's port, as after a connect.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "device/dev_info.h"
#include "home_page_fixture.h"
#include "serial/com_channel.h"
#include "sim_port.h"
#include "tw_gui_test.h"

struct qrn260f_sim_t {
  std::unique_ptr<sim_port_t> s;

  // false (with a test failure) when something is missing.
  bool attach() {
    if (home_fixture::home() == nullptr) return false;
    home_fixture::choose_model("QRN260F");
    if (family_record(FAMILY_QRN260F) == nullptr) return false;
    s = std::make_unique<sim_port_t>("QRN260F");
    if (s->port == nullptr) return false;
    family_record(FAMILY_QRN260F)->com_handle = s->port;
    family_record(FAMILY_QRN260F)->port_open = 1;
    return true;
  }
  void detach() {
    if (family_record(FAMILY_QRN260F) == nullptr) return;
    com_close(family_record(FAMILY_QRN260F)->com_handle);
    family_record(FAMILY_QRN260F)->com_handle = nullptr;
    family_record(FAMILY_QRN260F)->port_open = 0;
  }
  module_sim::Simulator& sim() { return s->sim; }
};

// Selects the option with that text as a user does; false when there is none.
inline bool choose_option(widget_t* combo, const char* text) {
  for (int32_t i = 0; i < combo_box_count_options(combo); i++)
    if (text == std::string(combo_box_get_option_text(combo, i))) combo_box_set_selected_index(combo, i);
  tw_test::pump(2);
  return widget_get_text_string(combo) == text;
}
