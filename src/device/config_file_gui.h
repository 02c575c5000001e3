// The home page's configuration file buttons. GUI thread.
#pragma once

#include "toolkit/tk_gui.h"

// "button_save_config" and "button_open_config": their clicks, and their
// enabled flag following "button_default".
void home_config_file_bind(widget_t* home);
