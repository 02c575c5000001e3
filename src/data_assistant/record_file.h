// The frame record file, kept open: each batch of lines goes out with one
// system call, straight to the kernel, so nothing written is lost when the
// program ends or crashes, and recording does not cap the frame rate.
#pragma once

#include <cstddef>
#include <cstdint>

#include <string>

constexpr const char* RECORD_FILE_NAME = "can_record_data.csv";
// Where the window records: RECORD_FILE_NAME in the working folder from
// bin/, in the user's state folder installed (toolkit/program_paths.h); the
// folder is made when missing.
std::string record_file_path();

struct record_file_t;

// Nothing is opened yet; the first append opens (creating) the file.
record_file_t* record_file_create(const char* path);
void record_file_destroy(record_file_t* file);
// Appends the bytes. A file that cannot be opened loses them without a
// report; a file removed or renamed since the last batch is created anew.
// Returns true when all bytes were written.
bool record_file_append(record_file_t* file, const char* bytes, size_t size);
// System calls that wrote lines, since the file object was made.
uint64_t record_file_writes(const record_file_t* file);
