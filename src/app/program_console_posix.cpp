/*
 * Opens nothing: standard output stays wherever it was connected at start.
 */
#include "app/program_console.h"

void program_console_open() {}
