// The code view as the Qt-free codecs see it: two hooks onto the home page,
// installed by the GUI layer (code_view_gui_install) or by tests.
#pragma once

#include <cstdint>

struct code_view_hooks_t {
  // Integer value of the widget `name` anywhere under "home_page";
  // false when the window or the widget is missing.
  bool (*read_value)(const char* name, int32_t* value);
  // Sets the text of "mledit" under "home_page"; non-zero when it is missing
  // or refuses the text.
  int (*set_text)(const char* text);
};

// Copies the hooks; nullptr removes them.
void code_view_set_hooks(const code_view_hooks_t* hooks);

// false (value untouched) when the widget is missing or no hooks are set.
bool code_view_read_value(const char* name, int32_t* value);
// The widget's value, 0 when it is missing or no hooks are set.
int32_t code_view_value(const char* name);
// Non-zero when "mledit" is missing or refused, or no hooks are set.
int code_view_set_text(const char* text);

// GUI layer: installs the hooks over the real home page.
void code_view_gui_install();
