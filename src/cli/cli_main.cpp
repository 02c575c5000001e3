#include "cli/cli.h"
#include "toolkit/process_end.h"

int main(int argc, char** argv) {
  // Threads released without waiting may still run: no static destructors.
  process_end(cli_main(argc, argv));
}
