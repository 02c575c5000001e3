/*
 * Turns received transfer frames into frame records and turns those records into text for display
 * and CSV lines. A record keeps route, format, type and direction as indexes into the small text
 * tables, which the lookup functions read in either direction. Receive time is held both as a text
 * and as microseconds since the epoch, and the fine time text is built from the latter. The CSV
 * writer appends piece by piece through helpers that each return the new write position.
 */
#include "data_assistant/frame_record.h"

#include "toolkit/lang.h"
#include "toolkit/tk_core.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

namespace {

const char* const kUnknown = TR_NOOP("未知");
// The order is part of the record's meaning: a transfer route minus one is the index here.
const char* const kRoutes[] = {"uart1-can1", "uart1-can2", "uart2-can2", "spi1-can1", "spi1-can2"};
const char* const kFormats[] = {TR_NOOP("标准帧"), TR_NOOP("扩展帧")};
const char* const kTypes[] = {"can", "canfd"};
// Parsing a type matches these upper-case names, while frame_type_text gives the lower-case ones,
// so its result "can" fed back to frame_type_index yields -1.
const char* const kTypesUpper[] = {"CAN", "CANFD"};
const char* const kDirections[] = {"tx", "rx"};
const char* const kCrcModes[] = {TR_NOOP("不带校验"), TR_NOOP("带校验")};

template <size_t N>
const char* text_of(const char* const (&table)[N], uint32_t index) {
  return index < N ? table[index] : kUnknown;
}

// The match is exact and case-sensitive; null or an unlisted text gives -1, so callers must check
// before using the result as an index.
template <size_t N>
int32_t index_of(const char* const (&table)[N], const char* text) {
  if (!text) return -1;
  for (size_t i = 0; i < N; i++)
    if (std::strcmp(table[i], text) == 0) return static_cast<int32_t>(i);
  return -1;
}

// Copies no terminating zero; the caller provides the room and ends the line itself.
char* put_text(char* p, const char* text) {
  size_t n = std::strlen(text);
  std::memcpy(p, text, n);
  return p + n;
}

const char kHex[] = "0123456789abcdef";

// "0x%02x": at least two lower-case digits.
char* put_hex(char* p, uint32_t v) {
  *p++ = '0';
  *p++ = 'x';
  // For 0x5 the count stays at 2 and gives "0x05"; for 0x123 it grows to 3. Testing digits < 8
  // first keeps the shift below 32 bits.
  int digits = 2;
  while (digits < 8 && (v >> (4 * digits)) != 0) digits++;
  for (int i = digits - 1; i >= 0; i--) *p++ = kHex[(v >> (4 * i)) & 0xF];
  return p;
}

char* put_decimal(char* p, int32_t v) {
  // Fits the longest value, "-2147483648": 11 characters and the zero.
  char tmp[12];
  int n = std::snprintf(tmp, sizeof tmp, "%d", v);
  std::memcpy(p, tmp, size_t(n));
  return p + n;
}

}  // namespace

frame_record_t* frame_record_create() {
  auto* r = new (std::nothrow) frame_record_t;
  if (r) std::memset(r, 0, sizeof *r);
  return r;
}

void frame_record_destroy(void* record) { delete static_cast<frame_record_t*>(record); }

const char* frame_route_text(uint32_t route) { return text_of(kRoutes, route); }
const char* frame_format_text(uint32_t format) { return text_of(kFormats, format); }
const char* frame_type_text(uint32_t type) { return text_of(kTypes, type); }
const char* frame_direction_text(uint32_t dir) { return text_of(kDirections, dir); }

int32_t frame_route_index(const char* text) { return index_of(kRoutes, text); }
int32_t frame_format_index(const char* text) { return index_of(kFormats, text); }
int32_t frame_type_index(const char* text) { return index_of(kTypesUpper, text); }
int32_t frame_crc_mode_index(const char* text) { return index_of(kCrcModes, text); }

uint8_t frame_flags(uint32_t format, uint32_t type) {
  return static_cast<uint8_t>((format ? TRANSFER_FLAG_EXTENDED : 0) | (type ? TRANSFER_FLAG_FD : 0));
}

void frame_record_from_transfer(const transfer_frame_t& frame, const char* time_text, frame_record_t* out,
                                uint64_t time_us) {
  std::snprintf(out->time, sizeof out->time, "%s", time_text ? time_text : "");
  out->time_us = time_us;
  // Transfer routes count from 1: route 3 becomes index 2, "uart2-can2". One out of range falls
  // back to index 0.
  out->route = frame.route >= 1 && frame.route <= TRANSFER_ROUTE_COUNT ? frame.route - 1u : 0u;
  out->id = frame.id;
  // Only the four flag values in use count; 0x40 and the like are standard CAN.
  const bool known = frame.flags == 0x00 || frame.flags == 0x08 || frame.flags == 0x80 || frame.flags == 0x88;
  out->format = known && (frame.flags & TRANSFER_FLAG_EXTENDED) ? 1 : 0;
  out->type = known && (frame.flags & TRANSFER_FLAG_FD) ? 1 : 0;
  out->direction = FRAME_RX;
  out->length = static_cast<int32_t>(frame.n);
  // Bytes past frame.n keep what the record held before, so readers must go by length.
  std::memcpy(out->data, frame.data, frame.n);
}

uint64_t frame_time_now_us() {
  using namespace std::chrono;
  const long long us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  // A clock set before the epoch gives 0, which frame_time_fine takes as no time recorded.
  return us > 0 ? uint64_t(us) : 0;
}

const char* frame_time_text_at(frame_time_cache_t* cache, uint64_t time_us) {
  const long long now_s = static_cast<long long>(time_us / 1000000);
  // The local time conversion runs only when the second changes. If it fails, the old text stays
  // and the next call tries again.
  if (now_s != cache->second) {
    struct tm tm;
    if (tk_localtime(now_s, &tm)) {
      // Fields are clamped so the text always fits (and the compiler sees it).
      std::snprintf(cache->text, sizeof cache->text, "%04d-%02d-%02d %02d:%02d:%02d",
                    (tm.tm_year + 1900) % 10000, (tm.tm_mon + 1) % 100, tm.tm_mday % 100, tm.tm_hour % 100,
                    tm.tm_min % 100, tm.tm_sec % 100);
      cache->second = now_s;
    }
  }
  return cache->text;
}

const char* frame_time_text(frame_time_cache_t* cache) { return frame_time_text_at(cache, frame_time_now_us()); }

char* frame_time_fine(const frame_record_t& r, int digits, char* out) {
  // Without a microsecond time, the stored text is given as it is, with no fraction.
  if (r.time_us == 0) {
    std::snprintf(out, FRAME_TIME_SIZE, "%s", r.time);
    return out;
  }
  frame_time_cache_t cache;
  const char* second = frame_time_text_at(&cache, r.time_us);
  const unsigned us = unsigned(r.time_us % 1000000);
  // The fraction is cut, not rounded: 234567 microseconds give ".234567" with six digits, ".234"
  // with fewer.
  if (digits >= 6)
    std::snprintf(out, FRAME_TIME_SIZE, "%.19s.%06u", second, us);
  else
    std::snprintf(out, FRAME_TIME_SIZE, "%.19s.%03u", second, us / 1000);
  return out;
}

size_t frame_record_csv(const frame_record_t& r, char* out) {
  // Written by hand instead of one snprintf per byte: at 100 000 frames a
  // second the formatting must not be what limits the rate.
  char* p = out;
  char* const data_end = out + FRAME_CSV_LINE_MAX - 3;  // room for CR LF and the zero
  p = put_text(p, r.time);
  *p++ = ',';
  p = put_text(p, frame_route_text(r.route));
  *p++ = ',';
  p = put_hex(p, r.id);
  *p++ = ',';
  p = put_text(p, frame_format_text(r.format));
  *p++ = '-';
  p = put_text(p, frame_type_text(r.type));
  *p++ = ',';
  p = put_text(p, frame_direction_text(r.direction));
  *p++ = ',';
  p = put_decimal(p, r.length);
  *p++ = ',';
  // Only the byte loop is clamped; the length column above shows the record's own value.
  const int32_t n = r.length < 0 ? 0 : r.length > int32_t(TRANSFER_MAX_DATA) ? int32_t(TRANSFER_MAX_DATA) : r.length;
  // A byte below 0x100 takes five characters, as in "0xff ", so the check stops before the room
  // kept for the line end is touched.
  for (int32_t i = 0; i < n && p + 5 <= data_end; i++) {
    p = put_hex(p, r.data[i]);
    *p++ = ' ';
  }
  *p++ = '\r';
  *p++ = '\n';
  *p = '\0';
  // The count includes CR LF but not the zero.
  return size_t(p - out);
}
