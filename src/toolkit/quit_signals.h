// The requests to quit that the system sends the window program, one file
// per platform (quit_signals_posix.cpp, quit_signals_win32.cpp).
#pragma once

// The read end of a pipe that gets a byte for each request to quit (SIGINT,
// SIGTERM), made at the first call; -1 when it cannot be made or the
// platform sends no such requests (a window program on Windows gets no
// console signals: closing the window ends it).
int quit_signals_pipe();
// Sets the handlers that write to the pipe; again on every call, as each
// handler is reset by the signal it caught. A signal the program was
// started ignoring stays ignored.
void quit_signals_arm();
// Empties the pipe once its reader woke.
void quit_signals_drain();
