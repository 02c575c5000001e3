#include <windows.h>

#include <atomic>

#include "toolkit/quit_signals.h"

namespace {

std::atomic<void (*)()> g_request{nullptr};
// Cleared by the request it lets through: a second one takes the system's
// default (the process ends at once), as a second SIGINT does on POSIX.
std::atomic<bool> g_armed{false};
std::atomic<bool> g_installed{false};
std::atomic<void (*)()> g_session_end{nullptr};
HHOOK g_message_hook = nullptr;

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

// Sees each message sent to a window of the arming thread before its window
// procedure does. Qt answers WM_ENDSESSION by quitting its loop and
// returning, after which the system ends the process: the main loop would
// never get to the shutdown sequence.
LRESULT CALLBACK on_window_message(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HC_ACTION) {
    const auto* m = reinterpret_cast<const CWPSTRUCT*>(lparam);
    void (*end)() = g_session_end.load();
    if (m->message == WM_ENDSESSION && m->wParam != 0 && end != nullptr) end();
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

}  // namespace

int quit_signals_pipe() { return -1; }

void quit_signals_on_request(void (*request)()) { g_request.store(request); }

void quit_signals_on_session_end(void (*end)()) { g_session_end.store(end); }

void quit_signals_arm() {
  if (g_request.load() == nullptr) return;
  g_armed.store(true);
  // A program without a console gets none of these events; the handler is
  // there for the console it was started from or opened (the console flag).
  if (!g_installed.exchange(true)) SetConsoleCtrlHandler(on_console_event, TRUE);
  if (g_session_end.load() != nullptr && g_message_hook == nullptr)
    g_message_hook = SetWindowsHookExW(WH_CALLWNDPROC, on_window_message, nullptr, GetCurrentThreadId());
}

void quit_signals_drain() {}
