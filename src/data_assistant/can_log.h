// What the usual CAN tools share, for the frame records of the data
// assistant: the candump log line of the Linux CAN utilities (written and
// read), identifier filters in candump's ID:MASK form, one row of figures per
// identifier, and the frames per second of the last minute. No state shared,
// no threads, no OS calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "data_assistant/frame_record.h"

// ---------------------------------------------------------------- candump lines
// "(SECONDS.MICROSECONDS) IFACE FRAME": FRAME is ID#DATA for a classic frame,
// ID##F DATA for CAN FD (F one hexadecimal flags digit, the data right after
// it), ID 3 hexadecimal digits for a standard identifier and 8 for an
// extended one, DATA two upper-case digits a byte.
//
// A transfer frame does not say whether its bit rate switched: the module
// does so by its channel's configuration, so the flags digit written is 0
// and one read is kept but not acted on.
constexpr size_t CAN_LOG_LINE_MAX = 256;

// The record as one line ending in LF into out (CAN_LOG_LINE_MAX bytes, a zero
// written after it); the route text is the interface. Returns the length.
size_t can_log_format(const frame_record_t& record, char* out);

struct can_log_frame_t {
  uint64_t time_us = 0;
  std::string iface;
  uint32_t id = 0;
  bool extended = false;
  bool fd = false;
  uint8_t fd_flags = 0;
  uint32_t length = 0;
  uint8_t data[TRANSFER_MAX_DATA] = {};
};

enum can_log_result_t { CAN_LOG_FRAME, CAN_LOG_BLANK, CAN_LOG_BAD };

// One line (without or with its line end). An empty or blank line is
// CAN_LOG_BLANK; a line that is no frame the module can carry (an error or
// remote frame, a length CAN FD does not have, an identifier beyond its
// format) is CAN_LOG_BAD with *error saying what is wrong. A trailing
// direction (" R" or " T", as newer tools write) is accepted.
can_log_result_t can_log_parse(const char* line, size_t size, can_log_frame_t* out, std::string* error);

// ---------------------------------------------------------------- filters
// "ID:MASK[,ID:MASK...]", hexadecimal; a frame passes when id & MASK ==
// ID & MASK for any of them. "~ID:MASK" (or candump's "ID~MASK") passes the
// identifiers that do not match. An empty list passes every frame.
struct can_filter_t {
  uint32_t id = 0;
  uint32_t mask = 0;
  bool invert = false;
};

// false with *error naming the part that is wrong; *out then stays as it was.
bool can_filter_parse(const std::string& text, std::vector<can_filter_t>* out, std::string* error);
bool can_filter_match(const std::vector<can_filter_t>& filters, uint32_t id);

// ---------------------------------------------------------------- per identifier
struct can_id_row_t {
  uint32_t route = 0;
  uint32_t id = 0;
  uint32_t format = 0;
  uint32_t direction = 0;
  uint32_t type = 0;  // of the last frame
  uint64_t count = 0;
  int32_t length = 0;  // of the last frame
  uint8_t data[TRANSFER_MAX_DATA] = {};
  uint64_t first_us = 0;
  uint64_t last_us = 0;
  // Mean time between two frames, in milliseconds; 0 below two frames.
  double period_ms() const;
};

// One row per route, identifier (with its format) and direction.
class can_id_stats_t {
 public:
  void add(const frame_record_t& record);
  void clear();
  size_t size() const { return rows_.size(); }
  // Ordered by route, direction, format, identifier.
  std::vector<can_id_row_t> rows() const;

 private:
  std::unordered_map<uint64_t, can_id_row_t> rows_;
};

// The text table of `monitor --stats`, one line per row after a heading.
std::string can_id_stats_text(const std::vector<can_id_row_t>& rows);

// ---------------------------------------------------------------- rate
// Frames per second of the last CAN_RATE_SECONDS whole seconds, from running
// totals sampled now and then (a sample may come several times a second or
// miss seconds; a missed second gets its share of what came meanwhile).
constexpr uint32_t CAN_RATE_SECONDS = 60;

class can_rate_history_t {
 public:
  void sample(uint64_t now_ms, uint64_t rx_total, uint64_t tx_total);
  void clear();
  // Oldest first, CAN_RATE_SECONDS values each (0 before the first seconds).
  const std::vector<uint32_t>& rx() const { return rx_; }
  const std::vector<uint32_t>& tx() const { return tx_; }

 private:
  void push(uint32_t rx, uint32_t tx);
  std::vector<uint32_t> rx_ = std::vector<uint32_t>(CAN_RATE_SECONDS, 0);
  std::vector<uint32_t> tx_ = std::vector<uint32_t>(CAN_RATE_SECONDS, 0);
  bool started_ = false;
  uint64_t second_ = 0;  // the second being counted (now_ms / 1000)
  uint64_t rx_at_ = 0, tx_at_ = 0;  // totals at its start
};
