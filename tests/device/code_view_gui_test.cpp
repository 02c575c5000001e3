// The render operations through real widgets: the code-mode switches under
// "home_page" choose the text that appears in its "mledit".
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "device/code_view.h"
#include "device/dev_info.h"
#include "family_qrn120e/qrn120e_regs.h"
#include "family_qrn151e/qrn151e_regs.h"
#include "family_qrn260f/qrn260f_regs.h"
#include "toolkit/tk_gui.h"
#include "tw_gui_test.h"
#include "tw_test.h"

namespace {

struct CodeViewGui : ::testing::Test {
  widget_t* home = nullptr;
  dev_info_t* qrn260f = dev_open("QRN260F");
  dev_info_t* qrn120e = dev_open("QRN120E");
  // The program's own home page and records, when an earlier test of this
  // process opened them: kept aside meanwhile, so the code view finds this
  // test's "home_page" and nothing of theirs is lost.
  widget_t* program_home = nullptr;
  dev_info_t* saved_260f = nullptr;
  dev_info_t* saved_120e = nullptr;
  family_holders_t saved_151e{};

  void SetUp() override {
    program_home = widget_child(window_manager(), "home_page");
    if (program_home != nullptr) widget_set_name(program_home, "home_page_aside");
    saved_260f = family_record(FAMILY_QRN260F);
    saved_120e = family_record(FAMILY_QRN120E);
    // The QRN151E holders too: this test's are made with the defaults.
    saved_151e = family_holders(FAMILY_QRN151E);
    family_holders(FAMILY_QRN151E).props = nullptr;
    family_holders(FAMILY_QRN151E).lock = nullptr;
    const std::string root = tw_test::tree_root() + "/ui_code_view";
    tw_test::register_ui_root(root, {{"home_page", "code_view_home_page"}});
    tk_set_ui_root(root.c_str());
    home = window_open("home_page");
    ASSERT_NE(home, nullptr);
    code_view_gui_install();
    family_record(FAMILY_QRN260F) = qrn260f;
    family_record(FAMILY_QRN120E) = qrn120e;
    ASSERT_EQ(qrn151e_holders_init(), RET_OK);
    qrn151e_state().qrn151e_code_mode = 0;  // as at start: the hexadecimal form
    tw_test::log_clear();
  }

  void TearDown() override {
    // The QRN151E code view keeps the form it rendered last: the first one.
    if (home != nullptr) {
      choose("code_mode", 0);
      qrn151e_render(home, nullptr);
    }
    close_home();
    tk_set_ui_root(nullptr);
    // The program's home page keeps the hooks its start installed.
    if (program_home != nullptr)
      widget_set_name(program_home, "home_page");
    else
      code_view_set_hooks(nullptr);
    family_record(FAMILY_QRN260F) = saved_260f;
    family_record(FAMILY_QRN120E) = saved_120e;
    if (saved_151e.props != nullptr) {
      if (family_holders(FAMILY_QRN151E).props != nullptr) tk_object_unref(family_holders(FAMILY_QRN151E).props);
      if (family_holders(FAMILY_QRN151E).lock != nullptr) tk_mutex_destroy(family_holders(FAMILY_QRN151E).lock);
      family_holders(FAMILY_QRN151E).props = saved_151e.props;
      family_holders(FAMILY_QRN151E).lock = saved_151e.lock;
    }
    dev_release(qrn260f);
    dev_release(qrn120e);
  }

  void close_home() {
    if (home != nullptr) window_close(home);
    home = nullptr;
    tw_test::pump(2);
  }

  std::string shown() { return widget_get_text_string(widget_lookup(home, "mledit", true)); }
  void choose(const char* widget, int value) {
    ASSERT_EQ(widget_set_value_int(widget_lookup(home, widget, true), value), RET_OK);
  }
};

}  // namespace

TEST_F(CodeViewGui, Qrn260fShowsTheUartOrTheSpiFrames) {
  choose("code_mode_qrn260f", 0);
  ASSERT_EQ(qrn260f->render(qrn260f), RET_OK);
  EXPECT_EQ(shown().rfind("寄存器 00 的配置指令: AA0702FF00010000001D2C\n", 0), 0u);
  EXPECT_EQ(shown(), qrn260f_state().uart_text);

  choose("code_mode_qrn260f", 1);
  ASSERT_EQ(qrn260f->render(qrn260f), RET_OK);
  EXPECT_EQ(qrn260f->code_mode_choice, 1);
  EXPECT_EQ(shown().rfind("寄存器 00 的配置指令: AC0702FF00010000000288\n", 0), 0u);
  EXPECT_EQ(shown(), qrn260f_state().spi_text);
  EXPECT_FALSE(tw_test::log_contains("set mledit_text failed!\n"));
}

TEST_F(CodeViewGui, Qrn120eShowsTheHexadecimalOrTheListForm) {
  choose("code_mode_qrn120e", 0);
  ASSERT_EQ(qrn120e->render(qrn120e), RET_OK);
  EXPECT_EQ(shown().rfind("F7 F8 01 3C 01 08 01 00 08", 0), 0u);
  EXPECT_EQ(shown().size(), 194u);

  choose("code_mode_qrn120e", 1);
  ASSERT_EQ(qrn120e->render(qrn120e), RET_OK);
  EXPECT_EQ(shown().rfind("{0xF7, 0xF8, 0x01, 0x3C, 0x01, 0x08", 0), 0u);
  EXPECT_EQ(shown().substr(shown().size() - 7), ", 0x66}");
}

TEST_F(CodeViewGui, Qrn151eRenderTakesTheSwitchAndTheCodeViewKeepsIt) {
  qrn151e_show_code(home);  // the binding's first fill packs the block
  EXPECT_EQ(shown().rfind("F7 F8 01 3C 01 08", 0), 0u);

  choose("code_mode", 1);
  ASSERT_EQ(qrn151e_render(home, nullptr), RET_OK);
  EXPECT_EQ(shown().rfind("{0xF7, 0xF8, 0x01, 0x3C", 0), 0u);

  choose("code_mode", 0);  // the code view does not read the switch
  qrn151e_show_code(home);
  EXPECT_EQ(shown().rfind("{0xF7", 0), 0u);
  ASSERT_EQ(qrn151e_render(home, nullptr), RET_OK);
  EXPECT_EQ(shown().rfind("F7 F8 01 3C", 0), 0u);

  qrn151e_show_code_grouped(home);
  EXPECT_EQ(shown().rfind("  F7 F8 01 3C   01 08", 0), 0u);
}

TEST_F(CodeViewGui, WithoutTheHomePageRenderReportsTheCodeView) {
  close_home();
  tw_test::log_clear();
  ASSERT_EQ(qrn260f_render(qrn260f), RET_OK);
  EXPECT_TRUE(tw_test::log_contains("set mledit_text failed!\n"));
  EXPECT_EQ(qrn260f->code_mode_choice, 0);
}
