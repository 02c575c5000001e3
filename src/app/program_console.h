// The console the console flag asks for, one file per platform
// (program_console_posix.cpp, program_console_win32.cpp).
#pragma once

// Makes standard output visible: on Windows the window program has no
// console of its own, so one is opened and standard output reopened on it
// (its control events then end the program through the shutdown sequence,
// toolkit/quit_signals.h); on POSIX the terminal the program was started from
// already shows it.
void program_console_open();
