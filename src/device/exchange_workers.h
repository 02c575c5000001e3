// What the operation workers of every family share: a run holds the
// family's lock for its whole exchange with the module, each transfer fails
// at one of four points with the family's own texts, every failure ends in
// fail_report, every success in the same tail. The families differ only in
// their steps and their tables of texts.
#pragma once

#include <cstdint>
#include <string>

#include "app/report.h"
#include "app/tk_core.h"
#include "device/dev_info.h"
#include "serial/com_channel.h"

// Every operation worker runs at this priority and asks for this stack (the
// adapter raises it to its minimum).
constexpr uint32_t WORKER_PRIORITY = 4;
constexpr uint32_t WORKER_STACK_SIZE = 4096;

// Creates a worker thread, names it, starts it with `arg`; nullptr when it
// cannot be created or started. The caller keeps (and later joins) it.
tk_thread_t* worker_thread_start(worker_entry_t entry, const char* name, void* arg);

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

// The current model text, copied: the GUI thread may change it meanwhile.
std::string worker_model();

struct time_of_day_t {
  int hour;
  int minute;
  int second;
};
time_of_day_t worker_time_now();

// One run of an operation worker. It takes the lock with hold() and gives
// it back exactly once: through fail_report on a failure, through succeed()
// on success, or, if a path returns without either, when the run ends.
class worker_run {
 public:
  // operation: the failure report's code (OP_*); kind: the progress kind of
  // the operation's own steps and of its success tail.
  worker_run(widget_t* win, uint8_t operation, uint8_t kind, tk_mutex_t* lock);
  ~worker_run();
  worker_run(const worker_run&) = delete;
  worker_run& operator=(const worker_run&) = delete;

  void hold();
  bool holding() const { return holding_; }
  widget_t* win() const { return win_; }

  ret_t progress(uint32_t value, const char* text) const;

  // Ends the run with a failure: the log entry made from text.log, or a
  // ready-made entry. Return 1 (fail_report's result).
  int fail(const fail_text_t& text);
  int fail_entry(const std::string& entry, const char* step);
  // Someone else (the serial layer's open and mode steps) reported the
  // failure with fail_report on this run's behalf.
  void reported();

  // Clears the line's error state, then writes all bytes. 0, or 1 after the
  // failure was reported with the texts of the point that broke.
  int send(serial_port_t* port, const void* data, uint32_t length, const xfer_texts_t& texts);
  // Clears the buffer, then reads `length` bytes. A read that ends early on
  // the port's time-outs is no failure here: the missing bytes stay zero and
  // fail the caller's check. 0, or 1 after the failure was reported.
  int receive(serial_port_t* port, void* buffer, uint32_t length, const xfer_texts_t& texts);

  // Gives the lock back and queues the success tail: tail_value with
  // "按键初始化.....", the buttons-ready step, 100 with `text`, the clean-up.
  void succeed(uint32_t tail_value, const char* text);

 private:
  void release();

  widget_t* win_;
  uint8_t operation_;
  uint8_t kind_;
  tk_mutex_t* lock_;
  bool holding_ = false;
};
