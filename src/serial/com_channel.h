// Serial port channel: port names and paths, opening a family's port, the
// input drain, bounded writes and timed reads, and the mode commands.
// No Qt; results reach the GUI only through progress_report / fail_report.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/tk_core.h"
#include "device/dev_info.h"
#include "serial/serial_port.h"

// ---------------------------------------------------------------- timing
// Every time-out of the channel, in one place. Tests lower them with the
// scale; the real values apply at scale 1.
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
const com_timing_t& com_timing_base();  // the real values
void com_timing_set_scale(double scale);  // 1.0 = real values
double com_timing_scale();
// A base value in microseconds at the current scale.
uint64_t com_timing_us(uint32_t base_ms);

// ---------------------------------------------------------------- port text
// The home page's "combo_box_ex_serial" text, set by the GUI whenever it
// changes; com_open reads it from the worker thread. Guarded by a mutex.
void com_selected_port_set(const char* text);
std::string com_selected_port_get();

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
// name for the QRN260F family, the text itself for the others. Empty -> bad
// name; any other text -> itself.
com_resolve_t com_resolve_windows(family_t family, const std::string& text, std::string* path);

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

// Opens the family's port from the selected port text and configures it.
// Runs in the family's connect worker with the family's lock held. Stores the
// handle in the family's record (g_dev_qrn260f / g_dev_qrn120e com_handle, or
// g_qrn151e), sets port_open, reports the family's progress steps, then
// clears the error state (QRN260F) or drains (the others). On failure it
// reports through fail_report (which releases the lock) and returns nullptr:
// the worker must return at once.
serial_port_t* com_open(family_t family, widget_t* win);
// The steps of the family's open profile that come before the family's lock
// (QRN151E: right after it): "../log" when missing and, for QRN120E, the
// product-information header "<model>:\n".
ret_t com_open_prepare(family_t family);

// Discards what is queued on input, 256 bytes at a time; only prints its
// failures. Returns 0, or -1 if it stopped on a failure.
int com_drain(serial_port_t* port);
// Writes all bytes, bounded by 500 ms per byte + 1000 ms.
com_io_t com_write(serial_port_t* port, const void* data, uint32_t length);
// Reads `length` bytes; ends early without failing on the interval or total
// time-out; fails on the wait (5000 ms) or at once on a hang-up.
com_io_t com_read(serial_port_t* port, void* buffer, uint32_t length);
// A read with the caller's own time-outs (the data link's 10 ms rules).
com_io_t com_read_timed(serial_port_t* port, void* buffer, uint32_t length, const serial_read_timeouts_t& t);
// Waits first for a mode command that set_work_mode still sends on the port
// (bounded by the write bound).
void com_close(serial_port_t* port);

// ---------------------------------------------------------------- mode commands
// "config" and "transfer" with their terminating zero.
extern const uint8_t COM_CMD_CONFIG[7];    // 63 6F 6E 66 69 67 00
extern const uint8_t COM_CMD_TRANSFER[9];  // 74 72 61 6E 73 66 65 72 00
enum com_work_mode_t : uint8_t { COM_MODE_CONFIG = 0, COM_MODE_TRANSFER = 1 };
com_io_t com_send_mode(serial_port_t* port, uint8_t mode);

// The QRN260F connect's "config" step after com_open: the write with its
// failure texts and log entries, then five pauses of 200 ms with progress
// 20..24 "转换为配置模式....." (kind 2). Returns 0, or 1 after fail_report.
int com_config_connect(serial_port_t* port, widget_t* win);

// Context of set_work_mode; the data link keeps one for its port.
struct work_mode_ctx_t {
  serial_port_t* port = nullptr;
  uint8_t mode = COM_MODE_CONFIG;
};
// Stores the mode and sends its command once on the thread "work_mode_entry"
// (not kept, not waited for; com_close of the port waits for it). Failures
// are printed only. A missing context
// does nothing.
ret_t set_work_mode(work_mode_ctx_t* ctx, uint8_t mode);
