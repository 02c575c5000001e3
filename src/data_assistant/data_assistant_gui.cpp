/*
 * Hands the navigator two window names, each with its initialiser.
 */
#include "data_assistant/data_assistant_gui.h"

#include "toolkit/navigator.h"

void data_assistant_register() {
  navigator_register_init("data_page", data_page_init);
  navigator_register_init("serial_send", serial_send_init);
}
