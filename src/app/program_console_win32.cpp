#include <windows.h>

#include <cstdio>

#include "app/program_console.h"

void program_console_open() {
  // A program that already has one (started from a console with its output
  // redirected, or a console program) keeps its standard output as it is.
  if (!AllocConsole()) return;
  std::freopen("CONOUT$", "w+t", stdout);
}
