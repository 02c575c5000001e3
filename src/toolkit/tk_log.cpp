// Log lines at levels, through one sink.
#include "toolkit/tk_core.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

std::atomic<int> g_level{LOG_LEVEL_DEBUG};
// Off at start, so the default sink prints nothing until log_set_console(true).
std::atomic<bool> g_console{false};

void default_sink(int /*level*/, const char* text) {
  if (!g_console.load(std::memory_order_relaxed)) return;
  std::fputs(text, stdout);
  // Flushed line by line, so the text is out even if the program ends abruptly afterwards.
  std::fflush(stdout);
}

struct log_state_t {
  std::recursive_mutex lock;  // a sink may log in turn
  log_sink_t sink = default_sink;
};

// Leaked on purpose: threads released without waiting may log at exit.
log_state_t& state() {
  static log_state_t* s = new log_state_t();
  return *s;
}

// Formats into the stack buffer first and goes to the heap only for long lines. The first pass
// uses a copy because vsnprintf consumes its argument list and the second pass needs `ap` intact.
void emit(int level, const char* format, va_list ap) {
  char small[512];
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return;
  std::string big;
  const char* text = small;
  // `n` leaves out the terminator: 511 characters still fit, 512 do not.
  if (static_cast<size_t>(n) >= sizeof small) {
    big.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(big.data(), big.size(), format, ap);
    big.resize(static_cast<size_t>(n));
    text = big.c_str();
  }
  log_state_t& s = state();
  // Held while the sink runs, so once log_set_sink returns on another thread, the old sink is no
  // longer running.
  std::lock_guard<std::recursive_mutex> g(s.lock);
  s.sink(level, text);
}

}  // namespace

int log_get_log_level() { return g_level.load(std::memory_order_relaxed); }
void log_set_log_level(int level) { g_level.store(level, std::memory_order_relaxed); }

// Null brings back the default sink. The returned sink can be passed in again to restore it.
log_sink_t log_set_sink(log_sink_t sink) {
  log_state_t& s = state();
  std::lock_guard<std::recursive_mutex> g(s.lock);
  log_sink_t old = s.sink;
  s.sink = sink != nullptr ? sink : default_sink;
  return old;
}

void log_set_console(bool on) { g_console.store(on, std::memory_order_relaxed); }
bool log_get_console() { return g_console.load(std::memory_order_relaxed); }

// Expands inside a variadic function whose last named parameter is `format`. The `return` leaves
// that function before any formatting is done.
#define TK_LOG_AT(level)                  \
  do {                                    \
    if ((level) < log_get_log_level()) return; \
    va_list ap;                           \
    va_start(ap, format);                 \
    emit((level), format, ap);            \
    va_end(ap);                           \
  } while (0)

void log_debug(const char* format, ...) { TK_LOG_AT(LOG_LEVEL_DEBUG); }
void log_info(const char* format, ...) { TK_LOG_AT(LOG_LEVEL_INFO); }
void log_warn(const char* format, ...) { TK_LOG_AT(LOG_LEVEL_WARN); }
void log_error(const char* format, ...) { TK_LOG_AT(LOG_LEVEL_ERROR); }

// Skips the level threshold, so it reaches the sink whatever level is set.
void log_printf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  emit(LOG_LEVEL_PRINT, format, ap);
  va_end(ap);
}
