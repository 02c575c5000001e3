// The local time of the C library, thread-safe on POSIX.
#include <ctime>

#include "toolkit/tk_core.h"

bool tk_localtime(long long seconds, struct tm* out) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  return localtime_r(&t, out) != nullptr;
}
