// The requests to quit that the system sends the window program, one file
// per platform (quit_signals_posix.cpp, quit_signals_win32.cpp).
#pragma once

// The read end of a pipe that gets a byte for each request to quit (SIGINT,
// SIGTERM), made at the first call; -1 when it cannot be made or the
// platform's requests come another way (Windows: quit_signals_on_request).
int quit_signals_pipe();
// Where the requests come on a thread the system starts (Windows: the
// console's control events: Ctrl+C, Ctrl+Break, the console window closed,
// log-off, shut-down), that thread calls `request`, which must be safe to
// call from any thread. Set it before quit_signals_arm. Unused on POSIX.
void quit_signals_on_request(void (*request)());
// Sets the handlers that write to the pipe (or call the request); again on
// every call, as each handler is reset by the request it caught, so that a
// second request ends the process at once. A signal the program was
// started ignoring stays ignored.
void quit_signals_arm();
// Windows: the session ends (log-off, shut-down; WM_ENDSESSION to the
// program's windows). The system ends the process as soon as the windows
// have answered, so `end` runs at once, on the thread of the window that got
// it (the GUI thread), inside that message: it must run the shutdown
// sequence and end the process itself. Set it before quit_signals_arm,
// which watches the messages of the calling thread. Unused on POSIX.
void quit_signals_on_session_end(void (*end)());
// Empties the pipe once its reader woke.
void quit_signals_drain();
