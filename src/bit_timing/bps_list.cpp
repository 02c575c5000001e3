#include "bit_timing/bps_list.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_map>

#include "toolkit/lang.h"
#include "toolkit/program_paths.h"

std::string bt_list_name(int channel, bt_phase_t phase, uint32_t divider, uint32_t kbps) {
  return tk_format("qrn260f_bps_canfd%d_%c_%lld_%lld.txt", channel, bt_phase_letter(phase),
                   static_cast<long long>(divider), static_cast<long long>(kbps));
}

std::string bt_list_dir() { return place_dir(place_t::candidate_lists) + "/"; }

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

// The leading decimal integer of a text, 0 for none. A value no 32-bit
// field can hold (negative, too big) gives UINT32_MAX, never a small number
// it would wrap to: 4294967297 must not find the lines with BRP 1.
uint32_t leading_integer(const char* text) {
  const long long v = std::strtoll(text, nullptr, 10);
  return v < 0 || v > static_cast<long long>(UINT32_MAX) ? UINT32_MAX : static_cast<uint32_t>(v);
}

uint32_t leading_integer(const std::string& field) { return leading_integer(field.c_str()); }

// Absent when empty or when it begins with a space.
std::optional<uint32_t> integer_part(const char* text) {
  if (text == nullptr || *text == '\0' || *text == ' ') return std::nullopt;
  return leading_integer(text);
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

namespace {

// What the filter compares in a line's fields.
struct line_numbers_t {
  uint32_t brp, tseg1, tseg2;
  int64_t smp_hundredths;
};

line_numbers_t numbers_of(const std::string fields[5]) {
  return {leading_integer(fields[0]), leading_integer(fields[1]), leading_integer(fields[2]),
          bt_hundredths(fields[4].c_str(), true)};
}

bool keeps(const bt_filter_t& f, const line_numbers_t& l) {
  if (f.brp && *f.brp != l.brp) return false;
  if (f.tseg1 && *f.tseg1 != l.tseg1) return false;
  if (f.tseg2 && *f.tseg2 != l.tseg2) return false;
  if (f.smp_hundredths && *f.smp_hundredths != l.smp_hundredths) return false;
  return true;
}

}  // namespace

bool bt_filter_keeps(const bt_filter_t& f, const std::string fields[5]) { return keeps(f, numbers_of(fields)); }

namespace {

// A line of five fields with the numbers the filter compares, read once.
struct parsed_line_t {
  bt_candidate_t c;
  line_numbers_t numbers;
};

// What the file looked like when it was read: a file changed since (its
// time or size differ) is read again.
struct file_stamp_t {
  std::filesystem::file_time_type time;
  std::uintmax_t size = 0;
  bool operator==(const file_stamp_t&) const = default;
};

bool stamp_of(const std::string& path, file_stamp_t* stamp) {
  std::error_code ec;
  stamp->time = std::filesystem::last_write_time(path, ec);
  if (ec) return false;
  stamp->size = std::filesystem::file_size(path, ec);
  return !ec;
}

struct cached_file_t {
  file_stamp_t stamp;
  std::shared_ptr<const std::vector<parsed_line_t>> lines;
};

// The calculator searches the same few files on every keystroke.
struct list_cache_t {
  std::mutex m;
  std::unordered_map<std::string, cached_file_t> files;
};

list_cache_t& list_cache() {
  static auto* cache = new list_cache_t;
  return *cache;
}

std::shared_ptr<const std::vector<parsed_line_t>> read_lines(const std::string& path) {
  auto lines = std::make_shared<std::vector<parsed_line_t>>();
  fs_file_t* file = fs_open_file(os_fs(), path.c_str(), "rb");
  if (file == nullptr) return nullptr;
  // One byte more than a line may have, so that a longer one is seen (and
  // consumed whole) rather than taken cut short as another timing.
  char line[BT_LINE_MAX + 2];
  parsed_line_t l;
  int32_t len;
  while ((len = fs_file_read_line(file, line, sizeof(line))) >= 0) {
    if (static_cast<uint32_t>(len) > BT_LINE_MAX) continue;
    // No text line holds a NUL: the file is damaged there (a crash leaves zeroed blocks).
    if (std::memchr(line, '\0', static_cast<size_t>(len)) != nullptr) continue;
    if (!bt_line_split(line, l.c.fields)) continue;
    l.numbers = numbers_of(l.c.fields);
    // A BRP or TSEG the 16-bit halves cannot hold would be stored as another value.
    if (l.numbers.brp > BT_FIELD_MAX || l.numbers.tseg1 > BT_FIELD_MAX || l.numbers.tseg2 > BT_FIELD_MAX) continue;
    l.c.line = line;
    lines->push_back(l);
  }
  fs_file_close(file);
  return lines;
}

// The file's lines of five fields, from the cache while the file is unchanged.
std::shared_ptr<const std::vector<parsed_line_t>> file_lines(const std::string& path) {
  file_stamp_t stamp;
  if (!stamp_of(path, &stamp)) return nullptr;
  list_cache_t& cache = list_cache();
  {
    std::lock_guard<std::mutex> g(cache.m);
    auto it = cache.files.find(path);
    if (it != cache.files.end() && it->second.stamp == stamp) return it->second.lines;
  }
  std::shared_ptr<const std::vector<parsed_line_t>> lines = read_lines(path);
  if (lines == nullptr) return nullptr;
  std::lock_guard<std::mutex> g(cache.m);
  cache.files[path] = cached_file_t{stamp, lines};
  return lines;
}

}  // namespace

std::vector<bt_candidate_t> bt_candidates_read(const std::string& path, const bt_filter_t& filter) {
  std::vector<bt_candidate_t> out;
  const auto lines = file_lines(path);
  if (lines == nullptr) return out;
  for (const parsed_line_t& l : *lines)
    if (keeps(filter, l.numbers)) out.push_back(l.c);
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
    return TR("没有符合筛选条件的候选");
  const std::vector<uint32_t> dividers = bt_dividers_listing(channel, phase, kbps, dir);
  if (dividers.empty()) return tk_format(TR("分频 %u 得不到 %u kbit/s，没有分频可以得到此速率"), divider, kbps);
  std::string listed;
  for (size_t i = 0; i < dividers.size(); i++) listed += (i > 0 ? TR("、") : "") + std::to_string(dividers[i]);
  return tk_format(TR("分频 %u 得不到 %u kbit/s，可用分频：%s"), divider, kbps, listed.c_str());
}
