// What the store shape of a page row does with a widget value.
#include <gtest/gtest.h>

#include "device/page_framework.h"

namespace {

struct derive_case_t {
  const char* what;
  page_row_t row;
  int32_t value;
  page_verdict_t verdict;
  int64_t stored;  // checked unless refused
  bool message;
};

// A row that stores the widget value minus offset and, with range left at its default, refuses
// results outside 0..max.
page_row_t reject(int32_t offset, int64_t max) {
  page_row_t r{.widget = "w"};
  r.offset = offset;
  r.max = max;
  return r;
}

// The same row, but a result out of range is replaced by the nearer bound. With offset 1 and max
// 99, 150 gives 149 and is stored as 99 with a message, while 0 gives -1 and is stored as 0
// without one.
page_row_t clamp(int32_t offset, int64_t max) {
  page_row_t r = reject(offset, max);
  r.range = PAGE_CLAMP;
  return r;
}

TEST(PageValueDerive, OffsetRangeAndClamping) {
  const derive_case_t cases[] = {
      {"in range", reject(0, 24), 24, PAGE_STORE, 24, false},
      {"above", reject(0, 24), 25, PAGE_REFUSED, 0, true},
      {"shown + 1", reject(1, 1), 2, PAGE_STORE, 1, false},
      {"shown 3 of 1..2", reject(1, 1), 3, PAGE_REFUSED, 0, true},
      {"shown 0 of 1..2", reject(1, 1), 0, PAGE_REFUSED, 0, true},
      // The whole value counts: a byte of 257 - 1 would look like 0.
      {"beyond a byte", reject(1, 1), 257, PAGE_REFUSED, 0, true},
      {"clamped above", clamp(1, 99), 150, PAGE_CLAMPED, 99, true},
      {"clamped below, silently", clamp(1, 99), 0, PAGE_CLAMPED, 0, false},
      {"top of the range", clamp(1, 255), 256, PAGE_STORE, 255, false},
      {"negative", clamp(1, 255), -40, PAGE_CLAMPED, 0, false},
  };
  for (const derive_case_t& c : cases) {
    const page_derived_t d = page_value_derive(&c.row, c.value);
    EXPECT_EQ(d.verdict, c.verdict) << c.what;
    EXPECT_EQ(d.message, c.message) << c.what;
    // A refusal has no stored value to compare; the 0 in those rows is filler.
    if (c.verdict != PAGE_REFUSED) {
      EXPECT_EQ(d.stored, c.stored) << c.what;
    }
  }
}

}  // namespace

namespace {

// One call removes at most one character, the rightmost that is not a hex digit: "1x2y" becomes
// "1x2" with index 3, and a further call makes it "12" with index 1.
TEST(PageHexEdit, OneBadCharacterGoesPerChange) {
  struct row_t {
    const char* typed;
    const char* left;  // nullptr: clean, nothing removed
    size_t at;
  };
  const row_t rows[] = {
      {"12AB", nullptr, 0},     {"12aG", "12a", 3}, {"1 2", "12", 1},  {"x12", "12", 0},
      {"1x2y", "1x2", 3},       {"1x2", "12", 1},   {"", nullptr, 0},  {" ", "", 0},
      {"0123456789abcdefABCDEF", nullptr, 0},
  };
  for (const row_t& r : rows) {
    std::string t = r.typed;
    // No row expects 99, so a removal that fails to report its index is noticed.
    size_t at = 99;
    EXPECT_EQ(page_hex_drop_one(&t, &at), r.left != nullptr) << r.typed;
    if (r.left == nullptr) {
      EXPECT_EQ(t, r.typed);
      continue;
    }
    EXPECT_EQ(t, r.left) << r.typed;
    EXPECT_EQ(at, r.at) << r.typed;
  }
}

// The second argument counts hex digits: 0x12AB at 8 is padded to 000012AB, and the resting form
// also puts a space between bytes.
TEST(PageHexEdit, RestingAndEditingForms) {
  EXPECT_EQ(page_hex_resting(0x12AB, 8), "00 00 12 AB");
  EXPECT_EQ(page_hex_resting(0xFFFFFFFFu, 8), "FF FF FF FF");
  EXPECT_EQ(page_hex_editing(0x12AB, 8), "000012AB");
  EXPECT_EQ(page_hex_resting(0x0A, 2), "0A");
  EXPECT_EQ(page_hex_editing(0x1FF, 2), "FF") << "a byte shows its low 8 bits";
}

// Short input gets zeros on its left, while surplus digits are lost from its end: "123" into "00"
// gives "12". Letter case is kept.
TEST(PageRightAlign, TypedDigitsFillTheTemplateFromTheRight) {
  struct row_t {
    const char* typed;
    const char* templ;
    const char* out;
  };
  const row_t rows[] = {
      {"12AB", "00 00 00 00", "00 00 12 AB"}, {"123456789", "00 00 00 00", "12 34 56 78"},
      {"", "00 00 00 00", "00 00 00 00"},     {"abcdef01", "00 00 00 00", "ab cd ef 01"},
      {"A", "00", "0A"},                      {"123", "00", "12"},
      {"", "00", "00"},
  };
  for (const row_t& r : rows) EXPECT_EQ(page_right_align(r.typed, r.templ), r.out) << r.typed << " into " << r.templ;
}

TEST(PageScroll, WheelStepsAndOffsets) {
  int16_t p = 0;
  // Each step down adds 100 and the end is 500, so the sixth step changes nothing.
  for (int i = 0; i < 6; i++) p = page_wheel_position(p, -120);
  EXPECT_EQ(p, 500);
  EXPECT_EQ(page_scroll_offset(p), 183);
  p = page_wheel_position(p, 120);
  EXPECT_EQ(p, 400);
  EXPECT_EQ(page_scroll_offset(p), 146);
  EXPECT_EQ(page_wheel_position(0, 1), 0) << "not above the top";
  EXPECT_EQ(page_wheel_position(450, 0), 500) << "no movement counts as down, within the end";
  EXPECT_EQ(page_scroll_offset(1), 0);
}

}  // namespace
