/*
 * Checks the helpers behind the CANFD page as plain function calls, with no widget or device
 * involved. Text is read as hexadecimal the way %x scans it, filters are limited to their group's
 * maximum before being formatted, and wheel steps move a position that is then turned into a
 * scroll offset.
 */
#include <gtest/gtest.h>

#include "family_qrn260f/qrn260f_canfd.h"

TEST(Qrn260fCanfd, HexReadingAsPercentX) {
  const struct {
    const char* text;
    bool ok;
    uint32_t value;
  } cases[] = {
      {"7ff", true, 0x7FF},           {"FFFFFFFF", true, 0xFFFFFFFF}, {"1abcdefg", true, 0x1ABCDEF},
      {"  0x1F", true, 0x1F},         {"0X10", true, 0x10},           {"-1", true, 0xFFFFFFFF},
      {"+a", true, 0xA},              {"0x", true, 0},                {"00000012", true, 0x12},
      {"g12", false, 0},              {"", false, 0},                 {"-", false, 0},
      {" x1", false, 0},
  };
  for (const auto& c : cases) {
    // Preset so that a call which returns true but stores nothing fails, even where 0 is expected,
    // as for "0x".
    uint32_t v = 0xDEADBEEF;
    EXPECT_EQ(qrn260f_hex_read(c.text, &v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

TEST(Qrn260fCanfd, FilterFormsAreClampedToTheGroup) {
  EXPECT_EQ(qrn260f_filter_resting(0x7FF, QRN260F_STD_FILTER_MAX), "00 00 07 FF");
  EXPECT_EQ(qrn260f_filter_resting(0xFFFFFFFF, QRN260F_STD_FILTER_MAX), "00 00 07 FF");
  EXPECT_EQ(qrn260f_filter_resting(0x1ABCDEF, QRN260F_EXT_FILTER_MAX), "01 AB CD EF");
  EXPECT_EQ(qrn260f_filter_resting(0xFFFFFFFF, QRN260F_EXT_FILTER_MAX), "1F FF FF FF");
  EXPECT_EQ(qrn260f_filter_resting(0, QRN260F_EXT_FILTER_MAX), "00 00 00 00");
  EXPECT_EQ(qrn260f_filter_editing(0x12, QRN260F_STD_FILTER_MAX), "00000012");
  EXPECT_EQ(qrn260f_filter_editing(0x800, QRN260F_STD_FILTER_MAX), "000007FF");
}

TEST(Qrn260fCanfd, WheelAndBarArithmetic) {
  int16_t pos = 0;
  // The offsets fit position * 183 / 500 with the fraction dropped: 300 gives 109.8, so 109. The
  // sixth step finds the position already at its limit of 500.
  const int32_t offsets[] = {36, 73, 109, 146, 183, 183};
  for (int32_t want : offsets) {
    pos = qrn260f_wheel_position(pos, -120);  // towards the user: down the page
    EXPECT_EQ(qrn260f_scroll_offset(pos), want);
  }
  EXPECT_EQ(pos, 500);
  EXPECT_EQ(qrn260f_wheel_position(100, 120), 0);
  EXPECT_EQ(qrn260f_wheel_position(0, 120), 0);
  EXPECT_EQ(qrn260f_wheel_position(0, 0), 100) << "no delta counts as towards the user";
  EXPECT_EQ(qrn260f_scroll_offset(250), 91);
}
