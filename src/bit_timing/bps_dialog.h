// The CAN FD bit-timing calculators, one dialog per channel
// ("page_qrn260f_bps_canfd1", "page_qrn260f_bps_canfd2") on one
// implementation, and the warning "bps_do_error" they share. GUI thread.
#pragma once

#include "toolkit/tk_gui.h"

// Bind every widget of the channel's calculator, seed it from the stored
// timing and build both candidate lists. Without a window: the condition
// message and RET_BAD_PARAMS.
ret_t page_qrn260f_bps_canfd1_init(widget_t* win, void* unused);
ret_t page_qrn260f_bps_canfd2_init(widget_t* win, void* unused);
// Binds "canfd1_ok" (store anyway) and "canfd1_no" (go back) of the warning
// for the calculator that raised it (ctx, as the calculators pass it).
ret_t bps_do_error_init(widget_t* win, void* ctx);

// Opens the channel's (1 or 2) calculator by name, initialises it and runs
// it modally; the dialog's result, or -1 when it cannot be opened.
int32_t bps_calculator_run(int channel);
