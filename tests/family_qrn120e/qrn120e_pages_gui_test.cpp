// The QRN120E configuration pages on the real home page from res/, opened by
// the program's own start-up and driven by widget name.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "device/dev_info.h"
#include "device/mutex_hold.h"
#include "family_qrn120e/qrn120e_pages.h"
#include "family_qrn120e/qrn120e_regs.h"
#include "home_page_fixture.h"
#include "toolkit/tk_gui.h"
#include "tw_gui_test.h"
#include "tw_test.h"

namespace {

using namespace home_fixture;

// Reads the stored property rather than the widget, so a test can tell what was saved from what is
// merely displayed.
uint32_t prop(const char* key) { return home_fixture::record_prop(family_record(FAMILY_QRN120E), key); }
void set_prop(const char* key, uint32_t v) { home_fixture::record_set(family_record(FAMILY_QRN120E), key, v); }

// The second tab passed on always differs from the one asked for: the spi tab when the change tab
// is wanted, the change tab for any other.
void show(const char* tab, const char* ready, uint32_t event = EVT_VALUE_CHANGED) {
  const bool change = std::string(tab) == "qrn120e_tab_button_change";
  home_fixture::show_tab(tab, change ? "qrn120e_tab_button_spi" : "qrn120e_tab_button_change", ready, event);
}

void show_can() { show("qrn120e_tab_button_can", "combo_box_ex_bps_qrn120e"); }

class Qrn120ePages : public PagesTest {
 protected:
  Qrn120ePages() : PagesTest("QRN120E", "combo_box_ex_qrn120e") {}
};

// ---------------------------------------------------------------- change page

TEST_F(Qrn120ePages, ConversionModeEnablesItsOwnOptionsOnly) {
  // The widgets in on must be enabled in that mode; every other entry of options must be disabled.
  struct row_t {
    const char* mode;
    uint32_t stored;
    std::vector<const char*> on;
  };
  const row_t rows[] = {
      {"自定义协议转换", 3, {"edit_qrn120e", "edit1_qrn120e"}},
      {"透明转换", 1, {"check_button_qrn120e", "check_button1_qrn120e"}},
      {"透明带标识转换", 2, {"spin_box_qrn120e", "spin_box1_qrn120e"}},
  };
  // All six are checked after each choice, so an option left enabled by the previous mode fails
  // the test.
  const char* options[] = {"check_button_qrn120e", "check_button1_qrn120e", "spin_box_qrn120e",
                           "spin_box1_qrn120e",    "edit_qrn120e",          "edit1_qrn120e"};
  for (const row_t& r : rows) {
    choose("combo_box_ex_qrn120e", r.mode);
    EXPECT_EQ(prop("change_mode_qrn120e"), r.stored);
    // Two hex digits and the terminator; the stored modes are at most 3, so the text always fits.
    char shown[3];
    snprintf(shown, sizeof(shown), "%02X", r.stored);
    EXPECT_EQ(frame_byte(4 + 42), shown) << "frame offset 46";
    for (const char* w : options) {
      // The names are compared as std::string because comparing the const char pointers would
      // compare addresses, not text.
      const bool want = std::find_if(r.on.begin(), r.on.end(), [&](const char* o) { return std::string(o) == w; }) !=
                        r.on.end();
      EXPECT_EQ(enabled(w), want) << r.mode << ": " << w;
    }
  }
  // One render for each of the three choices; a choice that rendered twice or not at all would
  // change the sum.
  EXPECT_EQ(g_renders, 3);

  // The CAN page follows the stored mode when it binds.
  struct can_t {
    uint32_t mode;
    bool kind, send;
  };
  // Mode 1 enables both widgets, mode 2 only the kind list and mode 3 neither, so the two flags
  // are shown to follow the mode separately.
  for (const can_t& c : {can_t{3, false, false}, can_t{1, true, true}, can_t{2, true, false}}) {
    // The property is set without touching the mode list, so what the CAN page shows can only come
    // from the record.
    set_prop("change_mode_qrn120e", c.mode);
    show_can();
    EXPECT_EQ(enabled("combo_box_ex_Fkind_qrn120e"), c.kind) << "mode " << c.mode;
    EXPECT_EQ(enabled("edit_send_qrn120e"), c.send) << "mode " << c.mode;
    // Going back to the change page lets the next round open the CAN page anew and bind to the
    // next mode.
    show("qrn120e_tab_button_change", "combo_box_ex_qrn120e");
  }
}

TEST_F(Qrn120ePages, ByteEditsKeepHexDigitsAndStoreWhenLeft) {
  choose("combo_box_ex_qrn120e", "自定义协议转换");
  widget_t* edit = must("edit_qrn120e");
  // 40 is the default for this byte, at block offset 54; it is read before anything is typed.
  EXPECT_EQ(text("edit_qrn120e"), "40");
  ASSERT_TRUE(tw_test::focus(edit));
  EXPECT_EQ(text("edit_qrn120e"), "40") << "editing form";
  tw_test::select_all(edit);
  tw_test::type_text(edit, "1");
  tw_test::type_text(edit, "G");
  EXPECT_EQ(text("edit_qrn120e"), "1") << "the bad character goes at once";
  // Cleared after the typing, so the count below covers only the render caused by leaving the
  // field.
  g_renders = 0;
  tw_test::unfocus(edit);
  // The lone digit is taken as hexadecimal 0x01, and the field is then rewritten with two digits.
  EXPECT_EQ(prop("change_f_h_qrn120e"), 1u);
  EXPECT_EQ(text("edit_qrn120e"), "01");
  EXPECT_EQ(frame_byte(4 + 54), "01");
  EXPECT_EQ(g_renders, 1);

  // The frame end byte, typed in lower case.
  type_into("edit1_qrn120e", "7f");
  tw_test::unfocus(must("edit1_qrn120e"));
  EXPECT_EQ(prop("change_f_e_qrn120e"), 0x7Fu);
  EXPECT_EQ(text("edit1_qrn120e"), "7F");
}

// A refused number leaves the earlier value stored, while the two spi boxes clamp to 254. In both
// cases the box must go back to the stored number and a message must be logged.
TEST_F(Qrn120ePages, SpinBoxesRefuseOrClampAndShowWhatIsStored) {
  choose("combo_box_ex_qrn120e", "透明带标识转换");
  struct row_t {
    const char* tab;  // nullptr: the change page
    const char* spin;
    const char* typed;
    const char* key;
    uint32_t stored;
    const char* message;  // nullptr: none
  };
  // The rows run in order on one record: 3 is stored first, so the refused 5 must leave 3. The
  // change page rows have to stay in front, as nothing here returns to that page. For spi, 254
  // shows a clamp: typed key by key, a refused 255 would have left 25.
  const row_t rows[] = {
      {nullptr, "spin_box1_qrn120e", "3", "change_can_len_qrn120e", 3, nullptr},
      {nullptr, "spin_box1_qrn120e", "5", "change_can_len_qrn120e", 3, "change_can_len_qrn120e is error\n"},
      {nullptr, "spin_box_qrn120e", "8", "change_can_star_qrn120e", 0, "change_can_star_qrn120e is error\n"},
      {nullptr, "spin_box_qrn120e", "7", "change_can_star_qrn120e", 7, nullptr},
      {"qrn120e_tab_button_spi", "spin_box_number_qrn120e", "255", "spi_number_qrn120e", 254,
       "box_number_value is error\n"},
      {"qrn120e_tab_button_spi", "spin_box_time_qrn120e", "255", "spi_time_qrn120e", 254, "box_time_value is error\n"},
      {"qrn120e_tab_button_spi", "spin_box_time_qrn120e", "0", "spi_time_qrn120e", 0, nullptr},
      // Typed key by key: 2 is stored, then 20 is refused.
      {"qrn120e_tab_button_uart", "spin_box_distance_qrn120e", "20", "uart_distance_qrn120e", 2,
       "uart_distance_qrn120e is error\n"},
  };
  for (const row_t& r : rows) {
    // A tab that is already selected is not opened again, so later spi rows work on the page the
    // first one opened.
    if (r.tab != nullptr && value(r.tab) == 0) show(r.tab, r.spin, EVT_VALUE_CHANGING);
    // The log and the render count start afresh for each row; otherwise the message of a refused
    // row would still be found in the next one.
    tw_test::log_clear();
    g_renders = 0;
    type_into(r.spin, r.typed);
    EXPECT_EQ(prop(r.key), r.stored) << r.spin << " typed " << r.typed;
    EXPECT_EQ(value(r.spin), static_cast<int32_t>(r.stored)) << r.spin << " shows what is stored";
    if (r.message != nullptr) {
      EXPECT_TRUE(tw_test::log_contains(r.message)) << tw_test::log_text();
    } else {
      // Searches for the common ending of the messages, so an error about any key fails a row that
      // expects none.
      EXPECT_EQ(tw_test::log_text().find("is error"), std::string::npos) << tw_test::log_text();
    }
    // A lower bound, because a number of several digits may render once per key.
    EXPECT_GE(g_renders, 1) << "rendered also when refused";
  }
}

// ---------------------------------------------------------------- CAN page

TEST_F(Qrn120ePages, FilterWordsHaveARestingAndAnEditingForm) {
  show_can();
  ASSERT_FALSE(enabled("edit_check0_qrn120e")) << "filter off at creation";
  // The first click switches the filter on, which the words need before they can be edited; the
  // last click of the test switches it off again.
  tw_test::click(home(), "check_button_qrn120e");
  ASSERT_EQ(prop("can_filtration_en_qrn120e"), 1u);
  EXPECT_EQ(text("edit_scherm_qrn120e"), "FF FF FF FF");

  struct row_t {
    // The last member of the word is its resting form, four spaced bytes; editing is the form on
    // focus, eight digits without spaces.
    filter_word_t word;
    const char* editing;
    size_t offset;  // block offset of the word
  };
  // Short input fills from the right: 12AB is stored as 0x12AB and rests as 00 00 12 AB. Empty
  // input gives 0, and the x in 12x345678 is dropped, leaving eight digits.
  const row_t rows[] = {
      {{"edit_check0_qrn120e", "", "can_send_check0_qrn120e", 0, "00 00 00 00"}, "00000000", 14},
      {{"edit_check0_qrn120e", "12AB", "can_send_check0_qrn120e", 0x12AB, "00 00 12 AB"}, "000012AB", 14},
      {{"edit_check2_qrn120e", "12x345678", "can_send_check2_qrn120e", 0x12345678, "12 34 56 78"}, "12345678", 26},
      {{"edit_scherm_qrn120e", "ff00", "can_send_shield_qrn120e", 0xFF00, "00 00 FF 00"}, "0000FF00", 10},
  };
  for (const row_t& r : rows) {
    expect_entered(dev_, r.word);
    char word[12];
    // Words lie high byte first, so the byte at the word's own offset is the top one: 0x12345678
    // gives 12, and 0xFF00 gives 00.
    snprintf(word, sizeof(word), "%02X", r.word.stored >> 24);
    EXPECT_EQ(frame_byte(4 + r.offset), word) << "the code view follows";
    widget_t* edit = must(r.word.edit);
    ASSERT_TRUE(tw_test::focus(edit));
    EXPECT_EQ(text(r.word.edit), r.editing);
    tw_test::unfocus(edit);
  }

  // A bad character typed before the end goes too, and the cursor stays where it was.
  widget_t* mask = must("edit_scherm_qrn120e");
  type_into("edit_scherm_qrn120e", "12AB");
  QTest::keyClick(reinterpret_cast<QWidget*>(mask), Qt::Key_Home);
  tw_test::type_text(mask, "z");
  EXPECT_EQ(text("edit_scherm_qrn120e"), "12AB");
  // The 9 lands in front only if the cursor is still at the start; had dropping the z moved it to
  // the end, the text would be 12AB9.
  tw_test::type_text(mask, "9");
  EXPECT_EQ(text("edit_scherm_qrn120e"), "912AB");
  tw_test::unfocus(mask);
  EXPECT_EQ(prop("can_send_shield_qrn120e"), 0x912ABu);

  // Switching the filter off disables its list and all seven words.
  tw_test::click(home(), "check_button_qrn120e");
  EXPECT_EQ(prop("can_filtration_en_qrn120e"), 0u);
  // The list, the mask and the first and last check words are sampled here.
  for (const char* w : {"combo_box_ex_rejector_qrn120e", "edit_scherm_qrn120e", "edit_check0_qrn120e",
                        "edit_check5_qrn120e"})
    EXPECT_FALSE(enabled(w)) << w;
}

}  // namespace
