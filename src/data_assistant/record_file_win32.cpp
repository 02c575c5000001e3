// The record file kept open on Windows: appended through one handle that
// lets others read, rename and delete it; a file removed or replaced is
// opened anew at the next append.
#include <windows.h>

#include <new>
#include <string>

#include "data_assistant/record_file.h"

struct record_file_t {
  std::string path;
  HANDLE h = INVALID_HANDLE_VALUE;
  uint64_t writes = 0;

  void close_handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
  }
  // The handle still names the file at `path` (not removed or replaced).
  bool current() const {
    BY_HANDLE_FILE_INFORMATION at_h, at_path;
    if (!GetFileInformationByHandle(h, &at_h) || at_h.nNumberOfLinks == 0) return false;
    HANDLE p = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (p == INVALID_HANDLE_VALUE) return false;
    const bool same = GetFileInformationByHandle(p, &at_path) &&
                      at_h.dwVolumeSerialNumber == at_path.dwVolumeSerialNumber &&
                      at_h.nFileIndexHigh == at_path.nFileIndexHigh && at_h.nFileIndexLow == at_path.nFileIndexLow;
    CloseHandle(p);
    return same;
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
  file->close_handle();
  delete file;
}

bool record_file_append(record_file_t* file, const char* bytes, size_t size) {
  if (!file || (!bytes && size)) return false;
  if (size == 0) return true;
  if (file->h != INVALID_HANDLE_VALUE && !file->current()) file->close_handle();
  if (file->h == INVALID_HANDLE_VALUE)
    file->h = CreateFileA(file->path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                          nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file->h == INVALID_HANDLE_VALUE) return false;
  size_t done = 0;
  while (done < size) {
    DWORD chunk = size - done > 0x40000000 ? 0x40000000 : DWORD(size - done);
    DWORD w = 0;
    if (!WriteFile(file->h, bytes + done, chunk, &w, nullptr) || w == 0) return false;
    file->writes++;
    done += w;
  }
  return true;
}

uint64_t record_file_writes(const record_file_t* file) { return file ? file->writes : 0; }
