/*
 * Turns SIGINT and SIGTERM into bytes on a pipe, so that the main loop can wait for a request to
 * quit as it does for other input; quit_signals_pipe must come first, as arming does nothing
 * without the pipe.
 */
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <initializer_list>

#include "toolkit/quit_signals.h"

namespace {

int g_signal_pipe[2] = {-1, -1};

// The handler only writes a byte; the main loop reads it and quits.
void on_quit_signal(int /*sig*/) {
  const char c = 1;
  ssize_t n = write(g_signal_pipe[1], &c, 1);
  (void)n;
}

}  // namespace

int quit_signals_pipe() {
  // Non-blocking at both ends: a full pipe cannot stall the handler, and the drain loop ends once
  // the pipe is empty.
  if (g_signal_pipe[0] < 0 && pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  return g_signal_pipe[0];
}

// The pipe carries every request here.
void quit_signals_on_request(void (*)()) {}
void quit_signals_on_session_end(void (*)()) {}

void quit_signals_arm() {
  if (g_signal_pipe[1] < 0) return;
  for (int sig : {SIGINT, SIGTERM}) {
    struct sigaction old_action {};
    if (sigaction(sig, nullptr, &old_action) == 0 && old_action.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(sig, &action, nullptr);
  }
}

void quit_signals_drain() {
  char c;
  while (g_signal_pipe[0] >= 0 && read(g_signal_pipe[0], &c, 1) > 0) {
  }
}
