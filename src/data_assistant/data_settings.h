// The data page's settings file: one text per key, restored when the page
// opens and saved at every change. Standard library only.
#pragma once

#include <cstddef>

#include "toolkit/tk_core.h"

#include <string>

// The window's settings file ("./setting.json" from bin/, the user's
// settings folder installed: toolkit/program_paths.h), its folder made when
// missing, as the file is about to be read or written.
std::string data_settings_path();

struct data_setting_t {
  const char* key;
  const char* value;
};
// The members a new settings file gets.
constexpr size_t DATA_SETTINGS_DEFAULT_COUNT = 8;
extern const data_setting_t DATA_SETTINGS_DEFAULTS[DATA_SETTINGS_DEFAULT_COUNT];

// The settings as an object of texts (release with tk_object_unref); never
// nullptr but when out of memory.
// - A missing file is created with the defaults.
// - A file that is not a settings file (malformed, cut short) is moved aside
//   to "<path>.corrupt", so that nothing the user had is lost, and a new
//   one with the defaults takes its place.
// - A path that is not a plain file (a folder, ...) is left alone.
// Whatever could not be written, the defaults are given in memory.
tk_object_t* data_settings_load(const char* path);

// Sets one key in the file and writes it back atomically; every other member
// stays as it was, also one the settings do not hold (an object, an array).
// A file that cannot be loaded is left alone (RET_FAIL); a missing one is
// not created.
ret_t data_settings_save(const char* path, const char* key, const char* text);
