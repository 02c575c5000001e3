// Regular-file reading and atomic writes on Windows.
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <io.h>
#include <system_error>

#include "app/json_file.h"

file_read_status_t file_read_regular(const char* path, size_t max_size, std::string* out) {
  if (path == nullptr || out == nullptr) return FILE_READ_UNREADABLE;
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (st.type() == std::filesystem::file_type::not_found) {
    errno = ENOENT;
    return FILE_READ_MISSING;
  }
  if (ec) return FILE_READ_UNREADABLE;
  // Checked before opening: a device name (COM3, NUL) is never opened here.
  if (st.type() != std::filesystem::file_type::regular) return FILE_READ_NOT_REGULAR;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return FILE_READ_UNREADABLE;
  std::string data;
  char buf[4096];
  for (;;) {
    size_t n = std::fread(buf, 1, sizeof buf, f);
    if (n == 0) break;
    // The file may grow while it is read.
    if (data.size() + n > max_size) {
      std::fclose(f);
      return FILE_READ_TOO_BIG;
    }
    data.append(buf, n);
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return FILE_READ_UNREADABLE;
  *out = std::move(data);
  return FILE_READ_OK;
}

ret_t file_write_atomic(const char* path, const std::string& data) {
  if (path == nullptr || *path == '\0') return RET_BAD_PARAMS;
  std::string tmp = std::string(path) + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (f == nullptr) return RET_FAIL;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size() && std::fflush(f) == 0 &&
            _commit(_fileno(f)) == 0;
  int err = errno;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) {
    std::remove(tmp.c_str());
    errno = err;  // callers report why
    return RET_FAIL;
  }
  if (file_write_atomic_failing_before_rename()) return RET_FAIL;  // the temporary file stays, as after a crash
  // Replaces the target in one step, through to the disk.
  if (!MoveFileExA(tmp.c_str(), path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    std::remove(tmp.c_str());
    errno = EACCES;
    return RET_FAIL;
  }
  return RET_OK;
}
