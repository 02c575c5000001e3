// The QRN260F pages on the real home page: property access under the
// record's lock, a counted render, choosing options and typing as a user
// does, showing a tab on fresh widgets, and the fixture that starts every
// test from the created values.
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <string>

#include "device/dev_info.h"
#include "device/mutex_hold.h"
#include "family_qrn260f/qrn260f_regs.h"
#include "home_page_fixture.h"
#include "module_sim.h"
#include "serial/com_channel.h"
#include "serial/serial_port.h"
#include "toolkit/tk_gui.h"
#include "tw_gui_test.h"
#include "tw_test.h"

namespace qrn260f_fixture {

using namespace home_fixture;

inline QWidget* qt(widget_t* w) { return reinterpret_cast<QWidget*>(w); }

inline uint32_t prop(const char* key) { return home_fixture::record_prop(family_record(FAMILY_QRN260F), key); }
inline void set_prop(const char* key, uint32_t v, bool u32 = false) {
  home_fixture::record_set(family_record(FAMILY_QRN260F), key, v, u32);
}

inline void step(const char* spin, Qt::Key key) {
  QTest::keyClick(qt(must(spin)), key);
  tw_test::pump(2);
}

inline void show_tab(const char* tab, const char* ready, uint32_t event = EVT_VALUE_CHANGED) {
  const bool spi = std::string(tab) == "qrn260f_tab_button_spi";
  home_fixture::show_tab(tab, spi ? "qrn260f_tab_button_change" : "qrn260f_tab_button_spi", ready, event);
}

// The record talks to the simulator as if connected: its port is open.
inline void attach_port(module_sim::Simulator& sim, dev_info_t* dev) {
  int err = 0;
  serial_port_t* port = serial_backend()->open(sim.slave_path().c_str(), &err);
  ASSERT_NE(port, nullptr) << "errno " << err;
  port->configure(serial_line_t{});
  dev->com_handle = port;
  dev->port_open = 1;
}

inline void detach_port(dev_info_t* dev) {
  com_close(dev->com_handle);
  dev->com_handle = nullptr;
  dev->port_open = 0;
}

class Qrn260fPages : public PagesTest {
 protected:
  Qrn260fPages() : PagesTest("QRN260F", "combo_box_ex_1_qrn260f") {}
  void TearDown() override {
    PagesTest::TearDown();
    for (int i = 0; i < 3; i++)
      if (widget_t* p = widget_child(window_manager(), "progress")) window_close(p), tw_test::pump(2);
  }
};

}  // namespace qrn260f_fixture
