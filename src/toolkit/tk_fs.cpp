// The file layer over the C library.
#include "toolkit/tk_core.h"

#include "toolkit/json_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

// Carries no state: the calls make no use of the handle, and os_fs hands out one shared instance.
struct fs_t {
  int unused;
};

struct fs_file_t {
  FILE* fp;
};

fs_t* os_fs() {
  static fs_t fs{0};
  return &fs;
}

fs_file_t* fs_open_file(fs_t* /*fs*/, const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  FILE* fp = std::fopen(path, mode);
  if (fp == nullptr) return nullptr;
  return new fs_file_t{fp};
}

int32_t fs_file_write(fs_file_t* file, const void* buffer, uint32_t size) {
  if (file == nullptr || (buffer == nullptr && size > 0)) return -1;
  size_t n = std::fwrite(buffer, 1, size, file->fp);
  // When some bytes went out before the error their count is returned, so a caller must compare
  // the result with size; -1 means none did.
  if (n < size && std::ferror(file->fp)) return n > 0 ? static_cast<int32_t>(n) : -1;
  return static_cast<int32_t>(n);
}

int32_t fs_file_read(fs_file_t* file, void* buffer, uint32_t size) {
  if (file == nullptr || (buffer == nullptr && size > 0)) return -1;
  size_t n = std::fread(buffer, 1, size, file->fp);
  // Bytes read before an error are still returned; -1 means an error with nothing read.
  if (n == 0 && std::ferror(file->fp)) return -1;
  return static_cast<int32_t>(n);
}

// A line longer than the buffer is cut to fit; the rest of it is skipped,
// so the next call starts at the next line.
int32_t fs_file_read_line(fs_file_t* file, char* buffer, uint32_t size) {
  if (file == nullptr || buffer == nullptr || size == 0) return -1;
  uint32_t len = 0;
  bool any = false;
  int c;
  while ((c = std::fgetc(file->fp)) != EOF) {
    any = true;
    if (c == '\n') break;
    // Keeps one byte for the terminator: with size 4, the line "abcdef" gives "abc" while the loop
    // reads on to the newline.
    if (len + 1 < size) buffer[len++] = static_cast<char>(c);
  }
  buffer[len] = '\0';
  // Only a call that reads no character reports the end: an empty line returns 0, and a last line
  // without a newline still counts.
  if (!any) return -1;
  if (len > 0 && buffer[len - 1] == '\r') buffer[--len] = '\0';
  return static_cast<int32_t>(len);
}

ret_t fs_file_close(fs_file_t* file) {
  if (file == nullptr) return RET_BAD_PARAMS;
  int rc = std::fclose(file->fp);
  delete file;
  // Buffered writes may fail only at this point, so the result matters after writing; the handle
  // is gone either way.
  return rc == 0 ? RET_OK : RET_FAIL;
}

bool fs_dir_exist(fs_t* /*fs*/, const char* path) {
  std::error_code ec;
  return path != nullptr && std::filesystem::is_directory(path, ec);
}

bool fs_file_exist(fs_t* /*fs*/, const char* path) {
  std::error_code ec;
  return path != nullptr && std::filesystem::is_regular_file(path, ec);
}

ret_t fs_create_dir(fs_t* fs, const char* path) {
  if (path == nullptr || *path == '\0') return RET_BAD_PARAMS;
  std::string p(path);
  // Each intermediate folder in turn, then the last one.
  for (size_t i = 1; i <= p.size(); ++i) {
    // For "a/b/c" this makes "a", "a/b" and "a/b/c"; starting at 1 avoids an empty first part for
    // an absolute path.
    if (i < p.size() && p[i] != '/') continue;
    std::string part = p.substr(0, i);
    std::error_code ec;
    std::filesystem::create_directory(part, ec);
    if (ec) return RET_FAIL;
  }
  return fs_dir_exist(fs, path) ? RET_OK : RET_FAIL;
}

ret_t fs_remove_file(fs_t* /*fs*/, const char* path) {
  if (path == nullptr) return RET_BAD_PARAMS;
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return RET_FAIL;  // files only
  // For a missing path remove returns false without setting an error, so that gives RET_FAIL too.
  return std::filesystem::remove(path, ec) && !ec ? RET_OK : RET_FAIL;
}

ret_t fs_save_file(fs_t* /*fs*/, const char* path, const void* data, uint32_t size) {
  if (path == nullptr || (data == nullptr && size > 0)) return RET_BAD_PARAMS;
  return file_write_atomic(path, std::string(static_cast<const char*>(data), size), nullptr, false);
}
