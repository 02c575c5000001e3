// A simulated module on a pseudo-terminal: the module side of the
// configuration protocols of all three families and of transfer mode, with
// switches for the faults a real line or module shows.
//
// The simulator owns the master side of a pty and runs its own thread; the
// program (or a test) opens slave_path() or published_link() as a serial
// port. Every public member is thread-safe.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace module_sim {

enum class Family { QRN260F, QRN120E, QRN151E };

// QRN260F, QRN290F, QRN291F, QRN120E, QRN151E, QRN150E; false for any other text.
bool family_of(const std::string& model, Family* out);

constexpr size_t kRegCount = 34;    // configuration registers 0..33
constexpr size_t kBlockSize = 60;   // configuration block of QRN120E / QRN151E
constexpr size_t kInfoSize = 5;     // product-information bytes I0..I4

// Fault and behaviour switches. "Request" numbers count, from 1, every
// request that expects an answer (config-mode requests and transfer frames,
// not the mode commands), since start(), reopen() or clear_requests().
struct Faults {
  static constexpr int kNever = -1;
  static constexpr int kEvery = 0;

  bool silent = false;          // never answer anything
  int answer_first = -1;        // answer only requests 1..N; -1 = all
  int bad_check_on = kNever;    // wrong CRC / XOR on request N, or kEvery
  int bad_status_on = kNever;   // status other than 0x80 / 0x13 on request N, or kEvery;
                                // the refused request changes nothing
  uint8_t bad_status = 0x81;    // the status then sent (acknowledgements only)
  int short_reply = -1;         // send only the first K bytes of each reply; -1 = whole
  std::vector<uint8_t> junk_before;  // sent before each reply
  std::vector<uint8_t> junk_after;   // sent after each reply
  int reply_delay_ms = 0;       // wait before each reply
  // In configuration mode, these bytes over and over without a pause (paced
  // when pacing is on, else as fast as the port takes them), for as long as
  // it is set; replies still go out, between two of its chunks. Empty = off.
  std::vector<uint8_t> babble;
  unsigned pace_baud = 0;       // 0 = off; else bytes take bits_per_byte / baud each way
  unsigned bits_per_byte = 11;  // 8N2 with its start bit
  long hang_up_after_rx = -1;   // close the master once N bytes were received; -1 = never
  long hang_up_after_tx = -1;   // close the master once N bytes were sent; -1 = never
  int stale_ms = 500;           // an unfinished request older than this is resynchronised
};

enum class RequestKind {
  ModeConfig,     // "config\0"
  ModeTransfer,   // "transfer\0"
  RegWrite,       // QRN260F register-write frame (11 bytes)
  ReadAll,        // QRN260F read-all request (6 bytes)
  WriteConfig,    // F7 F8 01 3C + block + XOR (65 bytes)
  Verify,         // F7 F8 02 04 + value + XOR (9 bytes)
  ReadConfig,     // F7 F8 03 00 0C
  ProductInfo,    // F7 F8 04 00 0B
  TransferFrame,  // a host frame (kind 4) in transfer mode
};

const char* kind_name(RequestKind kind);

struct Request {
  RequestKind kind = RequestKind::ModeConfig;
  int number = 0;              // see Faults; 0 for the mode commands
  std::vector<uint8_t> bytes;  // exactly as received
  uint8_t lead = 0;            // QRN260F lead byte / transfer start byte
  uint8_t reg = 0;             // RegWrite: register number
  uint32_t value = 0;          // RegWrite: register value
  bool crc = false;            // TransferFrame: read in CRC mode
  uint64_t serial = 0;         // order of arrival since the simulator was made, from 1

  // Timing on the steady clock, for benchmarks that split an exchange into
  // wire time and each side's turnaround: when the request's first byte was
  // read from the pty (the program wrote it about then), when its last byte
  // arrived (paced: its modelled wire time), when the simulator took it up,
  // and when the last byte of its reply went into the pty (reply_size bytes;
  // 0 and the clock's epoch while no reply went out).
  std::chrono::steady_clock::time_point first_read, arrived, handled, replied;
  size_t reply_size = 0;
};

// Called on the simulator's thread with the reply the simulator would send
// (content faults already applied); it may change it, or clear it to send
// nothing. Framing faults (short reply, junk) and pacing apply afterwards.
using ReplyHook = std::function<void(const Request& request, std::vector<uint8_t>& reply)>;

class Simulator {
 public:
  // Throws std::invalid_argument for a model family_of() does not know.
  explicit Simulator(const std::string& model);
  ~Simulator();  // stops and removes the published link
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Opens the pty (raw mode), publishes the link and starts the thread.
  // link_dir empty: $TARNWICK_SIM_DIR, else /tmp/tarnwick-sim; link_name
  // empty: no link is published. False (with error()) when it fails.
  bool start(const std::string& link_name = "", const std::string& link_dir = "");
  void stop();  // joins the thread, closes the pty, removes the link
  bool running() const;
  std::string error() const;

  std::string model() const;
  Family family() const;
  std::string slave_path() const;      // /dev/pts/N of the current pty
  std::string published_link() const;  // empty when none was published

  // Closes the master now: the program sees a hang-up.
  void hang_up();
  bool hung_up() const;
  // A fresh pty behind the same published link; the image, the block and
  // the faults stay; request numbering and the byte counters restart.
  bool reopen();

  void set_faults(const Faults& faults);
  Faults faults() const;
  void set_reply_hook(ReplyHook hook);  // empty function removes it

  // Every byte received, in order, and every byte sent.
  std::vector<uint8_t> received() const;
  std::vector<uint8_t> sent() const;
  void clear_received();  // clears received() and sent()
  std::vector<Request> requests() const;
  void clear_requests();  // also restarts request numbering
  // Keep at most about this many bytes (and requests) in the records above,
  // dropping the oldest; 0 = keep everything. Counts for the waits go on.
  void set_record_limit(size_t limit);
  // Bounded waits for tests; true when reached in time.
  bool wait_received(size_t count, int timeout_ms) const;
  bool wait_sent(size_t count, int timeout_ms) const;
  bool wait_requests(size_t count, int timeout_ms) const;

  // QRN260F family: registers 0..33 and the version word.
  uint32_t reg(size_t index) const;
  void set_reg(size_t index, uint32_t value);
  std::array<uint32_t, kRegCount> regs() const;
  void set_regs(const std::array<uint32_t, kRegCount>& regs);
  uint32_t version() const;
  void set_version(uint32_t version);

  // QRN120E / QRN151E families: the configuration block and I0..I4.
  std::array<uint8_t, kBlockSize> block() const;
  void set_block(const std::array<uint8_t, kBlockSize>& block);
  std::array<uint8_t, kInfoSize> product_info() const;
  void set_product_info(const std::array<uint8_t, kInfoSize>& info);

  // Transfer mode: entered with "transfer", left with "config".
  bool transfer_mode() const;
  void set_transfer_mode(bool on);
  void set_loopback(bool on);        // echo host frames as kind 3 (default on)
  // CRC mode of transfer frames, both ways, as the program's own setting:
  // host frames are read with (or without) a CRC, echoes and own frames are
  // built so. Default on.
  void set_transfer_crc(bool on);
  // Own frames as fast as the pty takes them; with frames > 0 the flood
  // ends by itself after that many.
  void set_flood(bool on, uint64_t frames = 0);
  // Flags and data length of our own frames (default 0x00, 8 bytes; at most
  // 8, or 64 with flag 0x80).
  void set_own_frame(uint8_t flags, size_t length);
  // With a seed other than 0, each own frame gets a random route, flags,
  // length and data (the identifier still counts up) and 0..max_junk random
  // bytes of any value before it; 0 goes back to set_own_frame's shape.
  void set_own_noise(uint32_t seed, size_t max_junk);
  // Own frames (beat and flood) written whole to the pty so far.
  uint64_t own_frames_sent() const;
  void set_beat_ms(int ms);          // one own frame every ms in transfer mode; 0 = off
  // One received frame (kind 3) of our own; start byte from the route code.
  void send_frame(uint8_t route, uint8_t flags, uint32_t id, const std::vector<uint8_t>& data);
  // Exact bytes, queued behind what is being sent (paced if pacing is on);
  // dropped while hung up, like every reply.
  void send_raw(const std::vector<uint8_t>& bytes);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace module_sim
