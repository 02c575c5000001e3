#include "data_assistant/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <string>

struct record_file_t {
  std::string path;
  int fd = -1;
  uint64_t writes = 0;

  void close_fd() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  // The descriptor still names the file at `path` (not removed or replaced).
  bool current() const {
    struct stat at_fd, at_path;
    return fstat(fd, &at_fd) == 0 && at_fd.st_nlink > 0 && ::stat(path.c_str(), &at_path) == 0 &&
           at_fd.st_ino == at_path.st_ino && at_fd.st_dev == at_path.st_dev;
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
  file->close_fd();
  delete file;
}

bool record_file_append(record_file_t* file, const char* bytes, size_t size) {
  if (!file || (!bytes && size)) return false;
  if (size == 0) return true;
  if (file->fd >= 0 && !file->current()) file->close_fd();
  if (file->fd < 0) file->fd = ::open(file->path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (file->fd < 0) return false;
  size_t done = 0;
  while (done < size) {
    ssize_t w = ::write(file->fd, bytes + done, size - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    file->writes++;
    done += size_t(w);
  }
  return true;
}

uint64_t record_file_writes(const record_file_t* file) { return file ? file->writes : 0; }
