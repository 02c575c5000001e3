// The open record file's system calls, one file per platform
// (record_file_posix.cpp, record_file_win32.cpp).
#pragma once

#include <cstddef>

struct record_os_file_t;

// Opens for appending, creating it; nullptr when it cannot.
record_os_file_t* record_os_open(const char* path);
void record_os_close(record_os_file_t* file);
// The open file is still the one at path (not removed or replaced).
bool record_os_is_at(const record_os_file_t* file, const char* path);
// One write; the bytes written, 0 on failure.
size_t record_os_write(record_os_file_t* file, const char* bytes, size_t size);
