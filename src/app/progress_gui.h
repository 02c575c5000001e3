// The progress window's GUI-thread side beyond the reports of report.h:
// the failed look, and what the home page does when an operation ends.
#pragma once

#include <cstdint>

#include "app/report.h"
#include "app/tk_core.h"

// Run by the progress step at 100, after the visible page was refreshed:
// the report (its operation's family and operation) and whether it was a
// failure. Unset: nothing.
void progress_set_end_hook(void (*end)(const progress_report_t& report, bool failed));
// Run by the clean-up step once the family's threads are joined, so that
// what it starts is not joined by it. Unset: nothing.
void progress_set_after_cleanup(void (*after)());

// Name of the style flag of the bar and the texts of a failed end.
#define PROGRESS_FAILED_FLAG "failed"
