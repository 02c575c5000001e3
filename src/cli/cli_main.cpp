#include <cstdio>
#include <cstdlib>

#include "app/leak_check.h"
#include "cli/cli.h"

int main(int argc, char** argv) {
  int rc = cli_main(argc, argv);
  std::fflush(stdout);
  std::fflush(stderr);
  leak_check_before_exit();
  // Threads released without waiting may still run: no static destructors.
  std::_Exit(rc);
}
