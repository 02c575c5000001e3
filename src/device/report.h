// Progress and failure reports: callable from any thread, they only queue
// work onto the GUI thread. The GUI installs the steps that run there
// (report_set_steps); tests install recorders.
#pragma once

#include <optional>
#include <string>

#include "device/dev_info.h"
#include "toolkit/tk_core.h"

// Progress kinds.
enum progress_kind_t : uint8_t {
  PROGRESS_CONNECT = 0,
  PROGRESS_FAIL = 1,
  PROGRESS_WRITE = 2,
  PROGRESS_READ = 3,
  PROGRESS_MODE = 8,
};

// The progress window's status text of a kind while it runs and at 100
// (the same as while running where the kind has no end text); nullptr for
// a kind without texts.
const char* progress_status_text(uint8_t kind, bool finished);

// Operations a report belongs to (a failure report's operation is one of
// connect, write and read).
enum report_op_t : uint8_t { OP_NONE = 0, OP_CONNECT = 1, OP_WRITE = 2, OP_READ = 3, OP_MODE = 4 };

// A progress report, as the progress window and the console get it.
struct progress_report_t {
  family_t family = FAMILY_NONE;  // the operation's family (FAMILY_NONE: not said)
  uint8_t operation = OP_NONE;
  uint32_t value = 0;
  std::optional<std::string> text;  // none: the report shows nothing
  uint8_t kind = 255;               // PROGRESS_*
};

// A failure report: the end of the operation of `family` that failed.
struct fail_report_t {
  family_t family = FAMILY_NONE;
  uint8_t operation = OP_NONE;
  widget_t* win = nullptr;               // the home page (nullptr in the command-line tool)
  std::optional<std::string> log_entry;  // for the error log
  std::optional<std::string> step_text;  // shown at 100
};

// The end of a successful operation: its threads are joined.
struct report_end_t {
  family_t family = FAMILY_NONE;
  uint8_t operation = OP_NONE;
};

// A report of no operation in particular (the launchers' first steps).
ret_t progress_report(uint32_t value, const char* text, uint8_t kind);
// A report of an operation of `family`: what its end refreshes.
ret_t progress_report(family_t family, uint8_t operation, uint32_t value, const char* text, uint8_t kind);
ret_t progress_report(progress_report_t report);
// The failure path of a worker of `family`. `held` is the lock the worker
// took for its exchange (nullptr: none): it is released first, exactly once,
// so nothing the GUI thread does for this failure waits on the worker; no
// other lock is ever touched. Then queues the failure step and the clean-up
// step, which act on `family` (FAMILY_NONE: neither closes nor joins
// anything). Returns 1.
int fail_report(family_t family, tk_mutex_t* held, widget_t* win, const char* log_entry, const char* step_text,
                uint8_t operation);
// Success tail pieces, queued by workers in the order they need.
ret_t report_buttons_ready(widget_t* win);
// The clean-up step joins the threads of `family`.
ret_t report_cleanup(family_t family, uint8_t operation = OP_NONE);

// The steps that run the reports on the GUI thread (the window's, the
// console's, or a test's recorders), each with its own copy of the report.
struct report_steps_t {
  void (*progress_step)(const progress_report_t& report);
  void (*fail_step)(const fail_report_t& report);
  void (*cleanup_step)(const report_end_t& end);
  void (*buttons_ready_step)(widget_t* win);
};
void report_set_steps(const report_steps_t& steps);

// Rate indexes the evaluation board cannot exchange data at (300, 1.5M, 3M,
// 3.5M, 6M): 0, 16, 19, 20, 23.
bool eval_board_rate_unsupported(uint32_t rate_index);

// Error log and product-information file.
ret_t err_log_init();           // makes the name once per run and "../log"
// "../log/err-%d-%d-%d-%d.txt" as the full path it names from the working
// folder, normalised ("/x/log/err-2026-1-2-3.txt", "Z:\x\log\...").
std::string err_log_path();
ret_t log_dir_ensure();         // "../log" when missing
// Appends one entry in mode "a+"; RET_FAIL (and a diagnostic line) when the
// file cannot be opened.
ret_t err_log_append(const char* entry);
std::string p_v_info_path();              // "../log/p_v_info.txt" (program_paths.h)
ret_t p_v_info_append(const char* text);  // "../log/p_v_info.txt", "a+"
ret_t p_v_info_clear();                   // empties it (shutdown)
// A log entry: the worker's format filled with the arguments it needs and the
// hour, minute and second now (model name first where the format has "%s").
std::string log_entry_make(const char* format, const char* model);
// The same at a given time of day. Conversions are filled in order: "%s" with
// the model ("" when none), the integer ones with hour, minute, second.
std::string log_entry_make_at(const char* format, const char* model, int hour, int minute, int second);
// The same with any list of integers for the integer conversions, in order
// (missing ones are 0): the time of day and then, for the reply-check
// entries, the reply bytes.
std::string log_entry_fill(const char* format, const char* model, const int* numbers, size_t count);
