// The QRN260F CAN FD channel pages on the real home page from res/.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <string>
#include <vector>

#include "bit_timing/bit_timing.h"
#include "family_qrn260f/qrn260f_pages.h"
#include "qrn260f_page_fixture.h"

namespace {

using namespace qrn260f_fixture;

// The standard-frame group: one edit for the mask and four for the check words, all limited to
// 0x7FF.
const char* const kStdEdits[] = {"edit_scherm0_qrn260f_canfd1", "edit_check0_qrn260f_canfd1",
                                 "edit_check1_qrn260f_canfd1", "edit_check2_qrn260f_canfd1",
                                 "edit_check3_qrn260f_canfd1"};
// The extended-frame group, built the same way but limited to 0x1FFFFFFF. The filter mode enables
// or disables each group as a whole.
const char* const kExtEdits[] = {"edit_scherm1_qrn260f_canfd1", "edit_check4_qrn260f_canfd1",
                                 "edit_check5_qrn260f_canfd1", "edit_check6_qrn260f_canfd1",
                                 "edit_check7_qrn260f_canfd1"};


// The CAN FD tab on fresh widgets, then the channel's inner tab.
void show_channel(int channel) {
  // Channel 1 is the inner tab that opens first, so waiting for its rate combo is enough.
  show_tab("qrn260f_tab_button_canfd", "combo_box_ex_bps_qrn260f_canfd1");
  if (channel == 2) {
    widget_set_value_int(must("tab_button_canfd2"), 1);
    // A value-changed handler on the combo shows that the page is bound, not merely created. A
    // failed ASSERT leaves only this function, so callers have to look at HasFatalFailure
    // themselves.
    ASSERT_TRUE(tw_test::wait_gui(
        [] { return widget_count_handlers(find("combo_box_ex_bps_qrn260f_canfd2"), EVT_VALUE_CHANGED) > 0; }, 2000));
  }
}

class Qrn260fCanfdPages : public Qrn260fPages {
 protected:
  void SetUp() override {
    Qrn260fPages::SetUp();
    if (HasFatalFailure()) return;
    show_channel(1);
    // Opening the page may render or log by itself. Clearing both afterwards lets a test count
    // only what its own steps cause.
    g_renders = 0;
    tw_test::log_clear();
  }
};

}  // namespace

TEST_F(Qrn260fCanfdPages, CreatedValuesOptionsAndEnabling) {
  EXPECT_EQ(combo_box_count_options(must("combo_box_ex_bps_qrn260f_canfd1")), 11);
  EXPECT_EQ(text("combo_box_ex_bps_qrn260f_canfd1"), "1M");
  EXPECT_EQ(combo_box_count_options(must("combo_box_ex_rejector_qrn260f_canfd1")), 7);
  EXPECT_EQ(text("combo_box_ex_rejector_qrn260f_canfd1"), "5M");
  EXPECT_EQ(text("combo_box_ex_mode_qrn260f_canfd1"), "CAN+CAN FD 模式");
  EXPECT_EQ(text("combo_box_ex_reject_mode_qrn260f_canfd1"), "标准帧、扩展帧滤波");
  EXPECT_EQ(value("check_button_qrn260f_canfd1"), 1);
  EXPECT_EQ(value("bps_do_button_qrn260f_canfd1"), 0);
  for (const char* e : kStdEdits) EXPECT_TRUE(enabled(e)) << e;
  for (const char* e : kExtEdits) EXPECT_TRUE(enabled(e)) << e;
  EXPECT_EQ(text("edit_scherm0_qrn260f_canfd1"), "00 00 00 00") << "created 0";
  EXPECT_TRUE(enabled("combo_box_ex_rejector_qrn260f_canfd1"));
  EXPECT_TRUE(enabled("check_button_qrn260f_canfd1"));
  // The calculator button depends on the custom timing switch, which is created as 0, so it starts
  // both hidden and disabled.
  EXPECT_FALSE(widget_get_visible(must("canfd1_button_bp_calculate")));
  EXPECT_FALSE(enabled("canfd1_button_bp_calculate"));
  EXPECT_EQ(g_renders, 0) << "binding stores nothing";

  // A mask above its group's maximum shows as the maximum.
  set_prop("canfd1_scherm_e_qrn260f", 0xFFFFFFFF, true);
  // Running the page's init again makes the widgets read the properties anew. 0xFFFFFFFF is cut to
  // the 29-bit limit 0x1FFFFFFF and shown as "1F FF FF FF".
  ASSERT_EQ(page_qrn260f_canfd_1_init(find("qrn260f_canfd_pages"), nullptr), RET_OK);
  EXPECT_EQ(text("edit_scherm1_qrn260f_canfd1"), "1F FF FF FF");
}

// Follows typed text through the edit's blur into the property and back into the spaced display
// form. Reading stops at the first character that is not hexadecimal, so "1abcdefg" gives
// 0x1ABCDEF; larger values are cut to 0x7FF or 0x1FFFFFFF, and an empty edit stores 0.
TEST_F(Qrn260fCanfdPages, FilterEditsReadHexadecimalAndClampToTheirGroup) {
  const filter_word_t cases[] = {
      {"edit_check0_qrn260f_canfd1", "7ff", "canfd1_check0_qrn260f", 0x7FF, "00 00 07 FF"},
      {"edit_check0_qrn260f_canfd1", "FFFFFFFF", "canfd1_check0_qrn260f", 0x7FF, "00 00 07 FF"},
      {"edit_check4_qrn260f_canfd1", "1abcdefg", "canfd1_check0_e_qrn260f", 0x1ABCDEF, "01 AB CD EF"},
      {"edit_scherm1_qrn260f_canfd1", "0x1f", "canfd1_scherm_e_qrn260f", 0x1F, "00 00 00 1F"},
      // Eight characters at most while editing: the last 0 never arrives.
      {"edit_scherm1_qrn260f_canfd1", "0x2000000", "canfd1_scherm_e_qrn260f", 0x200000, "00 20 00 00"},
      {"edit_scherm0_qrn260f_canfd1", "", "canfd1_scherm_qrn260f", 0, "00 00 00 00"},
  };
  int renders = 0;
  for (const filter_word_t& c : cases) {
    // Starting from 0x55, a value no case expects, proves that the edit did the storing. This
    // matters most for the empty text, where a leftover 0 would look like success.
    set_prop(c.key, 0x55, true);
    expect_entered(dev_, c);
    EXPECT_EQ(g_renders, ++renders) << c.edit << " typed " << c.typed;
  }

  // The editing form while focused; leaving it unchanged stores it again.
  set_prop("canfd1_check1_qrn260f", 0x12, true);
  ASSERT_TRUE(tw_test::focus(must("edit_check1_qrn260f_canfd1")));
  EXPECT_EQ(text("edit_check1_qrn260f_canfd1"), "00000012");
  QTest::keyClicks(qt(must("edit_check1_qrn260f_canfd1")), "9");
  EXPECT_EQ(text("edit_check1_qrn260f_canfd1"), "00000012") << "at most 8 characters while editing";
  // Moving the focus to another widget is what makes the edit store its text. The value is still
  // 0x12, yet the store causes one more render.
  ASSERT_TRUE(tw_test::focus(must("combo_box_ex_mode_qrn260f_canfd1")));
  EXPECT_EQ(prop("canfd1_check1_qrn260f"), 0x12u);
  EXPECT_EQ(text("edit_check1_qrn260f_canfd1"), "00 00 00 12");
  EXPECT_EQ(g_renders, ++renders);

  // No leading number: refused, nothing stored or rendered, and the edit
  // shows the stored value again rather than the refused text.
  enter("edit_check2_qrn260f_canfd1", "xyz");
  EXPECT_TRUE(tw_test::log_contains("sscanf read scherm0_value failed!"));
  EXPECT_EQ(prop("canfd1_check2_qrn260f"), 0u);
  EXPECT_EQ(text("edit_check2_qrn260f_canfd1"), "00 00 00 00");
  EXPECT_EQ(g_renders, renders);
}

TEST_F(Qrn260fCanfdPages, ModesSwitchTheirDependentWidgets) {
  // The page starts with both groups enabled. Each single-frame mode must disable the other group
  // and, when switched directly from one to the other, enable its own again.
  choose("combo_box_ex_reject_mode_qrn260f_canfd1", "扩展帧滤波");
  EXPECT_EQ(prop("canfd1_leach_mode_qrn260f"), 1u);
  for (const char* e : kStdEdits) EXPECT_FALSE(enabled(e)) << e;
  for (const char* e : kExtEdits) EXPECT_TRUE(enabled(e)) << e;
  choose("combo_box_ex_reject_mode_qrn260f_canfd1", "标准帧滤波");
  for (const char* e : kStdEdits) EXPECT_TRUE(enabled(e)) << e;
  for (const char* e : kExtEdits) EXPECT_FALSE(enabled(e)) << e;

  g_renders = 0;
  // Plain CAN has no bit-rate switch, so this choice also turns the switch off, and that runs the
  // switch's own handler. One choice therefore stores two properties and renders twice.
  choose("combo_box_ex_mode_qrn260f_canfd1", "CAN模式");
  EXPECT_EQ(prop("canfd1_mode_qrn260f"), 0u);
  EXPECT_EQ(prop("canfd1_brs_qrn260f"), 0u) << "the bit-rate switch went off";
  EXPECT_EQ(value("check_button_qrn260f_canfd1"), 0);
  EXPECT_FALSE(enabled("check_button_qrn260f_canfd1"));
  EXPECT_FALSE(enabled("combo_box_ex_rejector_qrn260f_canfd1"));
  EXPECT_EQ(g_renders, 2) << "the switch's own store, then the mode's";

  choose("combo_box_ex_mode_qrn260f_canfd1", "CAN FD模式");
  EXPECT_TRUE(enabled("check_button_qrn260f_canfd1"));
  // The data rate needs both a CAN FD mode and the switch. Leaving CAN mode enables the switch
  // again but does not turn it on, so the rate combo stays disabled until that is done.
  EXPECT_FALSE(enabled("combo_box_ex_rejector_qrn260f_canfd1")) << "until the switch is on again";
  widget_set_value_int(must("check_button_qrn260f_canfd1"), 1);
  EXPECT_EQ(prop("canfd1_brs_qrn260f"), 1u);
  EXPECT_TRUE(enabled("combo_box_ex_rejector_qrn260f_canfd1"));
  choose("combo_box_ex_rejector_qrn260f_canfd1", "2M");
  // The rate properties hold the option's position, not the rate: 2M is 4 in the data list, and
  // 250k is 6 in the nominal list.
  EXPECT_EQ(prop("canfd1_speed_data_qrn260f"), 4u);
  choose("combo_box_ex_bps_qrn260f_canfd1", "250k");
  EXPECT_EQ(prop("canfd1_speed_zc_qrn260f"), 6u);
}

TEST_F(Qrn260fCanfdPages, CustomTimingSwitchShowsTheCalculatorAndSetsRegister5Bit21) {
  widget_set_value_int(must("bps_do_button_qrn260f_canfd1"), 1);
  EXPECT_EQ(prop("canfd1_brs_do_button_qrn260f"), 1u);
  EXPECT_TRUE(widget_get_visible(must("canfd1_button_bp_calculate")));
  EXPECT_TRUE(enabled("canfd1_button_bp_calculate"));
  EXPECT_EQ(g_renders, 1);
  // 0x001A060A with bit 21: 0x003A060A.
  EXPECT_NE(text("mledit").find("寄存器 05 的配置指令: AA0702FF050A063A00"), std::string::npos);
  widget_set_value_int(must("bps_do_button_qrn260f_canfd1"), 0);
  EXPECT_FALSE(widget_get_visible(must("canfd1_button_bp_calculate")));
  EXPECT_NE(text("mledit").find("寄存器 05 的配置指令: AA0702FF050A061A00"), std::string::npos);
}

TEST_F(Qrn260fCanfdPages, RefreshBindsNothingTwiceAndThePageFocusBringsBackTheRates) {
  // Refresh mode, as restore-defaults and the end of an operation do it.
  dev_->refresh = 1;
  // Marks the page as already bound, so the init only refreshes the values. Binding again would
  // add second handlers, and each edit would then be stored and rendered twice.
  g_qrn260f_bound.canfd = 1;
  ASSERT_EQ(page_qrn260f_canfd_init(find("qrn260f_pages"), nullptr), RET_OK);
  tw_test::pump(10);
  EXPECT_EQ(dev_->refresh, 0);
  // Still 11 options: a refresh that appended the list again would leave 22.
  EXPECT_EQ(combo_box_count_options(must("combo_box_ex_bps_qrn260f_canfd1")), 11);
  for (const char* w : {"combo_box_ex_bps_qrn260f_canfd1", "combo_box_ex_mode_qrn260f_canfd1"})
    EXPECT_EQ(widget_count_handlers(must(w), EVT_VALUE_CHANGED), 1u) << w;
  EXPECT_EQ(widget_count_handlers(must("edit_check0_qrn260f_canfd1"), EVT_FOCUS), 1u);
  EXPECT_EQ(widget_count_handlers(must("edit_check0_qrn260f_canfd1"), EVT_BLUR), 1u);
  EXPECT_EQ(widget_count_handlers(must("page_qrn260f_canfd_1"), EVT_FOCUS), 1u);
  EXPECT_EQ(widget_count_handlers(must("scroll_view_qrn260f_canfd1"), EVT_WHEEL), 1u);

  // Rates moved behind the page's back (as the calculator does) come back
  // when the page gets the focus, without a render.
  set_prop("canfd1_speed_zc_qrn260f", 3);
  set_prop("canfd1_speed_data_qrn260f", 1);
  g_renders = 0;
  ASSERT_TRUE(tw_test::focus(must("page_qrn260f_canfd_1")));
  EXPECT_EQ(text("combo_box_ex_bps_qrn260f_canfd1"), "100k");
  EXPECT_EQ(text("combo_box_ex_rejector_qrn260f_canfd1"), "500k");
  EXPECT_EQ(g_renders, 0);
  // Showing the rate must not count as a choice by the user, so the property keeps its value and
  // nothing is rendered.
  EXPECT_EQ(prop("canfd1_speed_zc_qrn260f"), 3u);
}

TEST_F(Qrn260fCanfdPages, ChannelTwoEditsItsOwnProperties) {
  show_channel(2);
  ASSERT_FALSE(HasFatalFailure());
  // Since channel 1's widgets are gone while channel 2 is shown, its state can only be checked
  // through the properties, as below with its untouched rate 10.
  EXPECT_EQ(find("combo_box_ex_bps_qrn260f_canfd1"), nullptr) << "one channel page at a time";
  choose("combo_box_ex_bps_qrn260f_canfd2", "500k");
  EXPECT_EQ(prop("canfd2_speed_zc_qrn260f"), 8u);
  EXPECT_EQ(prop("canfd1_speed_zc_qrn260f"), 10u);
  choose("combo_box_ex_reject_mode_qrn260f_canfd2", "标准帧滤波");
  EXPECT_FALSE(enabled("edit_check4_qrn260f_canfd2"));
  EXPECT_TRUE(enabled("edit_check0_qrn260f_canfd2"));
  widget_set_value_int(must("bps_do_button_qrn260f_canfd2"), 1);
  EXPECT_EQ(prop("canfd2_brs_do_button_qrn260f"), 1u);
  EXPECT_EQ(prop("canfd1_brs_do_button_qrn260f"), 0u);
  EXPECT_TRUE(widget_get_visible(must("canfd2_button_bp_calculate")));
}

// A user-defined timing for channel 2 set through the calculator goes to a
// simulated module with the write and comes back with the read.
TEST_F(Qrn260fCanfdPages, UserDefinedTimingGoesToTheModuleAndBack) {
  show_channel(2);
  ASSERT_FALSE(HasFatalFailure());
  stop_counting_renders(dev_);
  widget_set_value_int(must("bps_do_button_qrn260f_canfd2"), 1);
  // Each packed timing property holds channel 1 in the low 16 bits and channel 2 in the high 16.
  // Channel 1's half is kept here to show that the calculator, the write and the read leave it
  // alone.
  const uint32_t ch1_before = prop("canfd_bps_do_tseg1_z_qrn260f") & 0xFFFF;

  // Queued before the click that opens the calculator, so that it runs while the window is up. It
  // fills in the fields, confirms and removes itself.
  timer_add(
      [](void*) {
        widget_t* win = widget_child(window_manager(), "page_qrn260f_bps_canfd2");
        EXPECT_NE(win, nullptr);
        // ASSERT macros cannot be used in a callback that returns a value, so a missing window is
        // reported by EXPECT and ends the callback here.
        if (win == nullptr) return RET_REMOVE;
        auto set_text = [win](const char* name, const char* t) {
          widget_set_text_utf8(widget_lookup(win, name, true), t);
        };
        widget_set_value_int(widget_lookup(win, "canfd2_div_z", true), 0);  // D 2
        widget_set_value_int(widget_lookup(win, "combo_box_ex_bps_z_qrn260f_canfd2", true), 500);
        set_text("canfd2_brp_z", "2");
        set_text("canfd2_tseg1_z", "85");
        set_text("canfd2_tseg2_z", "15");
        // The values agree with each other: 85 / (85 + 15) is 85% and 20 / (20 + 5) is 80%, while
        // 100 quanta at 500k and 25 at 2000k both need 50 million quanta a second.
        set_text("canfd2_edit_smp_z_qrn260f", "85.00");
        widget_set_value_int(widget_lookup(win, "combo_box_ex_bps_c_qrn260f_canfd2", true), 2000);
        set_text("canfd2_brp_c", "2");
        set_text("canfd2_tseg1_c", "20");
        set_text("canfd2_tseg2_c", "5");
        set_text("canfd2_edit_smp_c_qrn260f", "80.00");
        tw_test::click(win, "canfd2_ok");
        return RET_REMOVE;
      },
      nullptr, 20);
  ASSERT_TRUE(tw_test::click(home(), "canfd2_button_bp_calculate"));
  tw_test::pump(5);
  ASSERT_EQ(widget_child(window_manager(), "page_qrn260f_bps_canfd2"), nullptr) << "the calculator closed";
  // In the order of BT_PACKED_KEYS: the divider's option position, then prescaler, TSEG1 and TSEG2
  // for the nominal rate, then the same three for the data rate. The shift by 16 picks channel 2's
  // half.
  const std::vector<uint32_t> want = {0, 2, 85, 15, 2, 20, 5};
  for (int i = 0; i < BT_PACKED_COUNT; i++) ASSERT_EQ(prop(BT_PACKED_KEYS[i]) >> 16, want[i]) << BT_PACKED_KEYS[i];
  EXPECT_EQ(text("combo_box_ex_bps_qrn260f_canfd2"), "500k") << "the rate preset followed the calculator";
  EXPECT_EQ(prop("canfd2_speed_data_qrn260f"), 4u);

  module_sim::Simulator sim("QRN260F");
  ASSERT_TRUE(sim.start()) << sim.error();
  attach_port(sim, dev_);
  ASSERT_FALSE(HasFatalFailure());
  // Clicks a toolbar button and waits for the operation to end. Both conditions are needed: the
  // cleared thread pointer shows that the worker is done, and refresh back at 0 that the pages
  // have taken over the result.
  auto run = [&](const char* button, tk_thread_t** thread) {
    widget_set_enable(must(button), true);
    ASSERT_TRUE(tw_test::click(home(), button));
    EXPECT_TRUE(tw_test::wait_gui([&] { return *thread == nullptr && dev_->refresh == 0; }, 20000)) << button;
    tw_test::pump(20);
  };
  run("button_write", &dev_->write_thread);
  // Registers 27, 29 and 33 match positions 0, 2 and 6 of the packed keys. Channel 2 uses the high
  // half, so 85 appears in register 29 as 0x00550000 joined with channel 1's part.
  EXPECT_EQ(sim.reg(27) >> 16, 0u);
  EXPECT_EQ(sim.reg(29), (85u << 16) | ch1_before) << "register 29: nominal TSEG1 of both channels";
  EXPECT_EQ(sim.reg(33) >> 16, 5u);
  // Channel 2's switch is bit 21 of register 6, as channel 1's is bit 21 of register 5.
  EXPECT_EQ((sim.reg(6) >> 21) & 1, 1u) << "channel 2 on its user-defined timing";

  // Forget it here, then read it back from the module.
  for (int i = 0; i < BT_PACKED_COUNT; i++) set_prop(BT_PACKED_KEYS[i], 0, true);
  set_prop("canfd2_brs_do_button_qrn260f", 0);
  run("button_read", &dev_->read_thread);
  detach_port(dev_);
  for (int i = 0; i < BT_PACKED_COUNT; i++) EXPECT_EQ(prop(BT_PACKED_KEYS[i]) >> 16, want[i]) << BT_PACKED_KEYS[i];
  EXPECT_EQ(prop("canfd2_brs_do_button_qrn260f"), 1u);
  EXPECT_EQ(value("bps_do_button_qrn260f_canfd2"), 1) << "the page shows what was read";
  const std::string code = text("mledit");
  // Register 1D is 29 in decimal. Low byte first, channel 1's two bytes come before 55 00, which
  // is channel 2's 85, so the line also proves that channel 1's half was read back.
  EXPECT_NE(code.find(tk_format("寄存器 1D 的配置指令: AA0702FF1D%02X%02X5500", ch1_before & 0xFF, ch1_before >> 8)),
            std::string::npos)
      << code;
}
