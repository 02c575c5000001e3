// libFuzzer target for the candidate list lines and the filter texts.
//   cmake --preset fuzz && cmake --build build-fuzz --target bps_list_fuzz
//   build-fuzz/fuzz/bps_list_fuzz -max_total_time=60
// The input is a list line (up to the first newline, at most 99 bytes as the
// reader keeps it) and, after it, four filter texts separated by newlines.
// A line that splits gives five non-empty fields without a separator; a
// filter made of a line's own fields keeps that line.
#include <cstdlib>
#include <string>

#include "bit_timing/bps_list.h"

namespace {

std::string take(const char*& p, const char* end) {
  const char* nl = p;
  while (nl < end && *nl != '\n') nl++;
  std::string s(p, nl);
  p = nl < end ? nl + 1 : end;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* p = reinterpret_cast<const char*>(data);
  const char* end = p + size;
  std::string line = take(p, end);
  if (line.size() > BT_LINE_MAX) line.resize(BT_LINE_MAX);
  if (line.find('\0') != std::string::npos) return 0;
  std::string f[4];
  for (std::string& t : f) t = take(p, end);
  const bt_filter_t filter = bt_filter_make(f[0].c_str(), f[1].c_str(), f[2].c_str(), f[3].c_str());

  std::string fields[5];
  if (!bt_line_split(line.c_str(), fields)) return 0;
  for (const std::string& field : fields)
    if (field.empty() || field.find('-') != std::string::npos) std::abort();
  bt_filter_keeps(filter, fields);
  // Its own fields as the filter (as taking an entry fills the edits).
  if (fields[0][0] != ' ' && fields[1][0] != ' ' && fields[2][0] != ' ' &&
      !bt_filter_keeps(bt_filter_make(fields[0].c_str(), fields[1].c_str(), fields[2].c_str(), ""), fields))
    std::abort();
  bt_candidate_t c;
  for (int i = 0; i < 5; i++) c.fields[i] = fields[i];
  if (bt_entry_text(c).empty()) std::abort();
  return 0;
}
