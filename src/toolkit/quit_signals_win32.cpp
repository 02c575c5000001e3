#include <windows.h>

#include <atomic>

#include "toolkit/quit_signals.h"

namespace {

std::atomic<void (*)()> g_request{nullptr};
// Cleared by the request it lets through: a second one takes the system's
// default (the process ends at once), as a second SIGINT does on POSIX.
std::atomic<bool> g_armed{false};
std::atomic<bool> g_installed{false};

// Runs on a thread the system starts for the event.
BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      break;
    default:
      return FALSE;
  }
  void (*request)() = g_request.load();
  if (request == nullptr || !g_armed.exchange(false)) return FALSE;
  request();
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
  // For the others the system ends the process as soon as this returns (and
  // after a few seconds in any case): wait here for the shutdown sequence,
  // which ends the process itself. Bounded, should the main loop be stuck.
  Sleep(20000);
  return TRUE;
}

}  // namespace

int quit_signals_pipe() { return -1; }

void quit_signals_on_request(void (*request)()) { g_request.store(request); }

void quit_signals_arm() {
  if (g_request.load() == nullptr) return;
  g_armed.store(true);
  // A program without a console gets none of these events; the handler is
  // there for the console it was started from or opened (the console flag).
  if (!g_installed.exchange(true)) SetConsoleCtrlHandler(on_console_event, TRUE);
}

void quit_signals_drain() {}
