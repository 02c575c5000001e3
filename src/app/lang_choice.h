// The window's stored language choice: its own small file beside
// "./setting.json" (the home page's language list writes it), so the data
// page's settings file stays as it is.
#pragma once

#include <string>

#include "toolkit/lang.h"
#include "toolkit/tk_core.h"

// "language.json" where the program keeps its settings (bin/ in the build
// tree, the user's settings folder when installed).
std::string lang_choice_path();

// The language stored at path ({"language": "zh"} or "en"); false when the
// file is missing, unreadable or says something else.
bool lang_choice_load(const char* path, ui_lang_t* out);
// Replaces the file atomically; RET_OK or RET_FAIL (why in *error).
ret_t lang_choice_save(const char* path, ui_lang_t lang, std::string* error);

// The language of a start: `option` (the --lang value) when given, else the
// stored choice, else the environment's locale. False (and *error) for an
// option that is neither "zh" nor "en".
bool lang_at_start(const char* option, const char* stored_path, ui_lang_t* out, std::string* error);
