// Qt on Windows asks the system for its fonts: nothing to read ahead.
#include "toolkit/font_config.h"

void font_config_read_ahead() {}

void font_config_wait(uint32_t /*ms*/) {}
