// Transfer frames: a CAN or CAN FD frame as it travels on the serial line
// while the module is in transfer mode.
//
//   offset 0      start byte 0xAA / 0xAB / 0xAC (the module's serial interface)
//   offset 1      L = total length - 4 (5 + n without CRC, 7 + n with CRC)
//   offset 2      kind: 4 host -> module, 3 module -> host
//   offset 3      route code 1..5
//   offset 4      flags: 0x80 CAN FD, 0x08 extended identifier
//   offset 5..8   identifier, least significant byte first
//   offset 9..    n data bytes (at most 8, or 64 for CAN FD)
//   then          CRC mode 1 only: CRC-16/X-25 over everything before it, LSB first
//
// The CRC mode is a host setting shared by both directions; the frame does
// not carry it. No state, no threads, no OS calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint8_t TRANSFER_START_UART1 = 0xAA;  // routes 1, 2
constexpr uint8_t TRANSFER_START_UART2 = 0xAB;  // route 3
constexpr uint8_t TRANSFER_START_SPI1 = 0xAC;   // routes 4, 5
constexpr uint8_t TRANSFER_KIND_HOST = 4;
constexpr uint8_t TRANSFER_KIND_MODULE = 3;
constexpr uint8_t TRANSFER_FLAG_FD = 0x80;
constexpr uint8_t TRANSFER_FLAG_EXTENDED = 0x08;
constexpr uint32_t TRANSFER_HEAD_SIZE = 9;   // start byte .. identifier
constexpr uint32_t TRANSFER_MAX_DATA = 64;
constexpr uint32_t TRANSFER_MAX_FRAME = TRANSFER_HEAD_SIZE + TRANSFER_MAX_DATA + 2;  // 75
constexpr uint32_t TRANSFER_ROUTE_COUNT = 5;

// Results of transfer_parse, in the order the checks run.
enum transfer_result_t : int {
  TRANSFER_OK = 0,
  TRANSFER_NO_PLACE = -1,     // missing buffer or output
  TRANSFER_BAD_LENGTH = -4,   // length byte too small for the CRC mode
  TRANSFER_BAD_KIND = -6,     // kind byte is not 3
  TRANSFER_BAD_CRC = -7,      // CRC mismatch (CRC mode 1 only)
  TRANSFER_TOO_LONG = -8,     // more data bytes than the frame type allows
  TRANSFER_CUT = -9,          // the buffer ends inside the frame
  TRANSFER_NO_START = -10,    // no start byte in positions 0 .. length - 9
};

struct transfer_frame_t {
  uint8_t route = 0;   // route code as on the wire (1..5 when well-formed)
  uint8_t flags = 0;
  uint32_t id = 0;
  uint32_t n = 0;      // data bytes
  uint8_t data[TRANSFER_MAX_DATA] = {};
  uint32_t total = 0;  // whole frame, CRC included
  uint32_t start = 0;  // position of the start byte in the parsed buffer
};

// Writes a host frame (kind 4) into out, which must hold n + 11 bytes, and
// returns its total length: n + 9, or n + 11 in CRC mode 1. Checks nothing
// but its pointers (0 when out, or data with n > 0, is missing).
uint32_t transfer_build(uint8_t start, uint8_t route, uint8_t flags, uint32_t id, const uint8_t* data, uint32_t n,
                        int crc_mode, uint8_t* out);
// The three entry points; the caller picks one by route.
uint32_t transfer_build_aa(uint8_t route, uint8_t flags, uint32_t id, const uint8_t* data, uint32_t n, int crc_mode,
                           uint8_t* out);
uint32_t transfer_build_ab(uint8_t route, uint8_t flags, uint32_t id, const uint8_t* data, uint32_t n, int crc_mode,
                           uint8_t* out);
uint32_t transfer_build_ac(uint8_t route, uint8_t flags, uint32_t id, const uint8_t* data, uint32_t n, int crc_mode,
                           uint8_t* out);
// By route index 0..4 (route code - 1): 0, 1 -> 0xAA with codes 1, 2; 2 ->
// 0xAB with 3; 3, 4 -> 0xAC with 4, 5. Any other index builds nothing (0).
uint32_t transfer_build_route(uint32_t route_index, uint8_t flags, uint32_t id, const uint8_t* data, uint32_t n,
                              int crc_mode, uint8_t* out);

// Parses the first module frame (kind 3) of buf. Bytes before its start byte
// are skipped. On TRANSFER_OK *out holds the frame; on a failure after a
// start byte was found, out->start holds its position.
int transfer_parse(const uint8_t* buf, size_t len, int crc_mode, transfer_frame_t* out);

// ---------------------------------------------------------------- decoder
// A stream decoder on top of transfer_parse: fed bytes as they arrive, it
// keeps the unparsed tail across feeds, so a frame split over two reads is
// decoded once its rest arrives, and it resynchronises after a bad frame:
// a well-formed frame of the wrong kind (the host's own echo, kind 4) is
// skipped whole, a corrupt one costs one byte and the search goes on from
// the byte after its start, so a whole frame behind a false start byte is
// still found. The decoded frames do not depend on how the stream was cut
// into feeds.
enum transfer_step_t : int {
  TRANSFER_DECODED = 0,    // *out holds the next frame
  TRANSFER_NEED_MORE = 1,  // feed more bytes; what may start a frame is kept
  TRANSFER_SKIPPED = 2,    // bytes were discarded (a bad or foreign frame); call again
};

struct transfer_decoder_stats_t {
  uint64_t decoded = 0;
  uint64_t foreign = 0;      // well-formed frames of another kind, skipped whole
  uint64_t corrupt = 0;      // start bytes that began no frame (one byte each)
  uint64_t junk_bytes = 0;   // bytes before a start byte
  // Of the corrupt ones: whole module frames (kind 3) whose CRC did not
  // match, as every frame shows when the module sends without a CRC.
  uint64_t failed_check = 0;
};

class transfer_decoder_t {
 public:
  explicit transfer_decoder_t(int crc_mode = 0) : crc_mode_(crc_mode ? 1 : 0) {}

  // Takes effect from the next step on.
  void set_crc_mode(int crc_mode) { crc_mode_ = crc_mode ? 1 : 0; }
  int crc_mode() const { return crc_mode_; }

  void feed(const uint8_t* data, size_t size);
  transfer_step_t next(transfer_frame_t* out);
  // The stream paused or ended: what is pending has no rest to come. Until
  // the next feed, next() decodes every whole frame left in it and gives up
  // each start byte whose frame would need more bytes, so pending() is 0
  // once it says TRANSFER_NEED_MORE.
  void flush() { flushing_ = true; }
  // Bytes kept for the next feed. After TRANSFER_NEED_MORE it is below
  // TRANSFER_MAX_FRAME however the stream looks.
  size_t pending() const { return buf_.size() - pos_; }
  // Stream position (bytes fed since construction or reset) of the start
  // byte of the frame the last TRANSFER_DECODED step gave.
  uint64_t last_offset() const { return last_offset_; }
  const transfer_decoder_stats_t& stats() const { return stats_; }
  void reset();

 private:
  std::vector<uint8_t> buf_;
  size_t pos_ = 0;
  uint64_t base_ = 0;  // stream position of buf_[0]
  uint64_t last_offset_ = 0;
  int crc_mode_ = 0;
  bool flushing_ = false;
  transfer_decoder_stats_t stats_;
};
