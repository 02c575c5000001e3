// Win32 backend: the communications calls on an overlapped handle. Every
// transfer has its own manual-reset event and ends at one of four points,
// each reported as itself: the event cannot be made (SERIAL_EVENT), the
// call fails at once (SERIAL_START), the wait fails or expires
// (SERIAL_WAIT), the completion reports an error (SERIAL_BROKEN).
//
// A wait that expires, or that the close wakes, cancels the transfer and
// waits for the cancelled transfer to finish before the event and the
// caller's buffer go, so nothing completes into memory already released.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "serial/com_channel.h"
#include "serial/serial_port.h"

namespace {

DWORD ms_of(uint64_t us) {
  if (us == 0) return 0;
  uint64_t ms = (us + 999) / 1000;  // never shorter than asked
  return ms >= MAXDWORD ? MAXDWORD - 1 : DWORD(ms);
}

// Transfer of what arrived although the overlapped call was cancelled.
DWORD cancelled_count(HANDLE h, OVERLAPPED* ov) {
  CancelIoEx(h, ov);
  DWORD n = 0;
  // Waits for the cancelled transfer to finish (it does at once).
  (void)GetOverlappedResult(h, ov, &n, TRUE);
  return n;
}

struct win32_port_t final : serial_port_t {
  HANDLE h = INVALID_HANDLE_VALUE;
  HANDLE wake = nullptr;  // manual-reset event, set once by hang_up()
  std::string dev_path;
  std::mutex timeouts_m;  // the handle has one time-out structure for all users
  COMMTIMEOUTS timeouts{};
  bool timeouts_set = false;

  ~win32_port_t() override {
    release_device();
    if (wake) CloseHandle(wake);
  }

  void hang_up() override {
    if (wake) SetEvent(wake);
  }

  void release_device() override {
    if (h == INVALID_HANDLE_VALUE) return;
    CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }

  int set_queue_sizes(uint32_t in_bytes, uint32_t out_bytes) override {
    return SetupComm(h, in_bytes, out_bytes) ? 0 : int(GetLastError());
  }

  // The port's time-outs: read interval, read per byte + constant, write
  // per byte + constant (1000, 500, 1000, 500, 1000 ms, the real ones).
  COMMTIMEOUTS channel_timeouts() const {
    COMMTIMEOUTS to{};
    to.ReadIntervalTimeout = timing.read_interval_ms;
    to.ReadTotalTimeoutMultiplier = timing.read_per_byte_ms;
    to.ReadTotalTimeoutConstant = timing.read_constant_ms;
    to.WriteTotalTimeoutMultiplier = timing.write_per_byte_ms;
    to.WriteTotalTimeoutConstant = timing.write_constant_ms;
    return to;
  }

  // Sets the structure only when it changes: a read with other time-outs
  // (the data link's) costs one call, the usual exchange none.
  int apply_timeouts(const COMMTIMEOUTS& to) {
    std::lock_guard<std::mutex> g(timeouts_m);
    if (timeouts_set && std::memcmp(&to, &timeouts, sizeof to) == 0) return 0;
    if (!SetCommTimeouts(h, const_cast<COMMTIMEOUTS*>(&to))) return int(GetLastError());
    timeouts = to;
    timeouts_set = true;
    return 0;
  }

  int configure(const serial_line_t& line) override {
    (void)apply_timeouts(channel_timeouts());
    // Every field the line settings do not name stays 0: no flow control,
    // DTR and RTS off, no XON/XOFF, no error or event characters.
    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = line.baud;
    dcb.ByteSize = line.data_bits;
    dcb.Parity = line.parity == 1 ? ODDPARITY : line.parity == 2 ? EVENPARITY : NOPARITY;
    dcb.StopBits = line.stop_bits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    return SetCommState(h, &dcb) ? 0 : int(GetLastError());
  }

  int purge(bool input, bool output) override {
    DWORD flags = (input ? PURGE_RXCLEAR : 0) | (output ? PURGE_TXCLEAR : 0);
    if (flags == 0) return 0;
    return PurgeComm(h, flags) ? 0 : int(GetLastError());
  }

  int clear_errors(uint32_t* in_queued, uint32_t* out_queued) override {
    DWORD errors = 0;
    COMSTAT st{};
    if (!ClearCommError(h, &errors, &st)) return int(GetLastError());
    if (in_queued) *in_queued = st.cbInQue;
    if (out_queued) *out_queued = st.cbOutQue;
    return 0;
  }

  // One overlapped transfer: start, wait at most wait_ms (INFINITE: the
  // driver's time-out ends it), query the completion.
  template <typename Start>
  serial_io_t transfer(DWORD wait_ms, Start start) {
    serial_io_t io;
    if (h == INVALID_HANDLE_VALUE) {
      io.status = SERIAL_START;
      io.os_error = ERROR_INVALID_HANDLE;
      return io;
    }
    OVERLAPPED ov{};
    ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!ov.hEvent) {
      io.status = SERIAL_EVENT;
      io.os_error = int(GetLastError());
      return io;
    }
    DWORD n = 0;
    if (!start(&ov) && GetLastError() != ERROR_IO_PENDING) {
      io.status = SERIAL_START;
      io.os_error = int(GetLastError());
      CloseHandle(ov.hEvent);
      return io;
    }
    HANDLE objects[2] = {ov.hEvent, wake};
    DWORD w = WaitForMultipleObjects(wake ? 2 : 1, objects, FALSE, wait_ms);
    if (w == WAIT_OBJECT_0) {
      if (GetOverlappedResult(h, &ov, &n, FALSE)) {
        io.count = n;
      } else if (GetLastError() == ERROR_TIMEOUT) {
        // Wine completes a read that its time-out ended with this status;
        // Windows reports it as success. Either way the time-out ended it.
        io.count = n;
      } else {
        io.status = SERIAL_BROKEN;
        io.os_error = int(GetLastError());
        io.count = n;
      }
    } else if (w == WAIT_OBJECT_0 + 1) {
      // Closed by this program: as on a hang-up.
      io.count = cancelled_count(h, &ov);
      io.status = SERIAL_BROKEN;
      io.os_error = ERROR_OPERATION_ABORTED;
    } else {
      io.os_error = w == WAIT_TIMEOUT ? int(WAIT_TIMEOUT) : int(GetLastError());
      io.count = cancelled_count(h, &ov);
      io.status = SERIAL_WAIT;
    }
    CloseHandle(ov.hEvent);
    return io;
  }

  serial_io_t read(uint8_t* buffer, uint32_t want, const serial_read_timeouts_t& t) override {
    COMMTIMEOUTS to = channel_timeouts();
    to.ReadIntervalTimeout = t.interval_us ? ms_of(t.interval_us) : 0;
    if (t.per_byte_us || t.constant_us) {
      to.ReadTotalTimeoutMultiplier = ms_of(t.per_byte_us);
      to.ReadTotalTimeoutConstant = ms_of(t.constant_us);
    } else {
      to.ReadTotalTimeoutMultiplier = 0;
      // No total rule: only the outer wait bounds the read.
      to.ReadTotalTimeoutConstant = t.total_us ? ms_of(t.total_us) : 0;
    }
    if (want == 0) return serial_io_t{};
    (void)apply_timeouts(to);
    const DWORD wait_ms = t.wait_us ? ms_of(t.wait_us) : INFINITE;
    return transfer(wait_ms, [&](OVERLAPPED* ov) { return ReadFile(h, buffer, want, nullptr, ov); });
  }

  serial_io_t read_available(uint8_t* buffer, uint32_t max) override {
    uint32_t queued = 0;
    int err = clear_errors(&queued, nullptr);
    if (err) {
      serial_io_t io;
      io.status = SERIAL_START;
      io.os_error = err;
      return io;
    }
    const uint32_t want = std::min(queued, max);
    if (want == 0) return serial_io_t{};
    // The bytes are queued already: the read completes at once; the drain's
    // wait bounds it all the same.
    return transfer(timing.drain_wait_ms,
                    [&](OVERLAPPED* ov) { return ReadFile(h, buffer, want, nullptr, ov); });
  }

  serial_io_t write(const uint8_t* data, uint32_t length, uint64_t bound_us) override {
    if (length == 0) return serial_io_t{};
    // The driver's write time-out (per byte + constant) ends the write; the
    // wait allows it a second more before it counts as failed.
    const DWORD wait_ms = bound_us ? ms_of(bound_us) + 1000 : INFINITE;
    serial_io_t io = transfer(wait_ms, [&](OVERLAPPED* ov) { return WriteFile(h, data, length, nullptr, ov); });
    if (io.status == SERIAL_OK && io.count < length) {
      io.status = SERIAL_WAIT;  // the driver's write time-out expired
      io.os_error = ERROR_TIMEOUT;
    }
    return io;
  }

  const char* path() const override { return dev_path.c_str(); }
};

struct win32_backend_t final : serial_backend_t {
  const char* name() const override { return "win32"; }

  serial_port_t* open(const char* path, int* os_error) override {
    // Read and write, no sharing (exclusive), open existing, overlapped.
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (os_error) *os_error = int(GetLastError());
      return nullptr;
    }
    // Only communications devices are ports: a file of that name is not.
    DCB dcb;
    std::memset(&dcb, 0, sizeof dcb);
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb)) {
      if (os_error) *os_error = int(GetLastError());
      CloseHandle(h);
      return nullptr;
    }
    auto* port = new win32_port_t;
    port->h = h;
    // Without it a close cannot wake a blocked call; the calls stay bounded.
    port->wake = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    port->dev_path = path;
    return port;
  }

  void close(serial_port_t* port) override { delete static_cast<win32_port_t*>(port); }

  com_resolve_t resolve(const std::string& text, bool strict_com_names, std::string* path) override {
    return com_resolve_windows(text, strict_com_names, path);
  }
};

}  // namespace

serial_backend_t* serial_backend_win32() {
  static win32_backend_t* backend = [] {
    // The port-path map of Windows: COM0..COM499 -> \\.\COM0..\\.\COM499.
    if (com_port_map_size() == 0) com_port_map_fill_com_names();
    return new win32_backend_t;  // never freed: threads may outlive main
  }();
  return backend;
}

serial_backend_t* serial_backend_native() { return serial_backend_win32(); }
