#include <cstdio>
#include <cstdlib>

#include "cli/cli.h"
#include "toolkit/leak_check.h"

int main(int argc, char** argv) {
  int rc = cli_main(argc, argv);
  std::fflush(stdout);
  std::fflush(stderr);
  leak_check_before_exit();
  // Threads released without waiting may still run: no static destructors.
  std::_Exit(rc);
}
