// What the command-line tool asks of the operating system, one file per
// platform (cli_os_posix.cpp, cli_os_win32.cpp).
#pragma once

#include <string>

// The help's lines on the port names this platform takes.
const char* cli_port_forms_text();

// Standard error is a console (the progress bar redraws itself there).
bool cli_stderr_is_console();
enum cli_stop_t {
  CLI_STOP_REQUEST,      // Ctrl-C, a termination request, the terminal hung up
  CLI_STOP_OUTPUT_GONE,  // the reader of standard output went away
};
// A stop request calls on_stop, on a thread or in a signal handler: on_stop
// may only set flags or end the process.
void cli_stop_requests_install(void (*on_stop)(cli_stop_t why));

// While it lives, standard output and standard error show the program's
// UTF-8 texts as they are where they are a console.
struct cli_console_text_t {
  cli_console_text_t();
  ~cli_console_text_t();
  cli_console_text_t(const cli_console_text_t&) = delete;
  cli_console_text_t& operator=(const cli_console_text_t&) = delete;
};
