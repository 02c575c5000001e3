// What the operation workers of every family share: a run holds the
// family's lock for its whole exchange with the module, each transfer fails
// at one of four points with the family's own texts, every failure ends in
// fail_report, every success in the same tail. The families differ only in
// their steps and their tables of texts.
#pragma once

#include <cstdint>
#include <string>

#include "device/checks.h"
#include "device/dev_info.h"
#include "device/family.h"
#include "device/report.h"
#include "serial/com_channel.h"
#include "toolkit/tk_core.h"

// Every operation worker runs at this priority and asks for this stack (the
// adapter raises it to its minimum).
constexpr uint32_t WORKER_PRIORITY = 4;
constexpr uint32_t WORKER_STACK_SIZE = 4096;

// What an operation is started with: the home page (nullptr in the
// command-line tool), the model and the port text as they were when it was
// launched, and the time-outs of the port a connect opens and of the pauses
// after "config" (the real ones unless the starter lowers them). The
// worker's copy is the only source of them: the GUI thread may select
// another model or port meanwhile.
struct worker_args_t {
  widget_t* win = nullptr;
  std::string model;
  std::string port_text;
  com_timing_t timing;
};

// Starts a worker thread at the workers' priority and stack size with its
// own copy of `args`, which its entry takes with worker_args_take; nullptr
// when it cannot be created or started. The caller keeps (and later joins) it.
tk_thread_t* worker_thread_start(worker_entry_t entry, const char* name, const worker_args_t& args);
// An entry's first step: its arguments, taken over from the thread's
// argument (empty ones for nullptr).
worker_args_t worker_args_take(void* arg);

// A worker entry's result: 0 on success, the family's failure code otherwise.
inline void* worker_result(intptr_t code) { return reinterpret_cast<void*>(code); }

// One failure: the log format (filled with the model name where it has "%s",
// then hour, minute and second) and the step text shown at 100.
struct fail_text_t {
  const char* log;
  const char* step;
};

// The failures of one transfer, by the point where it broke.
struct xfer_texts_t {
  fail_text_t event;
  fail_text_t start;
  fail_text_t wait;
  fail_text_t result;
  const fail_text_t& at(com_fail_t point) const;
};

// A progress step of a worker's table; value 0 means no step.
struct progress_step_t {
  uint32_t value;
  const char* text;
};

// A reply that fails its check: the log format, filled after the time of day
// with the first `bytes` bytes of the reply, and the step text. A step of
// nullptr means the verdict is no failure.
struct reply_fail_t {
  const char* log;
  uint32_t bytes;
  const char* step;
};

// One request and its reply, as a table: progress before the send and
// before the receive, the failure texts of both transfers, then the reply's
// check. The check gives one verdict; a wrong check byte is reported after
// `checking`, a wrong header or status after `checking_header` (when it has
// a value), each with its own texts.
struct exchange_t {
  progress_step_t sending;
  xfer_texts_t send;
  progress_step_t receiving;
  uint32_t reply_size;      // bytes read into the cleared buffer
  uint32_t reply_expected;  // bytes of the reply itself (see receive_reply)
  xfer_texts_t receive;
  frame_check_t (*check)(const uint8_t* reply);
  progress_step_t checking;
  reply_fail_t bad_check;
  progress_step_t checking_header;
  reply_fail_t bad_header;
};

// Interrupting runs (the command-line tool's Ctrl-C). Once the installed
// check says so, the next send or receive of every run fails with
// WORKER_INTERRUPTED instead of starting its transfer, so an operation ends
// between two exchanges, never in the middle of a frame. Nothing is
// installed in the window. nullptr removes the check.
void worker_set_interrupt_check(bool (*interrupted)());
extern const fail_text_t WORKER_INTERRUPTED;

struct time_of_day_t {
  int hour;
  int minute;
  int second;
};
time_of_day_t worker_time_now();

// One run of an operation worker of one family. It takes the family's lock
// with hold() and gives it back exactly once: through fail_report on a
// failure, through succeed() on success, or, if a path returns without
// either, when the run ends. Its inputs are the operation's arguments.
class worker_run {
 public:
  // operation: the failure report's code (OP_*); kind: the progress kind of
  // the operation's own steps and of its success tail.
  worker_run(family_t family, const worker_args_t& args, uint8_t operation, uint8_t kind);
  ~worker_run();
  worker_run(const worker_run&) = delete;
  worker_run& operator=(const worker_run&) = delete;

  void hold();
  bool holding() const { return holding_; }
  widget_t* win() const { return win_; }
  family_t family() const { return family_; }
  // The family's live state (record fields, holders).
  family_state_t state() const { return family_state(family_); }
  // The inputs the operation was started with.
  const std::string& model() const { return model_; }
  const std::string& port_text() const { return port_text_; }

  ret_t progress(uint32_t value, const char* text) const;

  // Ends the run with a failure: the log entry made from text.log (with the
  // run's model), or a ready-made entry. Return 1 (fail_report's result).
  int fail(const fail_text_t& text);
  int fail_entry(const std::string& entry, const char* step);

  // The connect's steps of its family's open profile before the port:
  // "../log" when missing and, where the family has it, the
  // product-information header "<model>:\n".
  ret_t prepare_open();
  // The connect's com_open: closes a port still stored, opens the port named
  // by the run's port text with the run's time-outs, stores it in the
  // family's state with port_open set, reports the family's progress steps,
  // sets the line up, then clears the error state or drains, as the family's
  // profile says. nullptr after a reported failure: the worker returns at
  // once. Call with the lock held.
  serial_port_t* com_open();
  // The QRN260F connect's "config" step after com_open: the write with its
  // failure texts and log entries, then five pauses of the run's
  // mode_pause_ms (200 ms at the real time-outs) with progress 20..24
  // "转换为配置模式....." (kind 2). 0, or 1 after the failure report.
  int config_mode(serial_port_t* port);

  // Discards the input queued so far, clears the line's error state, then
  // writes all bytes. 0, or 1 after the failure was reported with the texts
  // of the point that broke.
  int send(serial_port_t* port, const void* data, uint32_t length, const xfer_texts_t& texts);
  // Clears the buffer, then reads `length` bytes. A read that ends early on
  // the port's time-outs is no failure here: the missing bytes stay zero and
  // fail the caller's check. 0, or 1 after the failure was reported.
  int receive(serial_port_t* port, void* buffer, uint32_t length, const xfer_texts_t& texts);
  // The same with the time-outs of a `length`-byte read, but ending as soon
  // as the `expected` bytes of the reply itself are in: a reply read with
  // room for a byte that must not come would otherwise always wait out the
  // interval time-out for it. Bytes already queued behind the reply, up to
  // `length`, are taken too, so a reply that runs over still fails its check.
  int receive_reply(serial_port_t* port, uint8_t* buffer, uint32_t expected, uint32_t length,
                    const xfer_texts_t& texts);

  // Reports a table's step (nothing for value 0).
  void progress(const progress_step_t& step) const;

  // send, receive and check of one exchange into `reply` (at least
  // x.reply_size bytes). The check's verdict when it is no failure (FRAME_OK,
  // or a verdict the table lets pass), or -1 after the failure was reported.
  int exchange(serial_port_t* port, const uint8_t* request, uint32_t size, uint8_t* reply, const exchange_t& x);

  // A log entry whose integer conversions take the time of day now and then
  // the first `count` bytes, in order ("%s" takes the run's model).
  std::string entry_with_bytes(const char* format, const uint8_t* bytes, size_t count) const;

  // Gives the lock back and queues the success tail: tail_value with
  // "按键初始化.....", the buttons-ready step, 100 with `text`, and the
  // clean-up unless the operation leaves its thread to the next launch.
  void succeed(uint32_t tail_value, const char* text, bool cleanup = true);

 private:
  void release();

  family_t family_;
  widget_t* win_;
  uint8_t operation_;
  uint8_t kind_;
  tk_mutex_t* lock_;
  std::string model_;
  std::string port_text_;
  com_timing_t timing_;
  bool holding_ = false;
};
