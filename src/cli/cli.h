// tarnwick-cli's entry.
#pragma once

#include "cli/cli_exit.h"

int cli_main(int argc, char** argv);
