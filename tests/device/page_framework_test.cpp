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

page_row_t reject(int32_t offset, int64_t max) {
  page_row_t r{.widget = "w"};
  r.offset = offset;
  r.max = max;
  return r;
}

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
    if (c.verdict != PAGE_REFUSED) {
      EXPECT_EQ(d.stored, c.stored) << c.what;
    }
  }
}

}  // namespace
