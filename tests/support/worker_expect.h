// The shapes every worker run ends in, checked on the steps the report
// recorders saw (report_recorder.h).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report_recorder.h"

namespace tw_test {

// A success ends with the tail: tail_value "按键初始化.....", the buttons, 100
// with the text, and (when the operation queues it) the clean-up.
inline void expect_success_tail(const std::vector<report_step_t>& steps, uint32_t tail_value, const char* text,
                                int kind, bool cleanup = true) {
  ASSERT_GE(steps.size(), cleanup ? 4u : 3u);
  const size_t n = steps.size() - (cleanup ? 1 : 0);
  EXPECT_EQ(find_step(steps, "fail"), nullptr);
  EXPECT_EQ(steps[n - 3].what, "progress");
  EXPECT_EQ(steps[n - 3].value, tail_value);
  EXPECT_EQ(steps[n - 3].text, "按键初始化.....");
  EXPECT_EQ(steps[n - 2].what, "buttons");
  EXPECT_EQ(steps[n - 1].what, "progress");
  EXPECT_EQ(steps[n - 1].value, 100u);
  EXPECT_EQ(steps[n - 1].text, text);
  EXPECT_EQ(steps[n - 1].kind, kind);
  if (cleanup) {
    EXPECT_EQ(steps.back().what, "cleanup");
  }
  EXPECT_EQ(find_step(steps, "cleanup") != nullptr, cleanup);
}

// A failure ends with one failure step and the clean-up, and no tail.
inline report_step_t expect_failure(const std::vector<report_step_t>& steps, int operation, const std::string& text) {
  if (steps.size() < 2) {
    ADD_FAILURE() << "no failure reported";
    return {};
  }
  const report_step_t& fail = steps[steps.size() - 2];
  EXPECT_EQ(fail.what, "fail");
  EXPECT_EQ(fail.kind, operation);
  EXPECT_EQ(fail.text, text);
  EXPECT_EQ(steps.back().what, "cleanup");
  EXPECT_EQ(find_step(steps, "buttons"), nullptr);
  for (const report_step_t& s : steps) EXPECT_NE(s.text, "按键初始化.....");
  return fail;
}

}  // namespace tw_test
