#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bit_timing/bps_list.h"

namespace {

// A list file of the test's own in the per-process tree.
std::string write_list(const char* name, const char* content) {
  const std::string path = std::string("./") + name;
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

std::vector<std::string> lines_of(const std::vector<bt_candidate_t>& cs) {
  std::vector<std::string> out;
  for (const auto& c : cs) out.push_back(c.line);
  return out;
}

constexpr const char* kList =
    "1-32-8-40-80.00\n"
    "-1-35-5-40-87.50\n"          // leading separator: still five fields
    "1-32-8\n"                    // three fields: skipped
    "2--16---4-20-80.00\r\n"      // runs of separators count as one
    "10-50-10-60-83.33\n"
    "1-32-8-40-80.00\n";          // duplicates stay

}  // namespace

TEST(BpsList, NamesAndPaths) {
  EXPECT_EQ(bt_list_name(2, BT_DATA, 4, 2000), "qrn260f_bps_canfd2_c_4_2000.txt");
  EXPECT_EQ(bt_list_path(1, BT_NOMINAL, 5, 1000), "../tools/bps_data_list/qrn260f_bps_canfd1_z_5_1000.txt");
}

TEST(BpsList, SplitLines) {
  std::string f[5];
  ASSERT_TRUE(bt_line_split("--1-32--8-40-80.00-", f));
  EXPECT_EQ(f[0], "1");
  EXPECT_EQ(f[2], "8");
  EXPECT_EQ(f[4], "80.00");
  EXPECT_FALSE(bt_line_split("1-32-8", f));
  EXPECT_FALSE(bt_line_split("1-32-8-40", f));
  EXPECT_FALSE(bt_line_split("", f));
}

TEST(BpsList, Hundredths) {
  const struct {
    const char* text;
    int64_t cut, rounded;
  } cases[] = {
      {"87.5", 8750, 8750}, {"83.339", 8333, 8334}, {"0.29", 29, 29}, {"80", 8000, 8000},
      {" 75.20x", 7520, 7520}, {"abc", 0, 0}, {".5", 50, 50}, {"-1.256", -125, -126},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bt_hundredths(c.text, false), c.cut) << c.text;
    EXPECT_EQ(bt_hundredths(c.text, true), c.rounded) << c.text;
  }
}

TEST(BpsList, FilterRules) {
  const std::string path = write_list("filter_list.txt", kList);
  const struct {
    const char *brp, *tseg1, *tseg2, *smp;
    std::vector<std::string> want;
  } cases[] = {
      {"", "", "", "", {"1-32-8-40-80.00", "-1-35-5-40-87.50", "2--16---4-20-80.00", "10-50-10-60-83.33",
                        "1-32-8-40-80.00"}},
      {" 2", "", "", "", {"1-32-8-40-80.00", "-1-35-5-40-87.50", "2--16---4-20-80.00", "10-50-10-60-83.33",
                          "1-32-8-40-80.00"}},  // a leading space: no BRP filter
      {"1", "", "", "", {"1-32-8-40-80.00", "-1-35-5-40-87.50", "1-32-8-40-80.00"}},
      {"", "16", "", "", {"2--16---4-20-80.00"}},
      {"", "", "10", "", {"10-50-10-60-83.33"}},
      {"", "", "", "87.5", {"-1-35-5-40-87.50"}},
      {"", "", "", "83.33", {"10-50-10-60-83.33"}},
      {"", "", "", "83.339", {"10-50-10-60-83.33"}},
      {"", "", "", "80", {"1-32-8-40-80.00", "2--16---4-20-80.00", "1-32-8-40-80.00"}},
      {"1", "32", "8", "80.00", {"1-32-8-40-80.00", "1-32-8-40-80.00"}},
      {"3", "", "", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.brp) + "|" + c.tseg1 + "|" + c.tseg2 + "|" + c.smp);
    EXPECT_EQ(lines_of(bt_candidates_read(path, bt_filter_make(c.brp, c.tseg1, c.tseg2, c.smp))), c.want);
  }
  EXPECT_TRUE(bt_candidates_read("./no_such_list.txt", {}).empty());
}

// A file is parsed once, but a file changed since is read again: rewritten
// with another size, rewritten with the same size (only its time differs),
// and removed.
TEST(BpsList, AChangedListFileIsReadAgain) {
  const std::string path = write_list("changing_list.txt", "1-32-8-40-80.00\n");
  const bt_filter_t all{};
  EXPECT_EQ(lines_of(bt_candidates_read(path, all)), std::vector<std::string>({"1-32-8-40-80.00"}));
  write_list("changing_list.txt", "1-32-8-40-80.00\n2-15-5-20-75.00\n");
  EXPECT_EQ(lines_of(bt_candidates_read(path, all)), std::vector<std::string>({"1-32-8-40-80.00", "2-15-5-20-75.00"}));
  EXPECT_EQ(lines_of(bt_candidates_read(path, bt_filter_make("2", "", "", ""))),
            std::vector<std::string>({"2-15-5-20-75.00"}));

  const auto written = std::filesystem::last_write_time(path);
  write_list("changing_list.txt", "3-15-5-20-75.00\n1-32-8-40-80.00\n");
  std::filesystem::last_write_time(path, written + std::chrono::seconds(1));
  EXPECT_EQ(lines_of(bt_candidates_read(path, all)), std::vector<std::string>({"3-15-5-20-75.00", "1-32-8-40-80.00"}));

  std::filesystem::remove(path);
  EXPECT_TRUE(bt_candidates_read(path, all).empty());
}

// Damaged list files: every line that is a timing is kept, in order; a line
// that is not is skipped whole, never taken cut short or wrapped into
// another timing, and the reading goes on behind it.
TEST(BpsList, DamagedLinesAreSkippedAndTheRestKept) {
  using namespace std::string_literals;
  const std::string a = "1-32-8-40-80.00", b = "2-15-5-20-75.00";
  const std::string longest = a + std::string(BT_LINE_MAX - a.size(), '-');  // 99 bytes, still five fields
  const std::string one_too_long = a + std::string(BT_LINE_MAX + 1 - a.size(), '-');
  std::string repeats;  // cut at 99 bytes it would read as the timing 1-1-1
  for (int i = 0; i < 5000; i++) repeats += "1-";
  const struct {
    const char* what;
    std::string file;
    std::vector<std::string> want;
  } cases[] = {
      {"garbage lines", "\x01\x02\xff garbage\n" + a + "\n@@@@\n" + b + "\n", {a, b}},
      {"a NUL in a line", "1-32-8-40-80.00\0-5-5\n"s + b + "\n", {b}},
      {"zeroed block", std::string(300, '\0') + "\n" + a + "\n", {a}},
      {"no final line end", a + "\n" + b, {a, b}},
      {"CR LF line ends", a + "\r\n" + b + "\r\n", {a, b}},
      {"missing fields", "1-32-8-40\n-\n---\n" + a + "\n", {a}},
      {"the longest line", longest + "\n" + b + "\n", {longest, b}},
      {"a line one byte too long", one_too_long + "\n" + b + "\n", {b}},
      {"a very long line", repeats + "\n" + a + "\n", {a}},
      {"a very long last line without an end", a + "\n" + repeats, {a}},
      {"numbers out of range",
       "65536-32-8-40-80.00\n1-4294967297-8-40-80.00\n1-32-99999999999999999999999-40-80.00\n65535-1-1-2-50.00\n",
       {"65535-1-1-2-50.00"}},
      {"fields that are no numbers", "x-y-z-w-v\n", {"x-y-z-w-v"}},
      {"an empty file", "", {}},
      {"only line ends", "\n\r\n\n", {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = "./damaged_" + std::to_string(n++) + ".txt";
    std::ofstream(path, std::ios::binary) << c.file;  // NULs and all
    EXPECT_EQ(lines_of(bt_candidates_read(path, {})), c.want);
  }

  // Not a number: 0 for the filter. Out of range, typed or listed: matches
  // no timing it would wrap to.
  const std::string path = write_list("range_list.txt", "1-4294967297-8-40-80.00\n65535-1-1-2-50.00\nx-y-z-w-v\n");
  EXPECT_EQ(lines_of(bt_candidates_read(path, bt_filter_make("", "1", "", ""))),
            std::vector<std::string>({"65535-1-1-2-50.00"}));
  EXPECT_TRUE(bt_candidates_read(path, bt_filter_make("4294967297", "", "", "")).empty());
  EXPECT_TRUE(bt_candidates_read(path, bt_filter_make("", "4294967297", "", "")).empty());
  EXPECT_EQ(lines_of(bt_candidates_read(path, bt_filter_make("0", "0", "", ""))),
            std::vector<std::string>({"x-y-z-w-v"}));
}

// No list to show: a missing file, a folder in its place, an empty file and
// one of garbage alike give no entries, and the note says which dividers
// give the rate.
TEST(BpsList, NoUsableFileGivesNoEntriesAndANote) {
  const std::string dir = "./lists/";
  std::filesystem::create_directories(dir + bt_list_name(1, BT_NOMINAL, 5, 1000));  // a folder
  std::ofstream(dir + bt_list_name(1, BT_NOMINAL, 4, 1000), std::ios::binary) << "";
  std::ofstream(dir + bt_list_name(1, BT_NOMINAL, 8, 1000), std::ios::binary) << "\xff\xfe\n1-2\n";
  std::ofstream(dir + bt_list_name(1, BT_NOMINAL, 2, 1000), std::ios::binary) << "1-50-50-100-50.00\n";
  std::ofstream(dir + bt_list_name(1, BT_NOMINAL, 4, 800), std::ios::binary) << "";
  for (uint32_t d : {5u, 4u, 8u}) {
    SCOPED_TRACE(d);
    EXPECT_TRUE(bt_candidates_read(bt_list_path(1, BT_NOMINAL, d, 1000, dir), {}).empty());
    EXPECT_EQ(bt_empty_list_note(1, BT_NOMINAL, d, 1000, dir), tk_format("分频 %u 得不到 1000 kbit/s，可用分频：2", d));
  }
  EXPECT_EQ(bt_dividers_listing(1, BT_NOMINAL, 1000, dir), std::vector<uint32_t>({2}));
  EXPECT_EQ(bt_empty_list_note(1, BT_NOMINAL, 4, 800, dir), "分频 4 得不到 800 kbit/s，没有分频可以得到此速率");
  EXPECT_TRUE(std::filesystem::is_directory(dir + bt_list_name(1, BT_NOMINAL, 5, 1000)));
}

TEST(BpsList, EntryTextShowsFieldsOneTwoThreeAndFive) {
  const auto cs = bt_candidates_read(write_list("entry_list.txt", "1-32-8-40-80.00\n"), {});
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_EQ(bt_entry_text(cs[0]), "BRP: 1, TSEGE1: 32, TSEGE2: 8, SMP: 80.00%");
}

// The lists the build generates: every line stores without a warning for its
// file's divider and rate, the files are those the calculator looks for, and
// a file is empty exactly when no timing of the divider can give the rate.
TEST(BpsGeneratedLists, EveryLinePassesTheCheck) {
  int files = 0, lines = 0, empty = 0;
  for (int channel = 1; channel <= BT_CHANNELS; channel++) {
    for (bt_phase_t phase : {BT_NOMINAL, BT_DATA}) {
      const bt_rates_t rates = bt_offered_rates(phase);
      for (uint32_t r = 0; r < rates.count; r++) {
        const uint32_t kbps = rates.rates[r].kbps;
        for (const bt_divider_t& d : BT_DIVIDERS) {
          const std::string path = bt_list_path(channel, phase, d.divider, kbps);
          SCOPED_TRACE(path);
          FILE* f = std::fopen(path.c_str(), "rb");
          ASSERT_NE(f, nullptr);
          std::fclose(f);
          files++;
          const auto cs = bt_candidates_read(path, {});
          if (cs.empty()) empty++;
          for (const auto& c : cs) {
            lines++;
            const bt_timing_t t{static_cast<uint32_t>(std::atoi(c.fields[0].c_str())),
                                static_cast<uint32_t>(std::atoi(c.fields[1].c_str())),
                                static_cast<uint32_t>(std::atoi(c.fields[2].c_str()))};
            const float smp = std::strtof(c.fields[4].c_str(), nullptr);
            EXPECT_EQ(c.fields[4], bt_sample_text(t.tseg1, t.tseg2)) << c.line;
            EXPECT_EQ(std::atoi(c.fields[3].c_str()), static_cast<int>(t.quanta())) << c.line;
            bt_check_input_t in;
            in.code = d.code;
            if (phase == BT_NOMINAL) {
              in.mode = 0, in.z = t, in.rate_z = kbps, in.smp_z = smp;
            } else {
              in.mode = 2, in.z = {1, 32, 8}, in.rate_z = bt_rate_kbps(d.divider, in.z), in.smp_z = 80.0f;
              in.c = t, in.rate_c = kbps, in.smp_c = smp;
            }
            EXPECT_EQ(bt_check(in), BT_CONSISTENT) << c.line;
            EXPECT_LE(std::abs(bt_rate_exact_kbps(d.divider, t) / kbps - 1.0), 0.01) << c.line;
          }
          // Empty only where no whole number of clocks per bit gives the
          // rate: 200000 / (D x clocks) truncated never equals it.
          bool reachable = false;
          for (uint64_t clocks = 1; clocks <= 200000 / d.divider / kbps + 1 && !reachable; clocks++)
            reachable = bt_rate_kbps(d.divider, {1, static_cast<uint32_t>(clocks - 1), 1}) == kbps &&
                        std::abs(BT_CLOCK_KHZ / double(d.divider * clocks) / kbps - 1.0) <= 0.01;
          if (!reachable) {
            EXPECT_TRUE(cs.empty());
          }
        }
      }
    }
  }
  EXPECT_EQ(files, 144);
  EXPECT_GT(lines, 1000);
  EXPECT_EQ(empty, 18);  // 9 rate/divider pairs per channel
}

TEST(BpsGeneratedLists, OrderAndKnownEntries) {
  // Exact timings first, near the recommended sample point, smaller BRP first.
  const auto z = bt_candidates_read(bt_list_path(1, BT_NOMINAL, 5, 1000), {});
  ASSERT_FALSE(z.empty());
  EXPECT_EQ(z[0].line, "1-30-10-40-75.00");
  EXPECT_FALSE(bt_candidates_read(bt_list_path(1, BT_NOMINAL, 5, 1000), bt_filter_make("1", "32", "8", "80")).empty());
  const auto c = bt_candidates_read(bt_list_path(2, BT_DATA, 5, 5000), {});
  ASSERT_FALSE(c.empty());
  EXPECT_EQ(c[0].line, "1-6-2-8-75.00");
  // 100 clocks per bit cannot give 87.50: the nearest sample point leads.
  const auto slow = bt_candidates_read(bt_list_path(1, BT_NOMINAL, 8, 250), {});
  ASSERT_FALSE(slow.empty());
  EXPECT_EQ(slow[0].line, "1-88-12-100-88.00");
  EXPECT_TRUE(bt_candidates_read(bt_list_path(1, BT_NOMINAL, 4, 800), {}).empty());
}
