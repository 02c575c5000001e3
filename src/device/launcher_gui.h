// The four operation buttons of the home page: connect, read and write start
// the current family's worker on its own thread and return at once; the mode
// switch sends "transfer" to a connected QRN260F-family module and closes the
// ports of every family. Click handlers, GUI thread, ctx = the home page.
#pragma once

#include "app/tk_gui.h"
#include "device/dev_info.h"
#include "device/family.h"
#include "device/launch.h"

ret_t launcher_connect(void* ctx, event_t* e);
ret_t launcher_write(void* ctx, event_t* e);
ret_t launcher_read(void* ctx, event_t* e);
ret_t launcher_mode_switch(void* ctx, event_t* e);

