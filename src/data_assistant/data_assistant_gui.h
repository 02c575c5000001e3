// The data assistant's windows: the data page and the serial send dialog.
#pragma once

#include <vector>

#include "toolkit/tk_gui.h"

// A handler bound by widget name; widgets missing from the layout are skipped.
struct da_binding_t {
  const char* name;
  uint32_t event;
  event_func_t fn;
};
template <size_t N>
void da_bind(widget_t* win, const da_binding_t (&bindings)[N], void* ctx) {
  for (const da_binding_t& b : bindings)
    if (widget_t* w = widget_lookup(win, b.name, true)) widget_on(w, b.event, b.fn, ctx);
}

// Registers the initialisers of "data_page" and "serial_send" with the navigator.
void data_assistant_register();

// Both windows are opened for one family (ctx: family_context), whose port
// they use.
// The data page: starts the data link and binds the form and the table.
ret_t data_page_init(widget_t* win, void* ctx);
// The serial send dialog.
ret_t serial_send_init(widget_t* win, void* ctx);

// The rate chart inside a placeholder widget ("view_rate_chart"): frames per
// second received and sent, oldest first, drawn at once (made on the first
// call). rate_chart_get gives what it shows; false before the first set.
void rate_chart_set(widget_t* holder, const std::vector<uint32_t>& rx, const std::vector<uint32_t>& tx);
bool rate_chart_get(widget_t* holder, std::vector<uint32_t>* rx, std::vector<uint32_t>* tx);
