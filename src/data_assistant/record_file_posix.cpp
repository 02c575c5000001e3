/*
 * Implements the record file's calls on a POSIX descriptor opened with O_APPEND, so each write
 * lands at the file's current end.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "data_assistant/record_file_os.h"

struct record_os_file_t {
  int fd = -1;
};

record_os_file_t* record_os_open(const char* path) {
  int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  return new record_os_file_t{fd};
}

void record_os_close(record_os_file_t* file) {
  ::close(file->fd);
  delete file;
}

bool record_os_is_at(const record_os_file_t* file, const char* path) {
  struct stat at_fd, at_path;
  // A deleted file lives on behind its descriptor with no links left; a replaced one shows another
  // inode or device.
  return fstat(file->fd, &at_fd) == 0 && at_fd.st_nlink > 0 && ::stat(path, &at_path) == 0 &&
         at_fd.st_ino == at_path.st_ino && at_fd.st_dev == at_path.st_dev;
}

size_t record_os_write(record_os_file_t* file, const char* bytes, size_t size) {
  for (;;) {
    ssize_t w = ::write(file->fd, bytes, size);
    // A signal arrived before anything was written, so the same bytes are retried.
    if (w < 0 && errno == EINTR) continue;
    return w > 0 ? size_t(w) : 0;
  }
}
