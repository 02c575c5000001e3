/*
 * Converts frames to and from candump log text, picks frames by identifier, totals them per
 * identifier and turns running counters into a per-second history. The formatter and the parser
 * mirror each other: the digit count of the identifier and a doubled '#' carry the frame kind in
 * both. Parsers work on local values and hand over a result only when the whole input is good. The
 * statistics take records one at a time, then give sorted rows that the text function lays out as
 * a table. None of the code here locks, so callers sharing an object between threads must
 * serialise their calls.
 */
#include "data_assistant/can_log.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

const char kHexUpper[] = "0123456789ABCDEF";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The lengths a CAN FD frame can have.
bool fd_length(uint32_t n) {
  return n <= 8 || n == 12 || n == 16 || n == 20 || n == 24 || n == 32 || n == 48 || n == 64;
}

// Hexadecimal [p, end) into *v: 1..8 digits, nothing else.
bool parse_hex32(const char* p, const char* end, uint32_t* v) {
  // Eight digits are exactly 32 bits, so the shifts below cannot lose any. On failure *v keeps its
  // old value.
  if (p == end || end - p > 8) return false;
  uint32_t x = 0;
  for (; p < end; p++) {
    const int d = hex_digit(*p);
    if (d < 0) return false;
    x = x << 4 | uint32_t(d);
  }
  *v = x;
  return true;
}

}  // namespace

// ---------------------------------------------------------------- candump lines

size_t can_log_format(const frame_record_t& r, char* out) {
  // By hand, as the CSV line: a flood must not be limited by formatting.
  char* p = out;
  char stamp[40];
  // The fraction is padded to six digits: 1500000 µs gives "(1.500000) ", where an unpadded
  // fraction would read back as another time.
  const int n = std::snprintf(stamp, sizeof stamp, "(%llu.%06u) ", static_cast<unsigned long long>(r.time_us / 1000000),
                              unsigned(r.time_us % 1000000));
  std::memcpy(p, stamp, size_t(n));
  p += n;
  const char* iface = frame_route_text(r.route);
  const size_t iface_len = std::strlen(iface);
  std::memcpy(p, iface, iface_len);
  p += iface_len;
  *p++ = ' ';
  // Leading zeros matter, because can_log_parse tells standard from extended by the digit count
  // alone: standard 0x12 is written "012".
  const int digits = r.format != 0 ? 8 : 3;
  const uint32_t id = r.format != 0 ? (r.id & 0x1FFFFFFF) : (r.id & 0x7FF);
  for (int i = digits - 1; i >= 0; i--) *p++ = kHexUpper[(id >> (4 * i)) & 0xF];
  *p++ = '#';
  // An FD frame reads ID##0DATA: the second '#' marks it and the flags digit is always written as
  // 0.
  if (r.type != 0) {
    *p++ = '#';
    *p++ = '0';
  }
  // A negative length gives no data, and one above the maximum cannot read past the record's
  // array.
  const int32_t count = std::clamp<int32_t>(r.length, 0, int32_t(TRANSFER_MAX_DATA));
  for (int32_t i = 0; i < count; i++) {
    *p++ = kHexUpper[r.data[i] >> 4];
    *p++ = kHexUpper[r.data[i] & 0xF];
  }
  *p++ = '\n';
  *p = '\0';
  return size_t(p - out);
}

// Works through the line from left to right with p, after trimming both ends. *out is written only
// for CAN_LOG_FRAME and *error only for CAN_LOG_BAD; a blank line touches neither.
can_log_result_t can_log_parse(const char* line, size_t size, can_log_frame_t* out, std::string* error) {
  const char* p = line;
  const char* end = line + size;
  while (end > p && is_space(end[-1])) end--;
  while (p < end && is_space(*p)) p++;
  if (p == end) return CAN_LOG_BLANK;
  auto bad = [&](const char* what) {
    *error = what;
    return CAN_LOG_BAD;
  };
  // A trailing direction of newer tools.
  if (end - p > 2 && (end[-1] == 'R' || end[-1] == 'T' || end[-1] == 'r' || end[-1] == 't') && is_space(end[-2])) {
    // Drops the direction letter and the space before it, so that the frame is again the last word
    // and passes the end check further down.
    end -= 2;
    while (end > p && is_space(end[-1])) end--;
  }

  can_log_frame_t f;
  // (SECONDS.MICROSECONDS)
  if (*p != '(') return bad("no time stamp \"(SECONDS.MICROSECONDS)\"");
  p++;
  uint64_t seconds = 0;
  const char* digits = p;
  while (p < end && *p >= '0' && *p <= '9') {
    // Twelve digits at most, leading zeros included: 999999999999 seconds times 1000000 still fits
    // in 64 bits.
    if (p - digits >= 12) return bad("time stamp out of range");
    seconds = seconds * 10 + uint64_t(*p++ - '0');
  }
  if (p == digits) return bad("no seconds in the time stamp");
  uint64_t micro = 0;
  if (p < end && *p == '.') {
    p++;
    int place = 0;
    for (; p < end && *p >= '0' && *p <= '9'; p++, place++)
      if (place < 6) micro = micro * 10 + uint64_t(*p - '0');
    // Short fractions are scaled up to microseconds, so ".5" becomes 500000; digits past the sixth
    // were read but not counted.
    for (; place < 6; place++) micro *= 10;
  }
  if (p >= end || *p != ')') return bad("time stamp not closed by ')'");
  p++;
  f.time_us = seconds * 1000000 + micro;

  // IFACE
  if (p >= end || !is_space(*p)) return bad("no interface after the time stamp");
  while (p < end && is_space(*p)) p++;
  const char* iface = p;
  while (p < end && !is_space(*p)) p++;
  if (p == iface) return bad("no interface");
  f.iface.assign(iface, size_t(p - iface));
  while (p < end && is_space(*p)) p++;

  // ID#DATA or ID##F DATA
  const char* frame = p;
  while (p < end && !is_space(*p)) p++;
  if (p != end) return bad("more than a frame after the interface");
  const char* hash = static_cast<const char*>(std::memchr(frame, '#', size_t(end - frame)));
  if (hash == nullptr) return bad("no '#' in the frame");
  const size_t id_digits = size_t(hash - frame);
  if (id_digits != 3 && id_digits != 8) return bad("the identifier has neither 3 (standard) nor 8 (extended) digits");
  if (!parse_hex32(frame, hash, &f.id)) return bad("the identifier is not hexadecimal");
  f.extended = id_digits == 8;
  if (f.extended ? f.id > 0x1FFFFFFF : f.id > 0x7FF)
    return bad(f.extended ? "an error frame, or an extended identifier above 1FFFFFFF"
                          : "a standard identifier above 7FF");
  const char* data = hash + 1;
  if (data < end && *data == '#') {
    f.fd = true;
    data++;
    if (data >= end || hex_digit(*data) < 0) return bad("no flags digit after '##'");
    f.fd_flags = uint8_t(hex_digit(*data));
    data++;
  }
  if (data < end && (*data == 'R' || *data == 'r')) return bad("a remote frame, which the module does not carry");
  uint32_t n = 0;
  while (data < end) {
    if (*data == '.') {  // candump's optional byte separator
      data++;
      continue;
    }
    if (end - data < 2 || hex_digit(data[0]) < 0 || hex_digit(data[1]) < 0) return bad("the data is not pairs of hexadecimal digits");
    // Tested before the store, so a 65th byte is refused instead of written past the array.
    if (n == TRANSFER_MAX_DATA) return bad("more than 64 data bytes");
    f.data[n++] = uint8_t(hex_digit(data[0]) << 4 | hex_digit(data[1]));
    data += 2;
  }
  // Length rules wait until all bytes are counted, since separators make the text's size no
  // measure of it.
  if (!f.fd && n > 8) return bad("more than 8 data bytes in a classic frame");
  if (f.fd && !fd_length(n)) return bad("a length CAN FD does not have");
  f.length = n;
  *out = std::move(f);
  return CAN_LOG_FRAME;
}

// ---------------------------------------------------------------- filters

bool can_filter_parse(const std::string& text, std::vector<can_filter_t>* out, std::string* error) {
  // Filled aside, so a bad pair leaves the caller's filters as they were.
  std::vector<can_filter_t> filters;
  if (text.find_first_not_of(' ') == std::string::npos) {  // no filter: every frame
    out->clear();
    return true;
  }
  size_t at = 0;
  // With <= a trailing comma still yields one last, empty part, which is then rejected.
  while (at <= text.size()) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    std::string part = text.substr(at, comma - at);
    // Spaces around a pair are allowed, not inside it.
    while (!part.empty() && part.front() == ' ') part.erase(part.begin());
    while (!part.empty() && part.back() == ' ') part.pop_back();
    can_filter_t f;
    if (!part.empty() && part[0] == '~') {
      f.invert = true;
      part.erase(part.begin());
    }
    size_t sep = part.find(':');
    // A '~' serves as separator only without a leading one: "123~7FF" equals "~123:7FF", while
    // "~123~7FF" is refused.
    if (sep == std::string::npos && !f.invert) {
      sep = part.find('~');
      if (sep != std::string::npos) f.invert = true;
    }
    // The missing separator must be ruled out first, as sep is then used as an offset.
    if (part.empty() || sep == std::string::npos ||
        !parse_hex32(part.data(), part.data() + sep, &f.id) ||
        !parse_hex32(part.data() + sep + 1, part.data() + part.size(), &f.mask)) {
      *error = "filter \"" + text.substr(at, comma - at) + "\" is not ID:MASK (hexadecimal, ~ before it inverts)";
      return false;
    }
    filters.push_back(f);
    at = comma + 1;
  }
  *out = std::move(filters);
  return true;
}

// One passing filter is enough. 123:7F0 passes 120 to 12F, since only the masked bits are
// compared.
bool can_filter_match(const std::vector<can_filter_t>& filters, uint32_t id) {
  if (filters.empty()) return true;
  for (const can_filter_t& f : filters)
    if (((id & f.mask) == (f.id & f.mask)) != f.invert) return true;
  return false;
}

// ---------------------------------------------------------------- per identifier

double can_id_row_t::period_ms() const {
  // One frame has no period, and a clock set back would wrap the unsigned difference. Three frames
  // over 20000 µs have two gaps, hence 10 ms.
  if (count < 2 || last_us < first_us) return 0;
  return double(last_us - first_us) / 1000.0 / double(count - 1);
}

namespace {
uint64_t row_key(uint32_t route, uint32_t direction, uint32_t format, uint32_t id) {
  // Route sits highest, then direction, format and identifier, so sorting by key gives that order.
  // The fields do not overlap.
  return uint64_t(route & 0xFF) << 40 | uint64_t(direction & 1) << 33 | uint64_t(format & 1) << 32 | id;
}
}  // namespace

void can_id_stats_t::add(const frame_record_t& r) {
  can_id_row_t& row = rows_[row_key(r.route, r.direction, r.format, r.id)];
  // A zero count marks a row just created by the lookup; its identity and first time are set once.
  if (row.count == 0) {
    row.route = r.route;
    row.id = r.id;
    row.format = r.format;
    row.direction = r.direction;
    row.first_us = r.time_us;
  }
  row.count++;
  // Type is not in the key, so classic and FD frames of one identifier share a row showing the
  // latest.
  row.type = r.type;
  row.length = std::clamp<int32_t>(r.length, 0, int32_t(TRANSFER_MAX_DATA));
  std::memcpy(row.data, r.data, size_t(row.length));
  row.last_us = r.time_us;
}

void can_id_stats_t::clear() { rows_.clear(); }

std::vector<can_id_row_t> can_id_stats_t::rows() const {
  // Sorts pointers instead of whole rows; they stay valid because rows_ is not changed meanwhile.
  std::vector<std::pair<uint64_t, const can_id_row_t*>> keyed;
  keyed.reserve(rows_.size());
  for (const auto& [key, row] : rows_) keyed.emplace_back(key, &row);
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<can_id_row_t> out;
  out.reserve(keyed.size());
  for (const auto& k : keyed) out.push_back(*k.second);
  return out;
}

std::string can_id_stats_text(const std::vector<can_id_row_t>& rows) {
  std::string out = "route       dir  id        type     count       period_ms  last data\n";
  char line[128];
  for (const can_id_row_t& r : rows) {
    char id[16];
    std::snprintf(id, sizeof id, r.format != 0 ? "%08X" : "%03X", r.id);
    std::snprintf(line, sizeof line, "%-10s  %-3s  %-8s  %s %s  %10llu  %10.3f  ", frame_route_text(r.route),
                  frame_direction_text(r.direction), id, r.format != 0 ? "ext" : "std", r.type != 0 ? "fd " : "can",
                  static_cast<unsigned long long>(r.count), r.period_ms());
    out += line;
    // Data goes straight into out, so its length does not count against line's fixed size.
    for (int32_t i = 0; i < r.length; i++) {
      if (i > 0) out += ' ';
      out += kHexUpper[r.data[i] >> 4];
      out += kHexUpper[r.data[i] & 0xF];
    }
    out += '\n';
  }
  return out;
}

// ---------------------------------------------------------------- rate

void can_rate_history_t::push(uint32_t rx, uint32_t tx) {
  // One out, one in: the history keeps its length, oldest first.
  rx_.erase(rx_.begin());
  rx_.push_back(rx);
  tx_.erase(tx_.begin());
  tx_.push_back(tx);
}

void can_rate_history_t::sample(uint64_t now_ms, uint64_t rx_total, uint64_t tx_total) {
  const uint64_t second = now_ms / 1000;
  // The first call, or a total that fell, only sets a new baseline; subtracting would wrap.
  if (!started_ || rx_total < rx_at_ || tx_total < tx_at_) {
    started_ = true;
    second_ = second;
    rx_at_ = rx_total;
    tx_at_ = tx_total;
    return;
  }
  // Nothing is stored within the same second, so those frames count at the next change.
  if (second <= second_) return;
  // What came since the last second began is shared among the seconds gone.
  const uint64_t gone = second - second_;
  const uint64_t rx = rx_total - rx_at_, tx = tx_total - tx_at_;
  const uint64_t shown = std::min<uint64_t>(gone, CAN_RATE_SECONDS);
  // Differences of rounded running shares lose nothing: 10 frames over 3 seconds give 3, 3 and 4.
  // After a long gap only the newest CAN_RATE_SECONDS shares are pushed.
  for (uint64_t i = gone - shown; i < gone; i++) {
    const uint64_t rx_i = rx * (i + 1) / gone - rx * i / gone;
    const uint64_t tx_i = tx * (i + 1) / gone - tx * i / gone;
    push(uint32_t(std::min<uint64_t>(rx_i, UINT32_MAX)), uint32_t(std::min<uint64_t>(tx_i, UINT32_MAX)));
  }
  second_ = second;
  rx_at_ = rx_total;
  tx_at_ = tx_total;
}

void can_rate_history_t::clear() {
  std::fill(rx_.begin(), rx_.end(), 0);
  std::fill(tx_.begin(), tx_.end(), 0);
  // Makes the next sample a baseline, so earlier totals do not show up as a burst.
  started_ = false;
}
