#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cli/cli_os.h"

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

namespace {
void (*g_on_stop)(cli_stop_t) = nullptr;
// Asked before the console text relay turns a console's stderr into a pipe.
bool g_stderr_console = false;
bool g_stderr_asked = false;
BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  if (g_on_stop) g_on_stop(CLI_STOP_REQUEST);
  return TRUE;
}
}  // namespace

const char* cli_port_forms_text() {
  return "Ports: a name from 'ports' (COM3) or its device path (\\\\.\\COM12).\n";
}

bool cli_stderr_is_console() { return g_stderr_asked ? g_stderr_console : _isatty(_fileno(stderr)) != 0; }

void cli_stop_requests_install(void (*on_stop)(cli_stop_t)) {
  g_on_stop = on_stop;
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

// The texts are UTF-8. The C runtime turns what it writes to a console into
// characters itself, byte by byte in the locale's code page (Wine's does so
// whatever the console's code page is): Chinese texts came out as mojibake.
// Where a stream is a console, its descriptor writes into a pipe instead,
// and a thread hands the text on to the console as UTF-16 (WriteConsoleW).
namespace {

struct relay_t {
  int fd = -1;
  int saved = -1;          // the descriptor of the console, put back at the end
  HANDLE console = nullptr;
  HANDLE read_end = nullptr;
  HANDLE thread = nullptr;
  DWORD mode = 0;
};
relay_t g_relays[2];

DWORD WINAPI relay_main(void* arg) {
  auto* r = static_cast<relay_t*>(arg);
  char buffer[4096 + 4];
  DWORD kept = 0;  // the start of a character cut at the end of the last read
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(r->read_end, buffer + kept, 4096, &got, nullptr) || got == 0) break;
    DWORD n = kept + got;
    // Up to the last whole character; a cut one waits for its rest.
    DWORD whole = n;
    for (DWORD back = 1; back <= 3 && back <= n; back++) {
      const unsigned char c = static_cast<unsigned char>(buffer[n - back]);
      if ((c & 0xC0) == 0x80) continue;
      const DWORD len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (len > back) whole = n - back;
      break;
    }
    wchar_t wide[4096 + 4];
    const int count = MultiByteToWideChar(CP_UTF8, 0, buffer, static_cast<int>(whole), wide, 4096 + 4);
    DWORD written = 0;
    if (count > 0) WriteConsoleW(r->console, wide, static_cast<DWORD>(count), &written, nullptr);
    kept = n - whole;
    std::memmove(buffer, buffer + whole, kept);
  }
  return 0;
}

void relay_start(relay_t* r, int fd) {
  HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  if (console == INVALID_HANDLE_VALUE || !GetConsoleMode(console, &mode)) return;  // a file or a pipe
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, nullptr, 0)) return;
  const int write_fd = _open_osfhandle(reinterpret_cast<intptr_t>(write_end), _O_WRONLY | _O_TEXT);
  const int saved = _dup(fd);
  if (write_fd < 0 || saved < 0 || _dup2(write_fd, fd) != 0) {
    if (write_fd >= 0) _close(write_fd); else CloseHandle(write_end);
    if (saved >= 0) _close(saved);
    CloseHandle(read_end);
    return;
  }
  _close(write_fd);
  r->fd = fd;
  r->saved = saved;
  // The handle of fd was closed by _dup2: the console is the saved copy's.
  console = reinterpret_cast<HANDLE>(_get_osfhandle(saved));
  r->console = console;
  r->read_end = read_end;
  r->mode = mode;
  // The progress bar redraws its line with escape sequences.
  SetConsoleMode(console, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  r->thread = CreateThread(nullptr, 0, relay_main, r, 0, nullptr);
  if (r->thread == nullptr) {
    _dup2(saved, fd);
    _close(saved);
    CloseHandle(read_end);
    SetConsoleMode(console, mode);
    *r = relay_t{};
  }
}

void relay_stop(relay_t* r) {
  if (r->thread == nullptr) return;
  // The console's descriptor back in place closes the pipe: the thread
  // writes what is left and ends.
  _dup2(r->saved, r->fd);
  WaitForSingleObject(r->thread, 5000);
  _close(r->saved);  // the thread wrote through its handle
  CloseHandle(r->thread);
  CloseHandle(r->read_end);
  SetConsoleMode(r->console, r->mode);
  *r = relay_t{};
}

}  // namespace

cli_console_text_t::cli_console_text_t() {
  // Whether stderr is a console is asked before it becomes a pipe.
  g_stderr_console = _isatty(_fileno(stderr)) != 0;
  g_stderr_asked = true;
  relay_start(&g_relays[0], _fileno(stdout));
  relay_start(&g_relays[1], _fileno(stderr));
}

cli_console_text_t::~cli_console_text_t() {
  std::fflush(stdout);
  std::fflush(stderr);
  relay_stop(&g_relays[0]);
  relay_stop(&g_relays[1]);
}
