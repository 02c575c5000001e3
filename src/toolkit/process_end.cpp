/*
 * Flushes stdio itself, because process_end_now would drop buffered text.
 */
#include "toolkit/process_end.h"

#include <cstdio>

#include "toolkit/leak_check.h"

void process_end(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  leak_check_before_exit();
  process_end_now(code);
}
