// The command-line tool's stand-in for the window: an idle queue run by the
// main thread, a console reporter in place of the progress window's steps,
// code-view hooks that keep the text instead of showing it, and the runner
// that starts a family's worker the way the window's launchers do and waits
// for its clean-up step. The workers are the window's own.
#pragma once

#include <cstdint>
#include <string>

#include "device/exchange_workers.h"
#include "device/family.h"

struct cli_console_t {
  bool progress = true;  // progress lines on stderr
  bool bar = false;      // one redrawn bar line instead (stderr is a terminal)
};

// Installs the idle dispatcher, the report steps, the code-view hooks and
// the workers' interrupt check. Call once, before any worker runs.
void cli_console_install(const cli_console_t& console);

// Ctrl-C: the running operation ends at its next exchange with the module.
void cli_request_interrupt();
bool cli_interrupt_requested();

// The code-mode choice the code-view hooks report for every code-mode widget.
void cli_set_code_mode(int32_t mode);

struct cli_outcome_t {
  bool ok = false;
  bool interrupted = false;   // ended by cli_request_interrupt
  bool timed_out = false;     // no clean-up step within the bound
  bool port_opened = false;   // a failed connect had opened its port
  std::string fail_text;      // the failure's step text, as the progress window shows it
  std::string log_entry;      // what went into the error log
};

// Runs the steps queued for this thread, waiting at most wait_ms for the first.
void cli_pump(uint32_t wait_ms);

// Makes the family's record (or holders) when it does not exist yet.
// false when it cannot be made.
bool cli_family_ready(family_t family);

// Runs one operation of the family on its worker thread, started with
// `args` (the model and the port text): the launcher's first progress
// steps, then every step the worker queues, on this thread, until its
// clean-up step (bounded by timeout_ms).
cli_outcome_t cli_run(family_t family, family_op_t op, const worker_args_t& args, uint32_t timeout_ms);
