#include "bit_timing/bps_list.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

std::string bt_list_name(int channel, bt_phase_t phase, uint32_t divider, uint32_t kbps) {
  return tk_format("qrn260f_bps_canfd%d_%c_%lld_%lld.txt", channel, bt_phase_letter(phase),
                   static_cast<long long>(divider), static_cast<long long>(kbps));
}

std::string bt_list_path(int channel, bt_phase_t phase, uint32_t divider, uint32_t kbps, const std::string& dir) {
  return dir + bt_list_name(channel, phase, divider, kbps);
}

int64_t bt_hundredths(const char* text, bool round) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (isspace(static_cast<unsigned char>(*p))) p++;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t whole = 0;
  bool digits = false;
  for (; isdigit(static_cast<unsigned char>(*p)); p++) {
    digits = true;
    if (whole < INT64_MAX / 1000) whole = whole * 10 + (*p - '0');
  }
  int64_t value = whole * 100;
  if (*p == '.') {
    p++;
    int64_t scale = 10;
    for (int i = 0; i < 3 && isdigit(static_cast<unsigned char>(*p)); i++, p++) {
      digits = true;
      if (i < 2) {
        value += (*p - '0') * scale;
        scale /= 10;
      } else if (round && *p >= '5') {
        value += 1;
      }
    }
  }
  if (!digits) return 0;
  return negative ? -value : value;
}

namespace {

// Absent when empty or when it begins with a space.
std::optional<uint32_t> integer_part(const char* text) {
  if (text == nullptr || *text == '\0' || *text == ' ') return std::nullopt;
  return static_cast<uint32_t>(std::strtoll(text, nullptr, 10));
}

uint32_t leading_integer(const std::string& field) {
  return static_cast<uint32_t>(std::strtoll(field.c_str(), nullptr, 10));
}

}  // namespace

bt_filter_t bt_filter_make(const char* brp, const char* tseg1, const char* tseg2, const char* smp) {
  bt_filter_t f;
  f.brp = integer_part(brp);
  f.tseg1 = integer_part(tseg1);
  f.tseg2 = integer_part(tseg2);
  if (smp != nullptr && *smp != '\0') f.smp_hundredths = bt_hundredths(smp, false);
  return f;
}

bool bt_line_split(const char* line, std::string fields[5]) {
  if (line == nullptr) return false;
  int n = 0;
  const char* p = line;
  while (n < 5) {
    while (*p == '-') p++;
    if (*p == '\0') break;
    const char* end = strchr(p, '-');
    if (end == nullptr) end = p + strlen(p);
    fields[n++].assign(p, static_cast<size_t>(end - p));
    p = end;
  }
  return n == 5;
}

bool bt_filter_keeps(const bt_filter_t& f, const std::string fields[5]) {
  if (f.brp && *f.brp != leading_integer(fields[0])) return false;
  if (f.tseg1 && *f.tseg1 != leading_integer(fields[1])) return false;
  if (f.tseg2 && *f.tseg2 != leading_integer(fields[2])) return false;
  if (f.smp_hundredths && *f.smp_hundredths != bt_hundredths(fields[4].c_str(), true)) return false;
  return true;
}

std::vector<bt_candidate_t> bt_candidates_read(const std::string& path, const bt_filter_t& filter) {
  std::vector<bt_candidate_t> out;
  fs_file_t* file = fs_open_file(os_fs(), path.c_str(), "rb");
  if (file == nullptr) return out;
  char line[BT_LINE_MAX + 1];
  bt_candidate_t c;
  while (fs_file_read_line(file, line, sizeof(line)) >= 0) {
    if (!bt_line_split(line, c.fields) || !bt_filter_keeps(filter, c.fields)) continue;
    c.line = line;
    out.push_back(c);
  }
  fs_file_close(file);
  return out;
}

std::string bt_entry_text(const bt_candidate_t& c) {
  return "BRP: " + c.fields[0] + ", TSEGE1: " + c.fields[1] + ", TSEGE2: " + c.fields[2] + ", SMP: " + c.fields[4] +
         "%";
}

std::vector<uint32_t> bt_dividers_listing(int channel, bt_phase_t phase, uint32_t kbps, const std::string& dir) {
  std::vector<uint32_t> out;
  for (const bt_divider_t& d : BT_DIVIDERS)
    if (!bt_candidates_read(bt_list_path(channel, phase, d.divider, kbps, dir), {}).empty()) out.push_back(d.divider);
  return out;
}

std::string bt_empty_list_note(int channel, bt_phase_t phase, uint32_t divider, uint32_t kbps, const std::string& dir) {
  if (!bt_candidates_read(bt_list_path(channel, phase, divider, kbps, dir), {}).empty())
    return "没有符合筛选条件的候选";
  const std::vector<uint32_t> dividers = bt_dividers_listing(channel, phase, kbps, dir);
  std::string note = tk_format("分频 %u 得不到 %u kbit/s", divider, kbps);
  if (dividers.empty()) return note + "，没有分频可以得到此速率";
  note += "，可用分频：";
  for (size_t i = 0; i < dividers.size(); i++) note += (i > 0 ? "、" : "") + std::to_string(dividers[i]);
  return note;
}
