// Files of outside data: read only when they are regular files of bounded
// size, and replaced atomically (a temporary file beside the target, then a
// rename), so a crash mid-save never leaves a half-written file behind.
// Every save of the program goes through file_write_atomic: the settings
// files, the module configuration files and the port list.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "toolkit/tk_core.h"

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

// Saves data at path, by what the path names:
// - a regular file, or nothing yet: written to a temporary file of a unique
//   name, created exclusively (never through a link) in the folder of the
//   file itself, synced, then renamed over it. A link is followed: the file
//   it leads to is replaced (keeping its permissions) and the link stays.
// - a character device or a FIFO (/dev/null, /dev/stdout, a terminal):
//   written in place, never renamed over; a FIFO nothing reads is refused.
// - a folder, a socket or a block device: refused.
// RET_OK, or RET_FAIL with errno set, *why (when given) saying why in a few
// words, and the file as it was. sync false leaves out the syncs to the
// disk (still whole or not at all for readers; a crash may lose the save):
// for files the program makes again anyway, as the port list.
ret_t file_write_atomic(const char* path, const std::string& data);
ret_t file_write_atomic(const char* path, const std::string& data, std::string* why, bool sync = true);

// Parses one JSON document (strict: nothing after it, no comments) whose
// objects and arrays nest at most max_depth deep. On failure *error says
// where and what ("line 3, column 5: ..."), and *out is left alone.
bool json_parse_bounded(const std::string& text, int max_depth, nlohmann::ordered_json* out,
                        std::string* error);
