// Local time and the number and text helpers.
#include "toolkit/tk_core.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <climits>
#include <cstdio>
#include <cstdlib>

ret_t date_time_init(date_time_t* dt) {
  if (dt == nullptr) return RET_BAD_PARAMS;
  using namespace std::chrono;
  // Seconds and milliseconds come from a single clock reading, so they cannot straddle a second:
  // 1700000000123 gives 1700000000 and 123.
  const int64_t now_ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  struct tm tm;
  if (!tk_localtime(now_ms / 1000, &tm)) return RET_FAIL;
  // struct tm counts years from 1900 and months from 0.
  dt->year = tm.tm_year + 1900;
  dt->month = tm.tm_mon + 1;
  dt->day = tm.tm_mday;
  dt->hour = tm.tm_hour;
  dt->minute = tm.tm_min;
  dt->second = tm.tm_sec;
  dt->ms = static_cast<int32_t>(now_ms % 1000);
  dt->wday = tm.tm_wday;
  return RET_OK;
}

namespace {
bool same_text_ignoring_case(const char* a, const char* b) {
  for (; *a && *b; a++, b++)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  // Equal only if both ended together; "true" against "trues" fails here.
  return *a == *b;
}
}  // namespace

int32_t tk_atoi(const char* str) {
  if (str == nullptr) return 0;
  // atoi without its undefined behaviour on overflow: saturate.
  errno = 0;
  // Reading stops at the first character that is no digit: "12px" gives 12, "px" gives 0, and
  // "3000000000" is cut to 2147483647.
  long long v = std::strtoll(str, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

bool tk_atob(const char* str) {
  if (str == nullptr || *str == '\0') return false;
  if (same_text_ignoring_case(str, "true")) return true;
  if (same_text_ignoring_case(str, "false")) return false;
  char* end = nullptr;
  // Other texts count by their leading number: "0.5" is true, "0" and "yes" are false.
  double v = std::strtod(str, &end);
  return end != str && v != 0.0;
}

std::string tk_format(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  va_list copy;
  va_copy(copy, ap);
  // The first pass only measures; a formatting error or an empty result returns an empty string.
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, ap);
    out.resize(static_cast<size_t>(n));
  }
  va_end(ap);
  return out;
}

// Example: 'b' gives 1 + 10 = 11; -1 marks a character that is no hex digit.
int tk_hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
