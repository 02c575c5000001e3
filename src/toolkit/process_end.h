// The end of a program that releases threads without waiting for them: no
// static destructors, no exit handlers, nothing of the runtime's clean-up,
// one file per platform (process_end_posix.cpp, process_end_win32.cpp).
#pragma once

// Flushes standard output and error, runs the leak check of a sanitized
// build, and ends the process with `code`.
[[noreturn]] void process_end(int code);
// Ends the process with `code` at once, flushing nothing; safe in a signal
// handler and on any thread.
[[noreturn]] void process_end_now(int code);
