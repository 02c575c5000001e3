/*
 * Checks the command line handling against fixed examples, in both directions. The table-driven
 * test splits a raw line into entries and feeds those same entries to the parameter parser, so one
 * row pins down both results. The second test starts from argument lists, joins them into a line
 * and expects the split to return them unchanged.
 */
#include "app/cmdline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct split_case_t {
  const char* name;
  const char* line;  // nullptr: no command line at all
  // Counts entry 0, the program name, so it is one more than the size of entries.
  int count;
  std::vector<std::string> entries;  // entries 1 .. count-1
  start_params_t params;
};

// A missing entry keeps its default, but an empty one reads as 0: "800" leaves the height at 750,
// while "800 " yields a second, empty entry and height 0.
const split_case_t kCases[] = {
    {"absent", nullptr, 1, {}, {1280, 750, false}},
    {"empty", "", 1, {}, {1280, 750, false}},
    {"width only", "800", 2, {"800"}, {800, 750, false}},
    {"width height console", "800 600 1", 4, {"800", "600", "1"}, {800, 600, true}},
    {"quoted first", "\"800\" 600", 3, {"800", "600"}, {800, 600, false}},
    {"quoted with blank", "\"8 0\" 600", 3, {"8 0", "600"}, {8, 600, false}},
    {"quote ends the line", "\"800\"", 2, {"800"}, {800, 750, false}},
    {"several blanks", "800    600", 3, {"800", "600"}, {800, 600, false}},
    {"trailing blank", "800 ", 3, {"800", ""}, {800, 0, false}},
    {"unclosed quote", "\"800 600 1", 2, {"800 600 1"}, {800, 750, false}},
    {"unclosed quote later", "800 \"600 1", 3, {"800", "600 1"}, {800, 600, false}},
    {"not a number", "abc", 2, {"abc"}, {0, 750, false}},
    {"six entries", "1 2 1 4 5 6", 7, {"1", "2", "1", "4", "5", "6"}, {1, 2, true}},
    // Text after the sixth entry is dropped and the count stays inside the vector.
    {"more than six", "1 2 1 4 5 6 7 8", 7, {"1", "2", "1", "4", "5", "6"}, {1, 2, true}},
};

class CmdlineSplit : public ::testing::TestWithParam<split_case_t> {};

TEST_P(CmdlineSplit, EntriesAndStartParameters) {
  const split_case_t& c = GetParam();
  // A writable copy that lives to the end of the test, so entries pointing into it stay valid and
  // the shared row is untouched.
  std::string copy = c.line ? c.line : "";
  const char* argv[CMDLINE_MAX_ENTRIES];
  int count = cmdline_split(c.line ? copy.data() : nullptr, argv);

  // Stops here on a mismatch, since the loop below indexes entries by count.
  ASSERT_EQ(count, c.count);
  EXPECT_STREQ(argv[0], "tarnwick.exe");
  for (int i = 1; i < count; i++) {
    ASSERT_NE(argv[i], nullptr) << "entry " << i;
    EXPECT_EQ(std::string(argv[i]), c.entries[i - 1]) << "entry " << i;
  }
  if (count == 1) {
    EXPECT_EQ(argv[1], nullptr);
  }

  start_params_t p = cmdline_params(count, argv);
  EXPECT_EQ(p.width, c.params.width);
  EXPECT_EQ(p.height, c.params.height);
  EXPECT_EQ(p.console, c.params.console);
}

INSTANTIATE_TEST_SUITE_P(Table, CmdlineSplit, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                           std::string n = info.param.name;
                           // GoogleTest accepts only letters, digits and underscores here, so
                           // "width only" becomes "width_only"; names must still differ
                           // afterwards.
                           for (char& ch : n)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

// The POSIX entry rebuilds the line from argv; the split must give the
// arguments back, including empty ones and ones holding blanks.
TEST(CmdlineJoin, SplitGivesTheArgumentsBack) {
  const std::vector<std::vector<const char*>> cases = {
      {"tarnwick"},
      {"tarnwick", "800"},
      {"tarnwick", "800", "600", "1"},
      {"tarnwick", "800", ""},
      {"tarnwick", "a b", "600"},
  };
  for (const auto& args : cases) {
    std::string line = cmdline_join(static_cast<int>(args.size()), args.data());
    const char* argv[CMDLINE_MAX_ENTRIES];
    int count = cmdline_split(line.data(), argv);
    ASSERT_EQ(count, static_cast<int>(args.size())) << "line [" << line << "]";
    // Starts at 1 because entry 0 is not taken from the joined arguments.
    for (int i = 1; i < count; i++) EXPECT_STREQ(argv[i], args[i]) << "line [" << line << "]";
  }
}

}  // namespace
