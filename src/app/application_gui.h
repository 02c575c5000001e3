// Start-up and shutdown of the program on Qt: the command line, the toolkit,
// the home page, the main loop and the ordered release of what the other
// parts created.
#pragma once

#include "app/cmdline.h"
#include "serial/com_channel.h"
#include "toolkit/tk_gui.h"

// What the window's start-up is given besides its command line: the
// time-outs of every operation it starts (those of the port a connect opens
// and of the pauses after "config"). The program's main gives the real ones.
struct app_options_t {
  com_timing_t timing;
};

// Installs the GUI steps and window initialisers, then opens "home_page".
ret_t application_init(const app_options_t& options);
// Releases the QRN151E workers and the port scanner without waiting, joins
// the QRN260F workers and empties "../log/p_v_info.txt". Returns 0.
ret_t application_exit();

// Start-up up to the home page (toolkit, log level, build line, locale,
// application_init). qt_argc / qt_argv go to Qt unchanged.
ret_t application_start(const start_params_t& params, const app_options_t& options, int* qt_argc, char** qt_argv);

// Ctrl+C in the terminal and a TERM from the desktop session end the main
// loop as closing the window does, so the shutdown sequence still runs. A
// second such signal ends the process at once. Signals ignored at start
// (a program started in the background) stay ignored. A further call arms
// the handlers again.
void application_quit_on_signals();

// The whole run: split the command line, start, run the main loop, shut
// down. Returns the exit code.
int application_main(int argc, char** argv, const app_options_t& options);

// Ends the process without static destructors or Qt teardown: worker threads
// released without waiting may still be running and must not see the objects
// they use destroyed under them. Flushes standard output first.
[[noreturn]] void application_end_process(int code);
