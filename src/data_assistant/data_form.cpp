/*
 * Turns the text typed into the send forms into identifiers and bytes, and bytes back into text.
 * The two parsers check strictly and report failure, while the serial dialog's reader accepts
 * whatever it is given and fills in zeros. The step functions then change an identifier or data
 * block between sends. Nothing is kept between calls: results go to the caller's buffers or are
 * returned.
 */
#include "data_assistant/data_form.h"

#include "toolkit/tk_core.h"

#include <cstdio>
#include <cstring>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Two hexadecimal digits at p (which has at least two characters).
bool hex_pair(const char* p, uint8_t* out) {
  int hi = tk_hex_digit(p[0]);
  int lo = tk_hex_digit(p[1]);
  if (hi < 0 || lo < 0) return false;
  *out = static_cast<uint8_t>(hi << 4 | lo);
  return true;
}

constexpr uint32_t kLengths[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
// Classic CAN takes the first nine entries of the table above, so 0 to 8 must stay at its front.
constexpr size_t kCanLengths = DATA_CAN_BYTES_MAX + 1;  // 0 to 8

// Twenty bytes at three characters each, plus the two digits of the 21st without its space.
constexpr size_t kCellCut = 62;
constexpr size_t kCellCutFrom = 32;  // bytes

}  // namespace

uint32_t data_id_limit(uint32_t format) {
  return format == DATA_FORMAT_STANDARD ? DATA_ID_MAX_STANDARD : DATA_ID_MAX_EXTENDED;
}

const char* data_id_message(uint32_t format) {
  return format == DATA_FORMAT_STANDARD ? DATA_TEXT_ID_STANDARD : DATA_TEXT_ID_EXTENDED;
}

bool data_id_parse(const char* text, uint32_t format, uint32_t* id) {
  if (text == nullptr || id == nullptr) return false;
  const char* p = text;
  while (is_blank(*p)) p++;
  // The prefix is skipped only when a digit follows; a bare "0x" is read as 0 and then refused at
  // the x.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && tk_hex_digit(p[2]) >= 0) p += 2;
  if (tk_hex_digit(*p) < 0) return false;
  const uint32_t limit = data_id_limit(format);
  uint64_t value = 0;
  for (; tk_hex_digit(*p) >= 0; p++) {
    value = value << 4 | static_cast<uint64_t>(tk_hex_digit(*p));
    if (value > limit) return false;  // also keeps long texts from overflowing
  }
  while (is_blank(*p)) p++;
  if (*p != '\0') return false;
  *id = static_cast<uint32_t>(value);
  return true;
}

bool data_bytes_parse(const char* text, uint32_t n, uint8_t* out) {
  if (n == 0) return true;
  if (text == nullptr || out == nullptr || n > DATA_BYTES_MAX) return false;
  const size_t len = strnlen(text, DATA_TEXT_MAX);
  // "aabb..."
  if (len >= 2 * n) {
    uint32_t i = 0;
    while (i < n && hex_pair(text + 2 * i, &out[i])) i++;
    if (i == n) return true;
  }
  // "aa bb ...": each pair but the last followed by one space
  if (len >= 3 * n - 1) {
    uint32_t i = 0;
    while (i < n && hex_pair(text + 3 * i, &out[i]) && (i + 1 == n || text[3 * i + 2] == ' ')) i++;
    if (i == n) return true;
  }
  return false;
}

data_lengths_t data_length_choices(uint32_t can_type) {
  return {kLengths, can_type == DATA_TYPE_CAN ? kCanLengths : sizeof kLengths / sizeof kLengths[0]};
}

void data_add_step(uint8_t* data, uint32_t n, uint32_t step) {
  if (data == nullptr) return;
  uint32_t carry = step % 256;
  // Runs from the last byte towards the first and stops once nothing is carried: 01 FF plus 1
  // gives 02 00.
  for (uint32_t i = n; i > 0 && carry != 0; i--) {
    uint32_t sum = data[i - 1] + carry;
    data[i - 1] = static_cast<uint8_t>(sum);
    carry = sum >> 8;
  }
}

uint32_t data_id_next(uint32_t id, uint32_t step, uint32_t format) {
  // Added in 64 bits, so a large step cannot wrap round and pass the limit check.
  const uint64_t next = static_cast<uint64_t>(id) + step;
  return next > data_id_limit(format) ? 0 : static_cast<uint32_t>(next);
}

std::string data_hex_text(const uint8_t* data, size_t n) {
  std::string text;
  text.reserve(n * 3);
  char item[4];
  for (size_t i = 0; data != nullptr && i < n; i++) {
    snprintf(item, sizeof item, "%02X ", data[i]);
    text += item;
  }
  return text;
}

std::string data_cell_text(const uint8_t* data, size_t n) {
  std::string text = data_hex_text(data, n);
  if (n >= kCellCutFrom) {
    text.resize(kCellCut);
    text += "...";
  }
  return text;
}

uint32_t serial_hex_bytes(const char* text, uint8_t* out, uint32_t max) {
  if (text == nullptr || out == nullptr) return 0;
  uint32_t n = 0;
  for (const char* p = text; *p != '\0' && n < max; p += 2) {
    const int hi = tk_hex_digit(p[0]);
    const int lo = p[1] != '\0' ? tk_hex_digit(p[1]) : 0;
    out[n++] = static_cast<uint8_t>((hi < 0 ? 0 : hi) << 4 | (lo < 0 ? 0 : lo));
    // Stepping by two would jump over the terminator after an odd last digit; "ABC" gives AB C0.
    if (p[1] == '\0') break;
  }
  return n;
}

uint32_t serial_id_limit(uint32_t frame_type) {
  return frame_type != 0 ? DATA_ID_MAX_EXTENDED : DATA_ID_MAX_STANDARD;
}

uint32_t serial_text_limit(uint32_t canfd) { return canfd != 0 ? 2 * DATA_BYTES_MAX : 16; }
