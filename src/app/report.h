// Progress and failure reports: callable from any thread, they only queue
// work onto the GUI thread. The GUI installs the steps that run there
// (report_set_steps); tests install recorders.
#pragma once

#include "app/tk_core.h"
#include "device/dev_info.h"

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

// Operations of a failure report.
enum report_op_t : uint8_t { OP_CONNECT = 1, OP_WRITE = 2, OP_READ = 3 };

// Contexts are property objects (keys below), released by the step.
//   progress: "propgress_value" (u32), "text_name" (text), "flage" (u8 kind)
//   failure:  "win" (pointer), "char_log", "progress_text" (texts), "flage_state" (u8 op),
//             "family" (int family_t of the failing worker)
//   clean-up: "family" only (success path)
ret_t progress_report(uint32_t value, const char* text, uint8_t kind);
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
ret_t report_cleanup(family_t family);

struct report_steps_t {
  idle_func_t progress_step;       // ctx: progress context
  idle_func_t fail_step;           // ctx: failure context (not released: the clean-up gets it too)
  idle_func_t cleanup_step;        // ctx: failure or clean-up context (released), or nullptr
  idle_func_t buttons_ready_step;  // ctx: widget_t* window
};
void report_set_steps(const report_steps_t& steps);
// GUI half (progress_gui.cpp): installs the Qt-side steps above. Called once
// at start-up, before any worker runs.
void report_gui_install();
// The GUI steps report_gui_install installs (GUI thread).
ret_t progress_gui_step(void* ctx);
ret_t fail_gui_step(void* ctx);
ret_t cleanup_gui_step(void* ctx);
ret_t buttons_ready_gui_step(void* ctx);
// The home page's progress button (GUI thread): brings the progress window
// back; opened anew while nothing runs, it says so instead of showing 0 %.
ret_t progress_view_open();
// True from a progress report below 100 until the next one at 100.
bool progress_operation_running();
// Called when an operation has ended: by the clean-up step and by the
// progress step at 100 (an operation without a clean-up step). Unset: nothing.
void report_set_operation_end(void (*end)());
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
const char* p_v_info_path();              // "../log/p_v_info.txt"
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
