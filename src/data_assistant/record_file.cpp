/*
 * Appends batches of bytes to one file that stays open between calls, leaving the system calls to
 * the record_os functions. Each append drops a handle that no longer matches the path, opens one
 * if needed, then writes.
 */
#include "data_assistant/record_file.h"

#include <new>
#include <string>

#include "toolkit/program_paths.h"
#include "data_assistant/record_file_os.h"

struct record_file_t {
  std::string path;
  record_os_file_t* os = nullptr;
  uint64_t writes = 0;

  void close() {
    if (os) record_os_close(os);
    os = nullptr;
  }
};

record_file_t* record_file_create(const char* path) {
  if (!path) return nullptr;
  auto* f = new (std::nothrow) record_file_t;
  if (f) f->path = path;
  return f;
}

void record_file_destroy(record_file_t* file) {
  if (!file) return;
  file->close();
  delete file;
}

bool record_file_append(record_file_t* file, const char* bytes, size_t size) {
  if (!file || (!bytes && size)) return false;
  // An empty batch succeeds without creating the file.
  if (size == 0) return true;
  if (file->os && !record_os_is_at(file->os, file->path.c_str())) file->close();
  if (!file->os) file->os = record_os_open(file->path.c_str());
  if (!file->os) return false;
  size_t done = 0;
  // One call may take only part of the batch, so the rest is offered again. After a failure the
  // part already written stays in the file.
  while (done < size) {
    size_t w = record_os_write(file->os, bytes + done, size - done);
    if (w == 0) return false;
    file->writes++;
    done += w;
  }
  return true;
}

uint64_t record_file_writes(const record_file_t* file) { return file ? file->writes : 0; }

std::string record_file_path() {
  place_dir_make(place_t::records);
  return place_path(place_t::records, RECORD_FILE_NAME);
}
