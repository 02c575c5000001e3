#include "toolkit/quit_signals.h"

int quit_signals_pipe() { return -1; }

void quit_signals_arm() {}

void quit_signals_drain() {}
