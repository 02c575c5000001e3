/*
 * Builds host frames and recovers module frames, either from one buffer or from a byte stream fed
 * in pieces. Every builder ends in transfer_build, which lays out the header, copies the data and
 * appends the CRC when asked. The decoder finds a candidate, rejects it early on its length
 * fields, and hands one whole frame to transfer_parse for the kind and CRC checks. A caller feeds
 * bytes and repeats next() until it asks for more; consumed bytes leave the buffer at the
 * following feed.
 */
#include "data_assistant/transfer_frame.h"

#include <algorithm>
#include <cstring>

#include "device/checks.h"

namespace {

// The subtraction wraps in eight bits, so one comparison covers 0xAA to 0xAC: 0xAC gives 2, while
// 0xA9 gives 0xFF and fails.
inline bool is_start(uint8_t b) { return static_cast<uint8_t>(b - TRANSFER_START_UART1) < 3; }

inline uint32_t overhead(int crc_mode) { return crc_mode ? 7 : 5; }  // L - n

inline uint32_t data_limit(uint8_t flags) { return (flags & TRANSFER_FLAG_FD) ? TRANSFER_MAX_DATA : 8; }

inline uint16_t get_le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The frame is len_byte + 4 bytes long, so the CRC covers all but the last two. The caller must
// have that many bytes in hand.
inline bool crc_matches(const uint8_t* frame, uint32_t len_byte) {
  return crc16_x25(frame, len_byte + 2) == get_le16(frame + len_byte + 2);
}

}  // namespace

uint32_t transfer_build(uint8_t start, uint8_t route, uint8_t flags, uint32_t id, const uint8_t* data, uint32_t n,
                        int crc_mode, uint8_t* out) {
  if (!out || (!data && n > 0)) return 0;
  out[0] = start;
  out[2] = TRANSFER_KIND_HOST;
  out[3] = route;
  out[4] = flags;
  for (int i = 0; i < 4; i++) out[5 + i] = static_cast<uint8_t>(id >> (8 * i));
  if (n > 0) std::memcpy(out + TRANSFER_HEAD_SIZE, data, n);
  if (!crc_mode) {
    // One byte holds the length, so n may be at most 250 here, and 248 with a CRC.
    out[1] = static_cast<uint8_t>(n + 5);
    return n + TRANSFER_HEAD_SIZE;
  }
  out[1] = static_cast<uint8_t>(n + 7);
  // The length byte is covered by the CRC and must be set first. With n = 8, 17 bytes are summed
  // and the CRC lands at offsets 17 and 18.
  uint16_t crc = crc16_x25(out, n + TRANSFER_HEAD_SIZE);
  out[n + 9] = static_cast<uint8_t>(crc & 0xFF);
  out[n + 10] = static_cast<uint8_t>(crc >> 8);
  return n + TRANSFER_HEAD_SIZE + 2;
}

uint32_t transfer_build_aa(uint8_t route, uint8_t flags, uint32_t id, const uint8_t* data, uint32_t n, int crc_mode,
                           uint8_t* out) {
  return transfer_build(TRANSFER_START_UART1, route, flags, id, data, n, crc_mode, out);
}

uint32_t transfer_build_ab(uint8_t route, uint8_t flags, uint32_t id, const uint8_t* data, uint32_t n, int crc_mode,
                           uint8_t* out) {
  return transfer_build(TRANSFER_START_UART2, route, flags, id, data, n, crc_mode, out);
}

uint32_t transfer_build_ac(uint8_t route, uint8_t flags, uint32_t id, const uint8_t* data, uint32_t n, int crc_mode,
                           uint8_t* out) {
  return transfer_build(TRANSFER_START_SPI1, route, flags, id, data, n, crc_mode, out);
}

uint32_t transfer_build_route(uint32_t route_index, uint8_t flags, uint32_t id, const uint8_t* data, uint32_t n,
                              int crc_mode, uint8_t* out) {
  using entry_t = uint32_t (*)(uint8_t, uint8_t, uint32_t, const uint8_t*, uint32_t, int, uint8_t*);
  static const entry_t kEntries[TRANSFER_ROUTE_COUNT] = {transfer_build_aa, transfer_build_aa, transfer_build_ab,
                                                         transfer_build_ac, transfer_build_ac};
  if (route_index >= TRANSFER_ROUTE_COUNT) return 0;
  return kEntries[route_index](static_cast<uint8_t>(route_index + 1), flags, id, data, n, crc_mode, out);
}

int transfer_parse(const uint8_t* buf, size_t len, int crc_mode, transfer_frame_t* out) {
  if (!buf || !out) return TRANSFER_NO_PLACE;
  if (len < TRANSFER_HEAD_SIZE) return TRANSFER_NO_START;
  size_t s = 0;
  const size_t last = len - TRANSFER_HEAD_SIZE;
  while (s <= last && !is_start(buf[s])) s++;
  if (s > last) return TRANSFER_NO_START;
  out->start = static_cast<uint32_t>(s);
  const uint8_t* f = buf + s;
  const size_t avail = len - s;
  // No "fewer than 9 bytes after the start byte" check: the search above
  // stops 9 bytes before the end, so a start byte later than that is -10.
  const uint32_t l = f[1];
  // Has to precede the computation of n, whose unsigned subtraction would wrap for a shorter
  // length.
  if (l < overhead(crc_mode)) return TRANSFER_BAD_LENGTH;
  // The CRC check reads up to f[l + 3], so the whole frame must be present before it runs.
  if (avail < l + 4) return TRANSFER_CUT;
  if (f[2] != TRANSFER_KIND_MODULE) return TRANSFER_BAD_KIND;
  if (crc_mode && !crc_matches(f, l)) return TRANSFER_BAD_CRC;
  const uint32_t n = l - overhead(crc_mode);
  // Bounds the copy below: n is at most 64, the size of out->data.
  if (n > data_limit(f[4])) return TRANSFER_TOO_LONG;
  out->route = f[3];
  out->flags = f[4];
  out->id = uint32_t(f[5]) | uint32_t(f[6]) << 8 | uint32_t(f[7]) << 16 | uint32_t(f[8]) << 24;
  out->n = n;
  std::memcpy(out->data, f + TRANSFER_HEAD_SIZE, n);
  out->total = l + 4;
  return TRANSFER_OK;
}

// ---------------------------------------------------------------- decoder

void transfer_decoder_t::feed(const uint8_t* data, size_t size) {
  // An empty feed returns before flushing_ is cleared, so a flush stays in force.
  if (!data || size == 0) return;
  flushing_ = false;
  if (pos_ > 0) {
    // Only the tail (under one frame) is moved.
    buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(pos_));
    // Keeps base_ plus an index equal to the same stream position after the erase.
    base_ += pos_;
    pos_ = 0;
  }
  buf_.insert(buf_.end(), data, data + size);
}

transfer_step_t transfer_decoder_t::next(transfer_frame_t* out) {
  const uint8_t* b = buf_.data();
  const size_t size = buf_.size();
  size_t s = pos_;
  while (s < size && !is_start(b[s])) s++;
  // Moving pos_ up to the candidate means its junk is counted once, even if the next call waits on
  // it again.
  stats_.junk_bytes += s - pos_;
  pos_ = s;
  const size_t avail = size - s;
  // A candidate given up costs its start byte only: the search goes on
  // inside it, where a whole frame may lie.
  auto corrupt = [&] {
    pos_++;
    stats_.corrupt++;
    return TRANSFER_SKIPPED;
  };
  if (avail == 0) return TRANSFER_NEED_MORE;
  if (avail < 2) return flushing_ ? corrupt() : TRANSFER_NEED_MORE;

  const uint8_t* f = b + s;
  const uint32_t l = f[1];
  const uint32_t total = l + 4;
  // Reject what cannot be a frame as soon as the bytes that show it are
  // there, so a lone start byte never holds the stream up for long.
  if (l < overhead(crc_mode_) || total > TRANSFER_MAX_FRAME - (crc_mode_ ? 0 : 2)) return corrupt();
  if (avail >= 5 && l - overhead(crc_mode_) > data_limit(f[4])) return corrupt();
  if (avail < total) return flushing_ ? corrupt() : TRANSFER_NEED_MORE;

  transfer_frame_t frame;
  transfer_frame_t* dst = out ? out : &frame;
  // Passing total, not avail, confines the parse to this candidate. out->start is therefore 0, and
  // last_offset_ gives the stream position.
  const int r = transfer_parse(f, total, crc_mode_, dst);
  if (r == TRANSFER_OK) {
    last_offset_ = base_ + s;
    pos_ += total;
    stats_.decoded++;
    return TRANSFER_DECODED;
  }
  // The length and the data limit were checked above, so only the CRC
  // tells a foreign frame from a corrupt one.
  if (r == TRANSFER_BAD_KIND && (!crc_mode_ || crc_matches(f, l))) {
    pos_ += total;
    stats_.foreign++;
    return TRANSFER_SKIPPED;
  }
  if (r == TRANSFER_BAD_CRC) stats_.failed_check++;
  return corrupt();
}

// The CRC mode is a setting, not stream state, and survives.
void transfer_decoder_t::reset() {
  buf_.clear();
  pos_ = 0;
  base_ = 0;
  last_offset_ = 0;
  flushing_ = false;
  stats_ = transfer_decoder_stats_t{};
}
