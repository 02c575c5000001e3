#include <cstdio>
#include <cstdlib>

#include "cli/cli.h"

#if defined(__SANITIZE_ADDRESS__)
#define TW_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TW_LEAK_CHECK 1
#endif
#endif
#ifdef TW_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
  int rc = cli_main(argc, argv);
  std::fflush(stdout);
  std::fflush(stderr);
#ifdef TW_LEAK_CHECK
  // _Exit skips the sanitizer's check at exit; running threads keep what
  // they use reachable, so only real leaks show.
  __lsan_do_recoverable_leak_check();
#endif
  // Threads released without waiting may still run: no static destructors.
  std::_Exit(rc);
}
