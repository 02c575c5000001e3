/*
 * Turns a client's byte stream into commands and answers, and module frames into lines. Bytes go
 * through the splitter's feed and next, each line through slcan_parse, and the resulting command
 * through the session's answer, which decides by its own state whether a frame may go to the
 * module. Parsing keeps no state: a malformed line becomes SLCAN_BAD and gets the error byte.
 * slcan_format_frame serves the opposite direction.
 */
#include "data_assistant/slcan.h"

#include <cstring>

namespace {

const char kHex[] = "0123456789ABCDEF";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Eight digits exactly fill the 32-bit result, so callers must not ask for more. The output is
// left alone when a character is not hex.
bool hex_value(const char* s, size_t digits, uint32_t* out) {
  uint32_t v = 0;
  for (size_t i = 0; i < digits; i++) {
    const int d = hex_digit(s[i]);
    if (d < 0) return false;
    v = v << 4 | uint32_t(d);
  }
  *out = v;
  return true;
}

bool all_hex(const char* s, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (hex_digit(s[i]) < 0) return false;
  return true;
}

// t / T / r / R: identifier, length digit, data (none for remote frames).
bool parse_frame(const char* line, size_t size, bool extended, bool remote, slcan_command_t* c) {
  const size_t id_digits = extended ? 8 : 3;
  if (size < 1 + id_digits + 1) return false;
  uint32_t id = 0;
  // The digits can express more than an identifier may hold, so the value is checked too: 29 bits
  // for extended, 11 for standard.
  if (!hex_value(line + 1, id_digits, &id) || id > (extended ? 0x1FFFFFFFu : 0x7FFu)) return false;
  const char len = line[1 + id_digits];
  if (len < '0' || len > '8') return false;
  const uint8_t n = uint8_t(len - '0');
  const size_t data_at = 2 + id_digits;
  // The length must match exactly, with no trailing characters. For "t1232AABB" the data starts at
  // 5 and two bytes take four digits, giving 9.
  if (size != data_at + (remote ? 0 : 2u * n)) return false;
  c->extended = extended;
  c->id = id;
  c->length = n;
  for (uint8_t i = 0; !remote && i < n; i++)
    c->data[i] = uint8_t(hex_digit(line[data_at + 2 * i]) << 4 | hex_digit(line[data_at + 2 * i + 1]));
  return remote || all_hex(line + data_at, 2u * n);
}

}  // namespace

slcan_command_t slcan_parse(const char* line, size_t size) {
  slcan_command_t c;
  c.kind = SLCAN_BAD;
  if (size == 0) {
    c.kind = SLCAN_EMPTY;
    return c;
  }
  // Single-letter commands followed by anything else keep the kind SLCAN_BAD.
  const auto only = [&](slcan_kind_t k) {
    if (size == 1) c.kind = k;
  };
  switch (line[0]) {
    case 'O': only(SLCAN_OPEN); break;
    case 'L': only(SLCAN_LISTEN); break;
    case 'C': only(SLCAN_CLOSE); break;
    case 'V': only(SLCAN_VERSION); break;
    case 'v': only(SLCAN_SW_VERSION); break;
    case 'N': only(SLCAN_SERIAL); break;
    case 'F': only(SLCAN_STATUS); break;
    case 'S':
      if (size == 2 && line[1] >= '0' && line[1] <= '8') c.kind = SLCAN_BITRATE;
      break;
    case 's':
      if (size == 5 && all_hex(line + 1, 4)) c.kind = SLCAN_BITRATE;
      break;
    case 'Z':
      if (size == 2 && (line[1] == '0' || line[1] == '1')) {
        c.kind = SLCAN_TIMESTAMP;
        c.timestamps = line[1] == '1';
      }
      break;
    case 'M':
    case 'm':
      if (size == 9 && all_hex(line + 1, 8)) c.kind = SLCAN_ACCEPTANCE;
      break;
    case 't':
    case 'T':
      if (parse_frame(line, size, line[0] == 'T', false, &c)) c.kind = SLCAN_DATA;
      break;
    case 'r':
    case 'R':
      // Well-formed or not, refused the same.
      c.kind = SLCAN_REMOTE;
      break;
    default: break;
  }
  return c;
}

void slcan_splitter_t::feed(const char* data, size_t size) {
  // Once every byte is consumed the buffer starts over, so it does not grow with the stream.
  if (pos_ > 0 && pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  }
  buf_.append(data, size);
}

// The flag for a preceding '\r' outlives the call, so a "\r\n" split between two feeds still ends
// just one line.
bool slcan_splitter_t::next(std::string* line) {
  while (pos_ < buf_.size()) {
    // A '\n' right after a '\r' ends no second line.
    if (after_cr_ && buf_[pos_] == '\n') {
      pos_++;
      after_cr_ = false;
      continue;
    }
    after_cr_ = false;
    size_t end = pos_;
    while (end < buf_.size() && buf_[end] != '\r' && buf_[end] != '\n') end++;
    if (end == buf_.size()) {
      // No end yet: garbage with no terminator is kept only up to the bound.
      if (end - pos_ > SLCAN_LINE_MAX + 1) {
        // Keeps 65 bytes, one over the limit, so the line is still recognised as over-long when
        // its terminator arrives.
        buf_.erase(pos_ + SLCAN_LINE_MAX + 1);
      }
      if (pos_ > 0) {
        // Moves the unfinished line to the front, dropping the lines already handed out.
        buf_.erase(0, pos_);
        pos_ = 0;
      }
      return false;
    }
    const size_t n = end - pos_;
    line->assign(buf_, pos_, n > SLCAN_LINE_MAX ? SLCAN_LINE_MAX + 1 : n);
    after_cr_ = buf_[end] == '\r';
    pos_ = end + 1;
    return true;
  }
  return false;
}

void slcan_splitter_t::reset() {
  buf_.clear();
  pos_ = 0;
  after_cr_ = false;
}

// Writes no terminating zero; the caller must use the returned size.
size_t slcan_format_frame(bool extended, uint32_t id, const uint8_t* data, uint8_t length, int32_t time_ms, char* out) {
  if (length > 8) length = 8;
  size_t n = 0;
  out[n++] = extended ? 'T' : 't';
  // Starts at the highest digit: shifts 28 to 0 give eight digits, shifts 8 to 0 give three.
  for (int shift = extended ? 28 : 8; shift >= 0; shift -= 4) out[n++] = kHex[(id >> shift) & 0xF];
  out[n++] = char('0' + length);
  for (uint8_t i = 0; i < length; i++) {
    out[n++] = kHex[data[i] >> 4];
    out[n++] = kHex[data[i] & 0xF];
  }
  if (time_ms >= 0) {
    // The remainder stays below 65536 and so fits four hex digits: 61234 becomes 1234, written
    // "04D2".
    const uint32_t t = uint32_t(time_ms) % 60000;
    for (int shift = 12; shift >= 0; shift -= 4) out[n++] = kHex[(t >> shift) & 0xF];
  }
  out[n++] = '\r';
  return n;
}

std::string slcan_session_t::answer(const slcan_command_t& c, slcan_command_t* frame, bool* send) {
  *send = false;
  const std::string ok(1, SLCAN_OK), error(1, SLCAN_ERROR);
  switch (c.kind) {
    case SLCAN_EMPTY:
    case SLCAN_BITRATE:
    case SLCAN_ACCEPTANCE: return ok;
    case SLCAN_OPEN:
    case SLCAN_LISTEN:
      open_ = true;
      // Set by both commands, so an O after an L allows transmitting again.
      listen_only_ = c.kind == SLCAN_LISTEN;
      return ok;
    case SLCAN_CLOSE:
      open_ = false;
      return ok;
    case SLCAN_TIMESTAMP:
      timestamps_ = c.timestamps;
      return ok;
    case SLCAN_VERSION: return "V" + version_ + ok;
    case SLCAN_SW_VERSION: return "v" + version_ + ok;
    case SLCAN_SERIAL: return "N" + serial_ + ok;
    case SLCAN_STATUS: {
      // Four characters without a terminating zero, hence the explicit size below. Flags 0x88 read
      // as "F88" and '\r'.
      char text[4] = {'F', kHex[flags_ >> 4], kHex[flags_ & 0xF], SLCAN_OK};
      // Read and cleared, but a lost module stays lost.
      flags_ &= SLCAN_FLAG_BUS_ERROR;
      return std::string(text, sizeof text);
    }
    case SLCAN_DATA:
      // A frame is accepted only on an open channel that is not listen-only and whose module is
      // present; otherwise *send stays false and *frame is untouched.
      if (!open_ || listen_only_ || (flags_ & SLCAN_FLAG_BUS_ERROR) != 0) return error;
      *frame = c;
      *send = true;
      return std::string(c.extended ? "Z" : "z") + ok;
    case SLCAN_REMOTE:
    case SLCAN_BAD: break;
  }
  return error;
}

void slcan_session_t::reset() {
  open_ = false;
  listen_only_ = false;
  timestamps_ = false;
  flags_ &= SLCAN_FLAG_BUS_ERROR;
}
