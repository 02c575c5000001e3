// The data assistant's windows: the data page and the serial send dialog.
#pragma once

#include "app/tk_gui.h"

// Registers the initialisers of "data_page" and "serial_send" with the navigator.
void data_assistant_register();

// The data page: starts the data link and binds the form and the table.
ret_t data_page_init(widget_t* win, void* ctx);
// The serial send dialog of the QRN260F family.
ret_t serial_send_init(widget_t* win, void* ctx);
