#include <windows.h>

#include <io.h>

#include "cli/cli_os.h"

namespace {
void (*g_on_stop)() = nullptr;
BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  if (g_on_stop) g_on_stop();
  return TRUE;
}
}  // namespace

std::string cli_program_folder() {
  char exe[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, exe, sizeof exe);
  if (n == 0 || n >= sizeof exe) return "";
  std::string p(exe, n);
  size_t sep = p.find_last_of("\\/");
  return sep == std::string::npos ? "" : p.substr(0, sep);
}

bool cli_stderr_is_console() { return _isatty(_fileno(stderr)) != 0; }

void cli_stop_requests_install(void (*on_stop)()) {
  g_on_stop = on_stop;
  SetConsoleCtrlHandler(on_console_event, TRUE);
}
