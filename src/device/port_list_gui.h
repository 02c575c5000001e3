// The port list's GUI half: the steps the port scanners queue onto the GUI
// thread ("combo_box_ex_serial" of "home_page", "err_display").
#pragma once

#include "toolkit/tk_core.h"

// Installs the steps below with com_discovery_set_steps.
void com_discovery_gui_install();
// The steps themselves (GUI thread), as com_discovery.h describes them.
ret_t com_gui_reset(void* ctx);
ret_t com_gui_add_item(void* ctx);
ret_t com_gui_show_error(void* ctx);
