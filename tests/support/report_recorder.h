// Recorders of the progress, failure, buttons-ready and clean-up steps, in
// place of the GUI's: what a worker reported, in the order the idle queue
// runs it. Shared by every Qt-free test of the workers and the serial layer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/dev_info.h"
#include "serial/com_channel.h"
#include "toolkit/tk_core.h"

namespace tw_test {

struct report_step_t {
  std::string what;    // "progress", "fail", "buttons", "cleanup"
  uint32_t value = 0;  // progress value
  std::string text;    // progress text, or the failure's step text
  int kind = -1;       // progress kind, or the failure's operation
  std::string log;     // failure log entry
  int family = -1;     // the family of the operation they belong to
  int operation = -1;  // and the operation (OP_*)
  void* win = nullptr; // failure and buttons-ready: the window
};

// Installs the recorders as the report steps and forgets what they saw.
void report_recorder_install();
// Runs what is queued (idle_manual_pump), then returns every step so far.
std::vector<report_step_t> report_steps();
// The steps of one kind ("progress", "fail", ...), after the same pump.
std::vector<report_step_t> report_steps(const std::string& what);
void report_steps_clear();

// The values of the progress steps, in order.
std::vector<uint32_t> progress_values(const std::vector<report_step_t>& steps);
// The first step of that kind, or nullptr.
const report_step_t* find_step(const std::vector<report_step_t>& steps, const std::string& what);

// The port text the workers started by worker_start (and the serial
// fixture's opens) are given, as the port list gives the launchers theirs.
void worker_port_set(const char* text);
std::string worker_port();

// Starts a worker on its named thread at the workers' priority, with `home`
// as its window, the current model, worker_port() and `timing` as its
// arguments, after forgetting the steps recorded so far.
tk_thread_t* worker_start(worker_entry_t entry, const char* name, widget_t* home, const com_timing_t& timing);
// Waits (bounded) for the worker, runs what it queued as the GUI thread
// would, and checks that `lock` (its family's) is free again, as it must be
// on every path. The steps it reported.
std::vector<report_step_t> worker_finish(tk_thread_t* t, tk_mutex_t* lock, int bound_ms = 10000);

// A log entry "<before>[h-m-s]<after>" with any time of day.
void expect_entry(const std::string& entry, const std::string& before, const std::string& after);

}  // namespace tw_test
