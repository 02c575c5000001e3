#include <windows.h>

#include <io.h>

#include <cstdio>

#include "cli/cli_os.h"

namespace {
void (*g_on_stop)(cli_stop_t) = nullptr;
BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  if (g_on_stop) g_on_stop(CLI_STOP_REQUEST);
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

void cli_stop_requests_install(void (*on_stop)(cli_stop_t)) {
  g_on_stop = on_stop;
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

// The texts are UTF-8; a console on its OEM code page would show the Chinese
// ones as mojibake. The console's page outlives the program: put back.
cli_console_text_t::cli_console_text_t() {
  saved = GetConsoleOutputCP();
  if (saved != 0 && saved != CP_UTF8) SetConsoleOutputCP(CP_UTF8);
}

cli_console_text_t::~cli_console_text_t() {
  // What is still buffered is shown on the page it was written for.
  std::fflush(stdout);
  std::fflush(stderr);
  if (saved != 0 && saved != CP_UTF8) SetConsoleOutputCP(saved);
}
