// The progress window (GUI thread): the steps that show the reports of
// report.h, the failed look, and what the home page does when an operation
// ends.
#pragma once

#include <cstdint>

#include "device/report.h"
#include "toolkit/tk_core.h"

// Installs the Qt-side steps of report_set_steps (report.h). Called once
// at start-up, before any worker runs.
void report_gui_install();
// The GUI steps report_gui_install installs (GUI thread).
void progress_gui_step(const progress_report_t& report);
void fail_gui_step(const fail_report_t& report);
void cleanup_gui_step(const report_end_t& end);
void buttons_ready_gui_step(widget_t* win);
// The home page's progress button (GUI thread): brings the progress window
// back; opened anew while nothing runs, it says so instead of showing 0 %.
ret_t progress_view_open();
// True from a progress report below 100 until the next one at 100.
bool progress_operation_running();
// Called when an operation has ended: by the clean-up step and by the
// progress step at 100 (an operation without a clean-up step). Unset: nothing.
void report_set_operation_end(void (*end)());

// Initialiser of "progress" (navigator).
ret_t progress_init(widget_t* win, void* ctx);
// Registers progress_init with the navigator under "progress".
void progress_register();

// Run by the progress step at 100, after the visible page was refreshed:
// the report (its operation's family and operation) and whether it was a
// failure. Unset: nothing.
void progress_set_end_hook(void (*end)(const progress_report_t& report, bool failed));
// Run by the clean-up step once the family's threads are joined, so that
// what it starts is not joined by it. Unset: nothing.
void progress_set_after_cleanup(void (*after)());

// Name of the style flag of the bar and the texts of a failed end.
#define PROGRESS_FAILED_FLAG "failed"
