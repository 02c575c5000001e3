// What the command-line tool asks of the operating system, one file per
// platform (cli_os_posix.cpp, cli_os_win32.cpp).
#pragma once

#include <string>

// The folder of the running program, "" if unknown.
std::string cli_program_folder();
// Standard error is a console (the progress bar redraws itself there).
bool cli_stderr_is_console();
// Ctrl-C (and a termination request) calls on_stop, on a thread or in a
// signal handler: on_stop may only set flags or end the process.
void cli_stop_requests_install(void (*on_stop)());
