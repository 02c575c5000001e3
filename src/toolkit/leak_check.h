// The leak check of an ASan build, for programs that end with _Exit (their
// released workers may still run), which skips the sanitizer's own check at
// exit. Threads still running keep what they use reachable from their
// stacks, so only real leaks show; of those, leaks with every frame in a
// system library are left out (leak_report.h). Nothing in other builds.
#pragma once

#include "toolkit/leak_report.h"

// True when leaks of ours were reported.
inline bool leak_check_before_exit() { return leak_check_run(); }
