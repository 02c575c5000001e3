// Regular-file reading and atomic writes on Windows.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <filesystem>
#include <io.h>
#include <system_error>

#include "toolkit/json_file.h"

file_read_status_t file_read_regular(const char* path, size_t max_size, std::string* out) {
  if (path == nullptr || out == nullptr) return FILE_READ_UNREADABLE;
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  // Tested before ec, which a missing file may set as well.
  if (st.type() == std::filesystem::file_type::not_found) {
    errno = ENOENT;
    return FILE_READ_MISSING;
  }
  if (ec) return FILE_READ_UNREADABLE;
  // Checked before opening: a device name (COM3, NUL) is never opened here.
  if (st.type() != std::filesystem::file_type::regular) return FILE_READ_NOT_REGULAR;
  // Binary mode keeps the bytes as they are; text mode would turn CR LF into LF and stop at a
  // Ctrl-Z.
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return FILE_READ_UNREADABLE;
  std::string data;
  char buf[4096];
  // With max_size 10000, a file of 10000 bytes can arrive as 4096, 4096 and 1808 and passes; one
  // byte more is refused, and *out stays untouched.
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
  // fread gives 0 at the end and on an error alike, so the stream is asked which it was while it
  // is still open.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return FILE_READ_UNREADABLE;
  *out = std::move(data);
  return FILE_READ_OK;
}

namespace {

// errno is set last, so that copying the text cannot change it.
ret_t fail(std::string* why, const std::string& text, int err) {
  if (why != nullptr) *why = text;
  errno = err;
  return RET_FAIL;
}

// "Access is denied.\r\n" becomes "Access is denied", ready to stand inside a sentence; a code
// without a message is given by its number.
std::string win_error_text(DWORD code) {
  char buf[256];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf,
                           sizeof buf, nullptr);
  while (n > 0 && (buf[n - 1] == '\r' || buf[n - 1] == '\n' || buf[n - 1] == '.')) n--;
  return n > 0 ? std::string(buf, n) : "Windows error " + std::to_string(code);
}

// Must directly follow the call that failed, before another one replaces the last error.
ret_t fail_last(std::string* why) {
  const DWORD code = GetLastError();
  const int err = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
  return fail(why, win_error_text(code), err);
}

// Pieces of at most 1 MiB keep the length within a DWORD: 2.5 MiB takes three writes if each is
// accepted whole. A write of 0 bytes counts as a failure, or the loop might never end. Empty data
// succeeds without a write.
bool write_all(HANDLE h, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1u << 20));
    if (!WriteFile(h, data.data() + done, chunk, &n, nullptr) || n == 0) return false;
    done += n;
  }
  return true;
}

size_t last_separator(const std::string& path) { return path.find_last_of("\\/"); }

std::string dir_of(const std::string& path) {
  size_t sep = last_separator(path);
  return sep == std::string::npos ? "." : path.substr(0, sep);
}

std::string base_of(const std::string& path) {
  size_t sep = last_separator(path);
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

// CREATE_NEW refuses any name that exists, a link included.
HANDLE create_temporary(const std::string& target, std::string* tmp) {
  static std::atomic<uint64_t> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}() ^ (static_cast<uint64_t>(GetCurrentProcessId()) << 32)};
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";  // names do not differ by case here
  // 200 bytes and the 13 of the suffix stay within the 255 characters a file name may have.
  const std::string base = base_of(target).substr(0, 200);
  for (int attempt = 0; attempt < 100; attempt++) {
    uint64_t r = rng() ^ counter.fetch_add(1);
    std::string suffix;
    // Base 36, lowest digit first: r = 37 gives "bbaaaaaa".
    for (int i = 0; i < 8; i++, r /= 36) suffix += kChars[r % 36];
    *tmp = dir_of(target) + "\\" + base + ".tmp-" + suffix;
    HANDLE h = CreateFileA(tmp->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Only a taken name is worth another try; other errors go back with the last error still set
    // for fail_last.
    if (h != INVALID_HANDLE_VALUE || (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS))
      return h;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

ret_t file_write_atomic(const char* path, const std::string& data) { return file_write_atomic(path, data, nullptr); }

ret_t file_write_atomic(const char* path, const std::string& data, std::string* why, bool sync) {
  if (path == nullptr || *path == '\0') return RET_BAD_PARAMS;
  // What the path names decides, as on POSIX: the file a link leads to is
  // replaced in its own folder, a device (NUL, CON, a port) or a pipe is
  // written as it is, a folder is refused; only a file on a disk is ever
  // moved over.
  std::string target = path;
  // Access 0 asks about the path without reading or writing it, and the backup flag is what lets a
  // folder be opened at all.
  HANDLE probe = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    const DWORD type = GetFileType(probe);
    if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
      CloseHandle(probe);
      HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
      if (h == INVALID_HANDLE_VALUE) return fail_last(why);
      const bool ok = write_all(h, data);
      // Taken before CloseHandle, which may replace it.
      const DWORD code = GetLastError();
      CloseHandle(h);
      if (!ok) return fail(why, win_error_text(code), EIO);
      return RET_OK;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(probe, &info) != 0;
    if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      CloseHandle(probe);
      return fail(why, "it is a folder", EISDIR);
    }
    char real[MAX_PATH * 4];
    // On success n is the length without the NUL; when the buffer is too small it is the size
    // needed, hence the test against sizeof real. If no name comes back, target stays the path as
    // given.
    const DWORD n = GetFinalPathNameByHandleA(probe, real, sizeof real, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(probe);
    if (n > 0 && n < sizeof real) target.assign(real, n);
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    // A missing folder ends here, as ENOENT; only a missing file goes on, to be created at the
    // path itself.
    return fail_last(why);
  }

  std::string tmp;
  HANDLE h = create_temporary(target, &tmp);
  if (h == INVALID_HANDLE_VALUE) return fail_last(why);
  // With sync, the data reaches the disk before the rename, so the target's name never leads to
  // contents still unwritten.
  bool ok = write_all(h, data) && (!sync || FlushFileBuffers(h));
  const DWORD code = GetLastError();
  // CloseHandle stands first so that it runs after a failed write too. The temporary was opened
  // without sharing, so it must be closed before it can be moved or deleted.
  ok = CloseHandle(h) && ok;
  if (!ok) {
    DeleteFileA(tmp.c_str());
    return fail(why, win_error_text(code), EIO);
  }
  // Replaces the target in one step, through to the disk.
  if (!MoveFileExA(tmp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | (sync ? MOVEFILE_WRITE_THROUGH : 0))) {
    const DWORD move_code = GetLastError();
    DeleteFileA(tmp.c_str());
    return fail(why, win_error_text(move_code), EACCES);
  }
  return RET_OK;
}
