// Candidate timing lists: where they are, how a line reads, and the filtered
// search the calculator runs on every keystroke. The files are read only.
//
// A line holds five fields separated by "-" (runs of separators count as
// one, leading ones are skipped): BRP, TSEG1, TSEG2, the time quanta per bit
// (TSEG1 + TSEG2; the calculator does not use it) and the sample point in
// percent with two decimals, e.g. "1-32-8-40-80.00".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bit_timing/bit_timing.h"

constexpr uint32_t BT_LINE_MAX = 99;  // bytes of a line, without its end
constexpr uint32_t BT_FIELD_MAX = 0xFFFF;  // largest BRP, TSEG1 or TSEG2 a channel half holds

// The program's list folder with its separator: "../tools/bps_data_list/"
// from bin/, share/tarnwick/bps_data_list/ installed (toolkit/program_paths.h).
std::string bt_list_dir();
// "qrn260f_bps_canfd2_c_4_2000.txt": channel, phase, divider D (not the code), rate.
std::string bt_list_name(int channel, bt_phase_t phase, uint32_t divider, uint32_t kbps);
// dir + name; dir defaults to the program's list folder.
std::string bt_list_path(int channel, bt_phase_t phase, uint32_t divider, uint32_t kbps,
                         const std::string& dir = bt_list_dir());

struct bt_filter_t {
  std::optional<uint32_t> brp, tseg1, tseg2;
  std::optional<int64_t> smp_hundredths;  // sample point x 100, cut after the second decimal
};

// From the four edit texts. An integer part is absent when its text is empty
// or begins with a space, otherwise the text's leading integer (0 for none).
// The sample point is absent when its text is empty; otherwise its leading
// decimal number cut after the second decimal, from the text itself ("83.339"
// gives 8333; a binary float times 100 would turn "0.29" into 28).
bt_filter_t bt_filter_make(const char* brp, const char* tseg1, const char* tseg2, const char* smp);

// A decimal text to hundredths: cut (false) or rounded (true) after the second
// decimal; a text without a leading number gives 0.
int64_t bt_hundredths(const char* text, bool round);

struct bt_candidate_t {
  std::string fields[5];
  std::string line;  // as read, without its line end
};

// The five fields of a line; false when it does not give five.
bool bt_line_split(const char* line, std::string fields[5]);
bool bt_filter_keeps(const bt_filter_t& f, const std::string fields[5]);

// The lines of the file that give five fields and pass the filter, in file
// order. Skipped: lines longer than BT_LINE_MAX, lines holding a NUL, lines
// of fewer fields, and lines whose BRP, TSEG1 or TSEG2 exceeds BT_FIELD_MAX;
// a field that is no number reads as 0. A missing or unreadable file, or a
// folder in its place, gives none. A file is parsed once and kept while its
// time and size stay the same.
std::vector<bt_candidate_t> bt_candidates_read(const std::string& path, const bt_filter_t& filter);

// Dividers D whose list for the channel, phase and rate holds a timing.
std::vector<uint32_t> bt_dividers_listing(int channel, bt_phase_t phase, uint32_t kbps,
                                          const std::string& dir = bt_list_dir());
// What to say beside a list that came out empty: nothing matches the filter,
// or the divider cannot give the rate at all, and which dividers can.
std::string bt_empty_list_note(int channel, bt_phase_t phase, uint32_t divider, uint32_t kbps,
                               const std::string& dir = bt_list_dir());

// The text of a list entry: "BRP: 1, TSEGE1: 32, TSEGE2: 8, SMP: 80.00%".
std::string bt_entry_text(const bt_candidate_t& c);
