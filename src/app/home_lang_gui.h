// The home page's language list ("combo_box_lang": 中文, English, each in
// its own language): it shows the language of this run, and a choice is
// stored (lang_choice_path()) for the next start, which it says.
#pragma once

#include "toolkit/tk_gui.h"

void home_lang_bind(widget_t* home);
