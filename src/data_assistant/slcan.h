// The LAWICEL "slcan" ASCII protocol, as the bridge speaks it to a CAN tool
// on a serial port or a TCP socket: the client's command lines parsed, the
// answers and the module's frames as lines. No state beyond a session's, no
// threads, no OS calls.
//
// Commands (each ends in '\r'; a '\n' is taken as the end too):
//   O / L      open the channel (L: listen only, transmits refused)
//   C          close it: frames flow only while it is open
//   S0..S8, sXXXX   bit rate: acknowledged, changes nothing (the module's
//              CAN rates are its configuration)
//   tIIIL..    standard data frame, TIIIIIIIIL.. extended: answered z / Z
//   rIIIL, RIIIIIIIIL   remote frames: refused (the module carries none)
//   V, v, N    versions and serial number
//   F          status flags, cleared by the reading (a lost module stays)
//   Z0 / Z1    time stamps off / on (milliseconds 0..59999 after the data)
//   MXXXXXXXX, mXXXXXXXX   acceptance code and mask: acknowledged, no filter
//   empty line acknowledged (clients send a few to clear the line)
// Every command is answered '\r' (with its text before it where it has one)
// or the error byte '\a'.
//
// Frames of the module: CAN frames and CAN FD frames of up to 8 bytes as
// t / T lines (the FD mark is lost). Longer CAN FD frames cannot be carried
// by classic slcan: they are counted and reported by F.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr char SLCAN_OK = '\r';
constexpr char SLCAN_ERROR = '\a';
constexpr size_t SLCAN_LINE_MAX = 64;     // longer lines are garbage
constexpr size_t SLCAN_FRAME_LINE_MAX = 32;  // T + 8 + 1 + 16 + 4 + '\r', rounded up

// F's bits (the LAWICEL status byte).
constexpr uint8_t SLCAN_FLAG_QUEUE_FULL = 0x01;  // frames dropped: the client did not keep up
constexpr uint8_t SLCAN_FLAG_OVERRUN = 0x08;     // CAN FD frames longer than 8 bytes not carried
constexpr uint8_t SLCAN_FLAG_BUS_ERROR = 0x80;   // the module is lost

enum slcan_kind_t : uint8_t {
  SLCAN_EMPTY,
  SLCAN_OPEN,
  SLCAN_LISTEN,
  SLCAN_CLOSE,
  SLCAN_BITRATE,
  SLCAN_DATA,
  SLCAN_REMOTE,
  SLCAN_VERSION,
  SLCAN_SW_VERSION,
  SLCAN_SERIAL,
  SLCAN_STATUS,
  SLCAN_TIMESTAMP,
  SLCAN_ACCEPTANCE,
  SLCAN_BAD,
};

struct slcan_command_t {
  slcan_kind_t kind = SLCAN_BAD;
  bool extended = false;
  uint32_t id = 0;
  uint8_t length = 0;
  uint8_t data[8] = {};
  bool timestamps = false;  // SLCAN_TIMESTAMP: Z1
};

// One line without its terminator.
slcan_command_t slcan_parse(const char* line, size_t size);

// Cuts a byte stream into command lines. An over-long line (garbage) is
// given once, as a line of SLCAN_LINE_MAX + 1 bytes, which parses as bad.
class slcan_splitter_t {
 public:
  void feed(const char* data, size_t size);
  // The next whole line, false when none is left.
  bool next(std::string* line);
  void reset();

 private:
  std::string buf_;
  size_t pos_ = 0;
  bool after_cr_ = false;
};

// The line of a frame for the client ("t1233112233\r"), with the time stamp
// when time_ms >= 0 (taken mod 60000); its size. out holds SLCAN_FRAME_LINE_MAX.
size_t slcan_format_frame(bool extended, uint32_t id, const uint8_t* data, uint8_t length, int32_t time_ms, char* out);

// A client's session: the channel, time stamps and flags, and the answer to
// each command.
class slcan_session_t {
 public:
  // serial: the 4 characters N answers; version: V's and v's 4 digits.
  explicit slcan_session_t(std::string serial = "0000", std::string version = "0100")
      : serial_(std::move(serial)), version_(std::move(version)) {}
  // The answer to c. A data frame to go to the module is copied to *frame
  // and true stored in *send.
  std::string answer(const slcan_command_t& c, slcan_command_t* frame, bool* send);
  bool open() const { return open_; }
  bool timestamps() const { return timestamps_; }
  void flag(uint8_t bits) { flags_ |= bits; }
  uint8_t flags() const { return flags_; }
  // A new client: closed, no time stamps, flags cleared (a lost module stays).
  void reset();

 private:
  std::string serial_, version_;
  bool open_ = false;
  bool listen_only_ = false;
  bool timestamps_ = false;
  uint8_t flags_ = 0;
};
