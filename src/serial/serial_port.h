// Serial backend interface. Everything above the serial layer works with
// serial_port_t handles through com_channel.h and never learns which backend
// (POSIX termios or Win32) is behind them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>


// Line settings. Every family uses the defaults (9600 8N2, raw, no flow
// control, DTR and RTS off).
struct serial_line_t {
  uint32_t baud = 9600;
  uint8_t data_bits = 8;
  uint8_t parity = 0;     // 0 none, 1 odd, 2 even
  uint8_t stop_bits = 2;  // 1 or 2
};

// How one transfer ended.
enum serial_status_t : int {
  SERIAL_OK = 0,       // all requested bytes, or a time-out that ends a read early without error
  SERIAL_WAIT = 1,     // the outer wait (read) or the write bound expired
  SERIAL_START = 2,    // the transfer could not be started (bad handle, error on the first call)
  SERIAL_BROKEN = 3,   // it failed after it started: I/O error or hang-up
  SERIAL_EVENT = 4,    // the completion event could not be made (Win32 only)
};

struct serial_io_t {
  serial_status_t status = SERIAL_OK;
  uint32_t count = 0;  // bytes transferred, also on failure
  int os_error = 0;    // errno (or GetLastError) of the failure, 0 if none
};

// Read time-outs, emulating the Windows rules: the read ends when `want`
// bytes arrived, when interval_us passed between two bytes after the first
// (0: no interval rule), or when total_us passed since the start (0: no total
// rule). wait_us bounds the whole call (0: no outer bound); its expiry is a
// SERIAL_WAIT failure. At least one of total_us and wait_us must be set.
// per_byte_us and constant_us say how total_us was made (per_byte_us x
// want + constant_us), for a backend whose driver takes the time-out in
// that form (Win32); 0 and 0: total_us as it stands.
struct serial_read_timeouts_t {
  uint64_t interval_us = 0;
  uint64_t total_us = 0;
  uint64_t wait_us = 0;
  uint64_t per_byte_us = 0;
  uint64_t constant_us = 0;
};

// Every time-out of the channel, in one place. A port holds the ones it
// was opened with (com_open); the defaults are the real values.
struct com_timing_t {
  uint32_t read_interval_ms = 1000;   // between two bytes, after the first
  uint32_t read_per_byte_ms = 500;    // total read time-out: per byte ...
  uint32_t read_constant_ms = 1000;   // ... plus this
  uint32_t read_wait_ms = 5000;       // outer wait of a read; expiry = wait failure
  uint32_t write_per_byte_ms = 500;   // write bound: per byte ...
  uint32_t write_constant_ms = 1000;  // ... plus this
  uint32_t drain_wait_ms = 5000;      // bound of one whole drain
  uint32_t mode_pause_ms = 200;       // each of the five pauses after "config"
};

struct serial_backend_t;

// The open-port handle. Several users may share it (com_port_ref): one
// thread reading, one writing and one sending a mode command at the same
// time is allowed. Its lifetime is managed by com_channel.h: com_close
// makes every blocked call return at once and gives the device back,
// the object itself is freed when its last reference goes.
struct serial_port_t {
  virtual ~serial_port_t() = default;
  // Driver queue sizes; a no-op where the platform has none to set.
  virtual int set_queue_sizes(uint32_t in_bytes, uint32_t out_bytes) = 0;
  virtual int configure(const serial_line_t& line) = 0;
  virtual int purge(bool input, bool output) = 0;
  // Clears pending error state; reports the bytes waiting on input (and
  // output, where known). Returns 0 or an OS error number.
  virtual int clear_errors(uint32_t* in_queued, uint32_t* out_queued) = 0;
  virtual serial_io_t read(uint8_t* buffer, uint32_t want, const serial_read_timeouts_t& t) = 0;
  // Reads what is queued now, up to `max`, without waiting.
  virtual serial_io_t read_available(uint8_t* buffer, uint32_t max) = 0;
  // Hands all bytes to the driver within bound_us (0: no bound).
  virtual serial_io_t write(const uint8_t* data, uint32_t length, uint64_t bound_us) = 0;
  virtual const char* path() const = 0;
  // Makes every call blocked on the port return now, as on a hang-up, and
  // every later wait end at once. Called once, by the close; a backend
  // whose calls never block needs none.
  virtual void hang_up() {}
  // Gives the device back (descriptor, exclusive use). Called once no call
  // is inside the port any more, so none can meet a reused descriptor.
  virtual void release_device() {}

  // The time-outs of every transfer on the port: com_open sets the ones it
  // was given before anyone shares the port, and nothing changes them later.
  com_timing_t timing;

  // Shared ownership; com_channel.cpp alone touches these.
  struct share_t {
    std::atomic<uint32_t> refs{1};
    serial_backend_t* backend = nullptr;  // frees the port; nullptr: the installed one
    std::mutex m;
    std::condition_variable idle;
    uint32_t calls = 0;          // calls inside the port now
    uint32_t mode_commands = 0;  // set_work_mode commands not sent yet
    bool closed = false;  // com_close has run: no call enters any more
  } share;
};

enum com_resolve_t : int { COM_RESOLVE_OK = 0, COM_RESOLVE_BAD_NAME = 1 };

struct serial_backend_t {
  virtual ~serial_backend_t() = default;
  virtual const char* name() const = 0;
  // One open attempt, exclusive. nullptr and *os_error on failure.
  virtual serial_port_t* open(const char* path, int* os_error) = 0;
  virtual void close(serial_port_t* port) = 0;
  // Port text (as shown in the port list) to device path, by this
  // platform's rules; strict_com_names matters on Windows only (see
  // com_resolve_windows).
  virtual com_resolve_t resolve(const std::string& text, bool strict_com_names, std::string* path) = 0;
};

// The platform's backend: POSIX termios, or the Win32 communications calls.
// Only the one of the platform built is defined.
serial_backend_t* serial_backend_posix();
serial_backend_t* serial_backend_win32();
serial_backend_t* serial_backend_native();  // the one of this platform
// The backend com_open uses. Tests may install a wrapper; nullptr restores
// the platform's. Install before any port is opened.
serial_backend_t* serial_backend();
void serial_backend_install(serial_backend_t* backend);
