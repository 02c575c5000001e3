// A module's block through the home page's buttons: read, the progress
// window closed (the home page back in the foreground, where the code view
// refreshes), a page change, a write. What no page changed goes back as read.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "device/mutex_hold.h"
#include "family_qrn151e/qrn151e_regs.h"
#include "home_page_fixture.h"
#include "module_sim.h"
#include "tw_gui_test.h"

namespace {

using namespace home_fixture;

std::vector<uint8_t> bytes_of(const std::array<uint8_t, module_sim::kBlockSize>& a) { return {a.begin(), a.end()}; }

// The progress window's own button, and the code view's refresh it brings.
void close_progress() {
  widget_t* p = progress_window();
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(tw_test::click(p, "ok"));
  ASSERT_TRUE(tw_test::wait_gui([] { return progress_window() == nullptr; }, 3000));
  tw_test::pump(30);
}

TEST(Qrn151eKeptBlock, WhatNoPageChangedIsShownAndWrittenAsRead) {
  ASSERT_NE(home(), nullptr);
  choose_model("QRN151E");
  module_sim::Simulator sim("QRN151E");
  ASSERT_TRUE(sim.start("ttySIM-KEPT-QRN151E")) << sim.error();
  std::array<uint8_t, module_sim::kBlockSize> module{};
  {
    mutex_hold hold(family_holders(FAMILY_QRN151E).lock);
    qrn151e_block_pack(family_holders(FAMILY_QRN151E).props, module.data());
  }
  module[1] = 0x02;  // bytes no key fills: packing puts 08, 00 and 01 there
  module[7] = 0x5A;
  module[23] = 0x77;
  module[59] = 0x00;
  module[8] = 0x02;  // the filter on, as this module says it
  sim.set_block(module);
  ASSERT_TRUE(rescan());
  ASSERT_NO_FATAL_FAILURE(connect_on("QRN151E", "ttySIM-KEPT-QRN151E", &family_holders(FAMILY_QRN151E).connect_thread));
  ASSERT_NO_FATAL_FAILURE(close_progress());

  ASSERT_TRUE(tw_test::click(home(), "button_read"));
  ASSERT_TRUE(finished("读配置完成")) << progress_text("label3");
  ASSERT_NO_FATAL_FAILURE(close_progress());
  EXPECT_EQ(code_view_block(), bytes_of(module));

  // A page changes one byte: the CAN rate.
  show_tab("table_button_can", "table_button_change", "combo_box_ex_Fkind");
  choose("combo_box_ex_bps", "20K");
  std::vector<uint8_t> want = bytes_of(module);
  want[4] = 3;
  EXPECT_EQ(code_view_block(), want);

  ASSERT_TRUE(tw_test::click(home(), "button_write"));
  ASSERT_TRUE(finished("写配置完成", &family_holders(FAMILY_QRN151E).write_thread)) << progress_text("label3");
  ASSERT_NO_FATAL_FAILURE(close_progress());
  EXPECT_EQ(bytes_of(sim.block()), want);
  EXPECT_EQ(code_view_block(), want);

  ASSERT_NO_FATAL_FAILURE(disconnect());
  close_other_windows();
}

}  // namespace
