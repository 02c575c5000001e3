// The QRN151E / QRN150E configuration pages on the real home page from res/,
// opened by the program's own start-up and driven by widget name. Every
// change must reach the property object and the block at once.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "device/dev_info.h"
#include "device/mutex_hold.h"
#include "family_qrn151e/qrn151e_pages.h"
#include "family_qrn151e/qrn151e_regs.h"
#include "home_page_fixture.h"
#include "toolkit/tk_gui.h"
#include "tw_gui_test.h"
#include "tw_test.h"

namespace {

using namespace home_fixture;

std::string prop_text(const char* key) {
  mutex_hold hold(family_holders(FAMILY_QRN151E).lock);
  return tk_object_get_prop_string(family_holders(FAMILY_QRN151E).props, key, "<absent>");
}

const auto prop = qrn151e_prop;
const auto set_prop = qrn151e_set;

// Block bytes as the code view's hexadecimal form writes them.
std::string block_bytes(size_t offset, size_t n) {
  mutex_hold hold(family_holders(FAMILY_QRN151E).lock);
  std::string out;
  char pair[4];
  for (size_t i = 0; i < n; i++) {
    snprintf(pair, sizeof(pair), i == 0 ? "%02X" : " %02X", qrn151e_state().qrn151e_block[offset + i]);
    out += pair;
  }
  return out;
}

void show(const char* tab, const char* ready, uint32_t event = EVT_VALUE_CHANGED) {
  const bool change = std::string(tab) == "table_button_change";
  home_fixture::show_tab(tab, change ? "table_button_spi" : "table_button_change", ready, event);
}

void show_change() { show("table_button_change", "combo_box_ex"); }
void show_can() { show("table_button_can", "combo_box_ex_Fkind"); }

// A hexadecimal text typed into an edit and left: what it shows, the text
// property and the block bytes at offset, and the last of them in the code view.
struct text_edit_case_t {
  const char* edit;
  const char* typed;
  const char* key;
  const char* shown;
  size_t offset;
};

void expect_text_edit(const text_edit_case_t& r) {
  enter(r.edit, r.typed);
  EXPECT_EQ(text(r.edit), r.shown) << r.edit << " typed " << r.typed;
  EXPECT_EQ(prop_text(r.key), r.shown);
  std::string upper = r.shown;
  for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  const size_t bytes = (upper.size() + 1) / 3;
  EXPECT_EQ(block_bytes(r.offset, bytes), upper) << r.edit;
  EXPECT_EQ(frame_byte(4 + r.offset + bytes - 1), upper.substr(upper.size() - 2)) << "the code view follows";
}

class Qrn151ePages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(home(), nullptr);
    choose_model("QRN151E");
    ASSERT_EQ(qrn151e_restore_defaults(), RET_OK);
    qrn151e_show_code(home());  // packs and shows the defaults
    show_change();
    tw_test::log_clear();
  }
};

TEST_F(Qrn151ePages, FilterWordsAreRightAlignedIntoTheirFourBytes) {
  show_can();
  ASSERT_FALSE(enabled("edit_check2")) << "filter off at creation";
  tw_test::click(home(), "check_button");
  ASSERT_TRUE(tw_test::wait_gui([] { return enabled("edit_check2"); }, 1000));
  EXPECT_EQ(block_bytes(8, 1), "01");

  const text_edit_case_t rows[] = {
      {"edit_check2", "12AB", "can_check2", "00 00 12 AB", 26},
      {"edit_check0", "123456789", "can_check0", "12 34 56 78", 14},  // nine digits keep eight
      {"edit_check5", "abc", "can_check5", "00 00 0a bc", 38},        // the case typed is kept
      {"edit_check1", "", "can_check1", "00 00 00 00", 18},
      {"edit_scherm", "7FF", "can_scherm", "00 00 07 FF", 10},
  };
  for (const text_edit_case_t& r : rows) expect_text_edit(r);
  // Focus shows the block's bytes as plain digits, and only hexadecimal
  // digits can be typed.
  ASSERT_TRUE(tw_test::focus(must("edit_check2")));
  EXPECT_EQ(text("edit_check2"), "000012AB");
  tw_test::type_text(must("edit_check2"), "G 1");
  EXPECT_EQ(text("edit_check2"), "000012AB1");
  tw_test::unfocus(must("edit_check2"));
  EXPECT_EQ(text("edit_check2"), "00 00 12 AB") << "the first eight count";
  ASSERT_TRUE(tw_test::focus(must("edit_check5")));
  EXPECT_EQ(text("edit_check5"), "00000ABC");
  tw_test::unfocus(must("edit_check5"));

  // Off again: the words and the filter mode are disabled.
  tw_test::click(home(), "check_button");
  EXPECT_EQ(block_bytes(8, 1), "00");
  for (const char* w : {"edit_scherm", "edit_check0", "edit_check5", "combo_box_ex_rejector"})
    EXPECT_FALSE(enabled(w)) << w;
}

TEST_F(Qrn151ePages, StandardFramesShortenTheIdentifierToTwoBytes) {
  show_can();
  ASSERT_EQ(prop("change_len"), 4u);
  choose("combo_box_ex_Fkind", "标准帧");
  EXPECT_EQ(prop("can_sendf_kind"), 0u);
  EXPECT_EQ(prop("change_len"), 2u);
  EXPECT_EQ(block_bytes(47, 1), "00");
  EXPECT_EQ(block_bytes(52, 1), "02");
  set_prop("change_len", 1);
  {
    mutex_hold hold(family_holders(FAMILY_QRN151E).lock);
    qrn151e_state().qrn151e_block[52] = 1;
  }
  choose("combo_box_ex_Fkind", "扩展帧");
  EXPECT_EQ(prop("change_len"), 1u) << "extended frames leave it";
  EXPECT_EQ(block_bytes(47, 1), "08");

  // With standard frames the change page's length box stops at 2.
  choose("combo_box_ex_Fkind", "标准帧");
  show_change();
  choose("combo_box_ex", "透明带标识转换");
  EXPECT_EQ(widget_get_prop_int(must("spin_box1"), "max", 0), 2);
  type_into("spin_box1", "4");
  EXPECT_LE(value("spin_box1"), 2);
  EXPECT_LE(prop("change_len"), 2u);
  // Extended frames allow 4 again.
  set_prop("can_sendf_kind", 8);
  show("table_button_spi", "spin_box_number", EVT_VALUE_CHANGING);
  show_change();
  EXPECT_EQ(widget_get_prop_int(must("spin_box1"), "max", 0), 4);
  type_into("spin_box1", "4");
  EXPECT_EQ(prop("change_len"), 4u);
  EXPECT_EQ(block_bytes(52, 1), "04");
}

TEST_F(Qrn151ePages, ConversionModeReachesTheCanPage) {
  struct row_t {
    const char* mode;
    uint32_t stored;
    std::vector<const char*> on, off;
    bool send, kind;  // on the CAN page
  };
  const row_t rows[] = {
      {"透明转换", 1, {"check_button", "check_button1"}, {"spin_box", "spin_box1", "edit", "edit1"}, true, true},
      {"自定义协议转换", 3, {"edit", "edit1"}, {"check_button", "spin_box1"}, false, false},
      {"透明带标识转换", 2, {"spin_box", "spin_box1"}, {"check_button1", "edit"}, false, true},
      {"自定义带校验协议转换", 4, {"edit", "edit1"}, {"check_button", "spin_box"}, false, false},
  };
  for (const row_t& r : rows) {
    show_change();
    choose("combo_box_ex", r.mode);
    EXPECT_EQ(prop("change_mode"), r.stored);
    char byte[3];
    snprintf(byte, sizeof(byte), "%02X", r.stored);
    EXPECT_EQ(block_bytes(42, 1), byte);
    EXPECT_EQ(frame_byte(4 + 42), byte);
    for (const char* w : r.on) EXPECT_TRUE(enabled(w)) << r.mode << ": " << w;
    for (const char* w : r.off) EXPECT_FALSE(enabled(w)) << r.mode << ": " << w;
    show_can();
    EXPECT_EQ(enabled("edit_send"), r.send) << r.mode;
    EXPECT_EQ(enabled("combo_box_ex_Fkind"), r.kind) << r.mode;
  }
}

// ---------------------------------------------------------------- change page

TEST_F(Qrn151ePages, CheckChoiceAndFrameBytesGoIntoTheBlock) {
  const std::string check_before = frame_byte(64);
  EXPECT_EQ(check_before, "66");
  choose("combo_box_ex2", "是");
  EXPECT_EQ(prop_text("change_err_check"), "是");
  EXPECT_EQ(block_bytes(5, 1), "01");
  EXPECT_EQ(frame_byte(64), "67") << "the check byte follows offset 5";
  choose("combo_box_ex2", "否");
  EXPECT_EQ(frame_byte(64), "66");

  choose("combo_box_ex", "自定义协议转换");
  const text_edit_case_t rows[] = {
      {"edit", "A", "change_fh", "0A", 54},
      {"edit1", "7e5", "change_fe", "7e", 55},  // the first two count
      {"edit", "", "change_fh", "00", 54},
  };
  for (const text_edit_case_t& r : rows) expect_text_edit(r);
  ASSERT_TRUE(tw_test::focus(must("edit1")));
  EXPECT_EQ(text("edit1"), "7E");
  tw_test::unfocus(must("edit1"));

  // Spin boxes store what they show, the block with them.
  show("table_button_spi", "spin_box_number", EVT_VALUE_CHANGING);
  EXPECT_EQ(value("spin_box_number"), 15);
  EXPECT_EQ(text("label1"), "SPI 帧参数");
  EXPECT_EQ(text("combo_box_ex_bit_send"), "MSB");
  type_into("spin_box_number", "200");
  EXPECT_EQ(prop("spi_ff_fnum"), 200u);
  EXPECT_EQ(block_bytes(56, 1), "C8");
  show("table_button_uart", "spin_box_distance", EVT_VALUE_CHANGING);
  type_into("spin_box_distance", "9");
  EXPECT_EQ(prop("uart_f_distance"), 9u);
  EXPECT_EQ(block_bytes(44, 1), "09");
}

}  // namespace
