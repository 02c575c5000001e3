/*
 * Relies on std::_Exit, which is async-signal-safe and skips atexit handlers.
 */
#include <cstdlib>

#include "toolkit/process_end.h"

void process_end_now(int code) { std::_Exit(code); }
