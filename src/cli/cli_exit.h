// tarnwick-cli's exit codes (documented in its --help).
#pragma once

enum cli_exit_t : int {
  CLI_EXIT_OK = 0,
  CLI_EXIT_DIFFERENT = 1,
  CLI_EXIT_USAGE = 2,
  CLI_EXIT_FILE = 3,
  CLI_EXIT_PORT = 4,
  CLI_EXIT_MODULE = 5,
  CLI_EXIT_INTERRUPTED = 130,
};
