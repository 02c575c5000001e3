// GUI-thread half of port discovery: the steps the scanners queue.
#include "device/port_list_gui.h"

#include "serial/com_channel.h"
#include "serial/com_discovery.h"
#include "toolkit/navigator.h"
#include "toolkit/tk_gui.h"

ret_t com_gui_reset(void*) {
  widget_t* home = widget_child(window_manager(), "home_page");
  widget_t* combo = home ? widget_lookup(home, "combo_box_ex_serial", true) : nullptr;
  if (!combo) return RET_OK;
  combo_box_reset_options(combo);
  return RET_OK;
}

ret_t com_gui_add_item(void* ctx) {
  tk_object_t* item = static_cast<tk_object_t*>(ctx);
  if (!item) return RET_BAD_PARAMS;
  widget_t* win = static_cast<widget_t*>(tk_object_get_prop_pointer(item, "win"));
  widget_t* combo = win ? widget_lookup(win, "combo_box_ex_serial", true) : nullptr;
  if (combo) {
    std::string name = tk_object_get_prop_string(item, "com_name");
    uint32_t index = tk_object_get_prop_uint32(item, "com_index", 0);
    combo_box_append_option(combo, int32_t(index), name.c_str());
    // The entry's text stays the port name (a connect reads it back);
    // what the port is goes in its tooltip.
    std::string desc = tk_object_get_prop_string(item, "com_desc");
    if (!desc.empty()) combo_box_set_option_tooltip(combo, combo_box_count_options(combo) - 1, desc.c_str());
  }
  tk_object_unref(item);
  return RET_OK;
}

ret_t com_gui_show_error(void* ctx) {
  navigator_to_with_context("err_display", ctx);
  return RET_OK;
}

void com_discovery_gui_install() {
  com_discovery_steps_t s;
  s.reset = com_gui_reset;
  s.add_item = com_gui_add_item;
  s.show_error = com_gui_show_error;
  com_discovery_set_steps(s);
}
