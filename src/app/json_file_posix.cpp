// Regular-file reading and atomic writes over POSIX descriptors.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "app/json_file.h"

namespace {

// write may take fewer bytes than asked, so the loop resumes at done: if 4096 of 10000 bytes go
// out, the next call starts at offset 4096. Empty data makes no call and succeeds.
bool write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      // A signal arrived before a byte was written, so the same range is tried again.
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// A rename changes the folder, not the file, so the folder needs its own fsync to keep the new
// name after a power loss. "a.json" gives ".", "/a.json" gives "/". Failures are ignored because
// the new file is already in place.
void sync_parent_dir(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

file_read_status_t file_read_regular(const char* path, size_t max_size, std::string* out) {
  if (path == nullptr || out == nullptr) return FILE_READ_UNREADABLE;
  // O_NONBLOCK: opening a FIFO without a writer, or a serial device, must not wait.
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? FILE_READ_MISSING : FILE_READ_UNREADABLE;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return FILE_READ_UNREADABLE;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return FILE_READ_NOT_REGULAR;
  }
  // A file of exactly max_size bytes passes.
  if (static_cast<uintmax_t>(st.st_size) > max_size) {
    ::close(fd);
    return FILE_READ_TOO_BIG;
  }
  std::string data;
  char buf[4096];
  // Data gathers in a local string and reaches *out only at end of file, so a failed read leaves
  // the caller's string untouched.
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return FILE_READ_UNREADABLE;
    }
    if (n == 0) break;
    // The file may grow between the fstat and here.
    if (data.size() + static_cast<size_t>(n) > max_size) {
      ::close(fd);
      return FILE_READ_TOO_BIG;
    }
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  *out = std::move(data);
  return FILE_READ_OK;
}

ret_t file_write_atomic(const char* path, const std::string& data) {
  if (path == nullptr || *path == '\0') return RET_BAD_PARAMS;
  std::string tmp = std::string(path) + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return RET_FAIL;
  // The data must be on disk before the rename, or a crash could leave the target name on an
  // incomplete file.
  bool ok = write_all(fd, data) && ::fsync(fd) == 0;
  int err = errno;
  // close stands first so that the descriptor is released even when the write failed.
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(tmp.c_str());
    errno = err;  // callers report why
    return RET_FAIL;
  }
  if (file_write_atomic_failing_before_rename()) return RET_FAIL;  // the temporary file stays, as after a crash
  if (::rename(tmp.c_str(), path) != 0) {
    err = errno;
    ::unlink(tmp.c_str());
    errno = err;
    return RET_FAIL;
  }
  sync_parent_dir(path);
  return RET_OK;
}
