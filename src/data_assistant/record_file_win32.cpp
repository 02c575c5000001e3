// Appended through one handle that lets others read, rename and delete the
// file, so it can be looked at and removed while recording goes on.
#include <windows.h>

#include "data_assistant/record_file_os.h"

struct record_os_file_t {
  HANDLE h = INVALID_HANDLE_VALUE;
};

namespace {
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
}  // namespace

record_os_file_t* record_os_open(const char* path) {
  // Append access without general write access makes each write go to the end of the file.
  // OPEN_ALWAYS keeps existing content and creates a missing file.
  HANDLE h = CreateFileA(path, FILE_APPEND_DATA, kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  return new record_os_file_t{h};
}

void record_os_close(record_os_file_t* file) {
  CloseHandle(file->h);
  delete file;
}

bool record_os_is_at(const record_os_file_t* file, const char* path) {
  BY_HANDLE_FILE_INFORMATION at_h, at_path;
  if (!GetFileInformationByHandle(file->h, &at_h) || at_h.nNumberOfLinks == 0) return false;
  // Access 0 is enough to query the file's identity, and OPEN_EXISTING keeps the check from
  // creating a file at the path.
  HANDLE p = CreateFileA(path, 0, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (p == INVALID_HANDLE_VALUE) return false;
  // The volume serial number and both halves of the file index together identify a file, so a new
  // file under the old name compares as different.
  const bool same = GetFileInformationByHandle(p, &at_path) && at_h.dwVolumeSerialNumber == at_path.dwVolumeSerialNumber &&
                    at_h.nFileIndexHigh == at_path.nFileIndexHigh && at_h.nFileIndexLow == at_path.nFileIndexLow;
  CloseHandle(p);
  return same;
}

size_t record_os_write(record_os_file_t* file, const char* bytes, size_t size) {
  // WriteFile takes a 32-bit count, so one call is capped at 1 GiB; the append loop sends what
  // remains.
  const DWORD chunk = size > 0x40000000 ? 0x40000000 : DWORD(size);
  DWORD w = 0;
  return WriteFile(file->h, bytes, chunk, &w, nullptr) ? size_t(w) : 0;
}
