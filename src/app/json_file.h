// Files of outside data: read only when they are regular files of bounded
// size, and replaced atomically (a temporary file beside the target, then a
// rename), so a crash mid-save never leaves a half-written file behind.
// Shared by the settings file and the module configuration files.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/tk_core.h"

enum file_read_status_t {
  FILE_READ_OK = 0,
  FILE_READ_MISSING,      // no such file
  FILE_READ_UNREADABLE,   // exists but cannot be opened or read (errno kept)
  FILE_READ_NOT_REGULAR,  // a folder, FIFO, device, socket...
  FILE_READ_TOO_BIG,      // more than max_size bytes
};

// Opens without blocking (a FIFO or a terminal never holds the caller up),
// checks the kind and the size on the open descriptor, then reads it whole.
file_read_status_t file_read_regular(const char* path, size_t max_size, std::string* out);
// A short English phrase for a status other than FILE_READ_OK.
std::string file_read_status_text(file_read_status_t status, size_t max_size);

// Writes data to path + ".tmp", syncs it, renames it over path. RET_OK, or
// RET_FAIL (the temporary file removed) when any step fails.
ret_t file_write_atomic(const char* path, const std::string& data);
// Test hook: when on, saves stop after the temporary file is written, just
// before the rename, and fail (as if the program died there).
void file_write_atomic_fail_before_rename(bool on);
bool file_write_atomic_failing_before_rename();

// Parses one JSON document (strict: nothing after it, no comments) whose
// objects and arrays nest at most max_depth deep. On failure *error says
// where and what ("line 3, column 5: ..."), and *out is left alone.
bool json_parse_bounded(const std::string& text, int max_depth, nlohmann::ordered_json* out,
                        std::string* error);
