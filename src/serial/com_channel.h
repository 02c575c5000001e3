// Serial port channel: port names and paths, opening a port, the input
// drain, bounded writes and timed reads, and the mode commands. It speaks
// ports only: which family a port belongs to, and the texts and reports
// around opening it, are the workers' business (device/exchange_workers.h).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "serial/serial_port.h"
#include "toolkit/tk_core.h"

// ---------------------------------------------------------------- timing
// The time-outs of a port (com_timing_t, serial_port.h) are the ones its
// com_open was given; the program gives the real ones.
const com_timing_t& com_timing_base();  // the real values

// ---------------------------------------------------------------- port-path map
// Port name -> device path, under its own mutex. On Linux discovery fills it
// with every port it found; on Windows it starts with COM0..COM499.
void com_port_map_set(const char* name, const char* path);
bool com_port_map_get(const char* name, std::string* path);
void com_port_map_clear();
// Replaces the whole map at once (discovery's fill).
void com_port_map_replace(const std::vector<std::pair<std::string, std::string>>& entries);
uint32_t com_port_map_size();
// The 500 entries "COM%d" -> "\\.\COM%d" of the Windows backend.
void com_port_map_fill_com_names();

// Resolution rules. Linux: empty -> bad name; a name in the map -> its path;
// a text with '/' -> itself; otherwise "/dev/" + text.
com_resolve_t com_resolve_posix(const std::string& text, std::string* path);
// Windows: a text beginning with "C" -> the map's path; not in the map: bad
// name when strict_com_names (the QRN260F family), the text itself
// otherwise. Empty -> bad name; any other text -> itself.
com_resolve_t com_resolve_windows(const std::string& text, bool strict_com_names, std::string* path);

// ---------------------------------------------------------------- channel
// Which of the four failure points of a transfer failed. On POSIX the event
// point cannot fail; START: the transfer could not be started; WAIT: the outer
// wait (read) or the write bound expired; RESULT: it broke down after it
// started (I/O error, hang-up).
enum com_fail_t : int {
  COM_OK = 0,
  COM_FAIL_EVENT = 1,
  COM_FAIL_START = 2,
  COM_FAIL_WAIT = 3,
  COM_FAIL_RESULT = 4,
};

struct com_io_t {
  com_fail_t fail = COM_OK;
  uint32_t count = 0;  // bytes transferred (a read may end short without failing)
  int os_error = 0;
  bool ok() const { return fail == COM_OK; }
};

constexpr int COM_OPEN_ATTEMPTS = 101;
constexpr uint32_t COM_QUEUE_SIZE = 1024;
constexpr uint32_t COM_DRAIN_CHUNK = 256;

// How opening a port from its text ended.
enum com_open_status_t : int {
  COM_OPEN_OK = 0,
  COM_OPEN_BAD_NAME = 1,  // the text names no port ("串口号有误")
  COM_OPEN_FAILED = 2,    // every attempt failed ("串口打开失败")
};
struct com_open_t {
  serial_port_t* port = nullptr;  // the opener's reference (com_close)
  com_open_status_t status = COM_OPEN_FAILED;
  int os_error = 0;               // of the last attempt
  std::string path;               // the resolved device path
};
// Resolves the port text by the backend's rules and opens it exclusively,
// at most COM_OPEN_ATTEMPTS times back to back; the port keeps `timing` for
// every transfer on it. The line is not configured.
com_open_t com_open(const std::string& port_text, bool strict_com_names, const com_timing_t& timing);

// The time-outs below are the port's own (com_timing_t); the numbers are
// the real ones.
// Discards what is queued on input, 256 bytes at a time, within 5000 ms;
// only prints its failures. Returns 0, or -1 if it stopped on a failure.
int com_drain(serial_port_t* port);
// Writes all bytes, bounded by 500 ms per byte + 1000 ms.
com_io_t com_write(serial_port_t* port, const void* data, uint32_t length);
// Reads `length` bytes; ends early without failing on the interval or total
// time-out; fails on the wait (5000 ms) or at once on a hang-up.
com_io_t com_read(serial_port_t* port, void* buffer, uint32_t length);
// The time-outs com_read applies to a read of `length` bytes on a port
// with `timing`.
serial_read_timeouts_t com_read_timeouts(const com_timing_t& timing, uint32_t length);
// A read with the caller's own time-outs (the data link's 10 ms rules).
com_io_t com_read_timed(serial_port_t* port, void* buffer, uint32_t length, const serial_read_timeouts_t& t);
// Clears the line's error state and tells what is queued on input and output
// (either may be nullptr). 0, or an OS error number (EBADF once closed).
int com_clear_errors(serial_port_t* port, uint32_t* in_queued, uint32_t* out_queued);

// ---------------------------------------------------------------- sharing
// A port is shared by counted references. com_open hands out the opener's;
// every other user (a reader or writer thread, a mode command) takes its own
// with com_port_ref and gives it back with com_port_unref. The port is freed
// when the last reference goes, never while a call is inside it.
serial_port_t* com_port_ref(serial_port_t* port);  // returns port
void com_port_unref(serial_port_t* port);
uint32_t com_port_refs(serial_port_t* port);
// Closes the port for every user, at once: waits first for a mode command
// that set_work_mode still sends on it (bounded by the write bound), then
// every call blocked on the port returns as on a hang-up (COM_FAIL_RESULT,
// EIO), later calls fail at their start (COM_FAIL_START, EBADF), the device
// is given back as soon as no call is inside (it can be opened again at
// once), and the caller's reference is dropped. Called once per port, by
// whoever holds the opener's reference (the family state's slot).
void com_close(serial_port_t* port);
bool com_port_closed(serial_port_t* port);
// Closes every open port as com_close does, at once (no wait for mode
// commands), without dropping anyone's reference: the holders still
// com_close theirs. For an interrupt, from a thread that holds none of them.
// Returns how many it closed.
uint32_t com_ports_interrupt();

// ---------------------------------------------------------------- mode commands
// "config" and "transfer" with their terminating zero.
extern const uint8_t COM_CMD_CONFIG[7];    // 63 6F 6E 66 69 67 00
extern const uint8_t COM_CMD_TRANSFER[9];  // 74 72 61 6E 73 66 65 72 00
enum com_work_mode_t : uint8_t { COM_MODE_CONFIG = 0, COM_MODE_TRANSFER = 1 };
com_io_t com_send_mode(serial_port_t* port, uint8_t mode);

// Context of set_work_mode; the data link keeps one for its port.
struct work_mode_ctx_t {
  serial_port_t* port = nullptr;
  uint8_t mode = COM_MODE_CONFIG;
};
// Stores the mode and sends its command once on the thread "work_mode_entry"
// (not kept, not waited for; it holds its own reference to the port, and
// com_close waits for the command to be sent). Failures are printed only.
// A missing context does nothing.
ret_t set_work_mode(work_mode_ctx_t* ctx, uint8_t mode);
// Waits until no mode command of set_work_mode is being sent on the port,
// so that what is written next follows it on the wire. True when none is
// left within timeout_ms.
bool com_mode_commands_wait(serial_port_t* port, uint32_t timeout_ms);
