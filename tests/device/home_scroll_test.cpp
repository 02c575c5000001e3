/*
 * Checks how scroll bar values become offsets in home_scroll_t. The expected vertical ratio is
 * (720 - view_y) / 640 and the horizontal one (1000 - width) / 1000, and the offset is value times
 * ratio, cut to a whole number. A negative span leaves the struct as it was, so those cases rest
 * on an earlier call or on the struct's initial values.
 */
#include "device/home_scroll.h"

#include <gtest/gtest.h>

namespace {

TEST(HomeScroll, VerticalOffsetFollowsTheViewsSpan) {
  struct case_t {
    int32_t value, view_y;
    float ratio;
    int32_t offset;
  };
  const case_t cases[] = {
      {320, 80, 1.0f, 320},     // span 640
      {320, 400, 0.5f, 160},    // span 320
      {100, 1, 719 / 640.0f, 112},  // "view" missing: y 1; 112.34 truncated
      {0, 80, 1.0f, 0},
      {3, 713, 7 / 640.0f, 0},  // 0.03 truncated toward zero
  };
  for (const case_t& c : cases) {
    home_scroll_t s;
    home_scroll_vertical(&s, c.value, c.view_y);
    EXPECT_FLOAT_EQ(s.yratio, c.ratio) << c.value << " at y " << c.view_y;
    EXPECT_EQ(s.yoffset, c.offset) << c.value << " at y " << c.view_y;
    EXPECT_EQ(s.xoffset, 0);
  }
}

TEST(HomeScroll, NegativeSpanKeepsThePreviousRatioAndOffset) {
  home_scroll_t s;
  home_scroll_vertical(&s, 320, 80);
  // 720 - 721 gives a span of -1, so the ratio and offset of the first call must survive.
  home_scroll_vertical(&s, 50, 721);
  EXPECT_FLOAT_EQ(s.yratio, 1.0f);
  EXPECT_EQ(s.yoffset, 320);

  home_scroll_t h;  // "view1" 1280 wide: the horizontal bar changes nothing
  home_scroll_horizontal(&h, 500, 1280);
  EXPECT_FLOAT_EQ(h.xratio, 0.1f);
  EXPECT_EQ(h.xoffset, 0);
}

TEST(HomeScroll, HorizontalOffsetAndVirtualWidth) {
  home_scroll_t s;
  home_scroll_horizontal(&s, 500, 600);  // span 400
  EXPECT_FLOAT_EQ(s.xratio, 0.4f);
  EXPECT_EQ(s.xoffset, 200);
  home_scroll_horizontal(&s, 999, 1000);  // span 0
  EXPECT_FLOAT_EQ(s.xratio, 0.0f);
  EXPECT_EQ(s.xoffset, 0);

  EXPECT_EQ(home_scroll_virtual_width(1280), 1280);
  EXPECT_EQ(home_scroll_virtual_width(1001), 1001);
  EXPECT_EQ(home_scroll_virtual_width(1000), 1000);
  // Narrower views are raised to 1000.
  EXPECT_EQ(home_scroll_virtual_width(640), 1000);
}

}  // namespace
