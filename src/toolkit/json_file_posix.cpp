// Regular-file reading and atomic writes over POSIX descriptors.
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include "toolkit/json_file.h"

namespace {

// Bounded so that a FIFO whose reader stopped reading, or a terminal held by
// a stopped job, cannot hold a save up for ever.
constexpr int kStallMs = 5000;

bool write_all(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      pollfd p{fd, POLLOUT, 0};
      int r = ::poll(&p, 1, kStallMs);
      if (r < 0 && errno == EINTR) continue;
      if (r == 0) errno = ETIMEDOUT;
      if (r <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        if (r > 0) errno = EPIPE;
        return false;
      }
      continue;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string dir_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

std::string base_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void sync_dir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

ret_t fail(std::string* why, const std::string& text, int err) {
  if (why != nullptr) *why = text;
  errno = err;
  return RET_FAIL;
}

ret_t fail_errno(std::string* why) {
  const int err = errno;
  return fail(why, std::strerror(err), err);
}

// The file a chain of links ends at when that file does not exist yet: a
// save through a dangling link creates what the link names.
bool dangling_target(const std::string& path, std::string* out) {
  std::string p = path;
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0) {
      if (errno != ENOENT) return false;
      *out = p;
      return true;
    }
    if (!S_ISLNK(st.st_mode)) {
      *out = p;
      return true;
    }
    std::string to(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
    ssize_t n = ::readlink(p.c_str(), to.data(), to.size());
    if (n < 0) return false;
    to.resize(static_cast<size_t>(n));
    p = !to.empty() && to[0] == '/' ? to : dir_of(p) + "/" + to;
  }
  errno = ELOOP;
  return false;
}

// A name of its own, made by this call and no other: O_EXCL refuses any name
// that exists, a link above all, so nothing is written through one.
int create_temporary(const std::string& target, std::string* tmp) {
  static std::atomic<uint64_t> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}() ^ (static_cast<uint64_t>(::getpid()) << 32)};
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Room for the suffix within a folder entry's 255 bytes.
  std::string base = base_of(target).substr(0, 200);
  for (int attempt = 0; attempt < 100; attempt++) {
    uint64_t r = rng() ^ counter.fetch_add(1);
    std::string suffix;
    for (int i = 0; i < 8; i++, r /= 62) suffix += kChars[r % 62];
    *tmp = dir_of(target) + "/" + base + ".tmp-" + suffix;
    int fd = ::open(tmp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

ret_t write_in_place(const char* path, const std::string& data, std::string* why) {
  // O_NONBLOCK: a FIFO nobody reads fails at once instead of waiting for a reader.
  int fd = ::open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENXIO) return fail(why, "it is a FIFO that nothing reads from", ENXIO);
    return fail_errno(why);
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
    ::close(fd);
    return fail(why, "it changed while it was saved", EAGAIN);
  }
  bool ok = write_all(fd, data);
  int err = errno;
  ok = ::close(fd) == 0 && ok;
  if (!ok) return fail(why, std::strerror(err), err);
  return RET_OK;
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
  if (static_cast<uintmax_t>(st.st_size) > max_size) {
    ::close(fd);
    return FILE_READ_TOO_BIG;
  }
  std::string data;
  char buf[4096];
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

ret_t file_write_atomic(const char* path, const std::string& data) { return file_write_atomic(path, data, nullptr); }

ret_t file_write_atomic(const char* path, const std::string& data, std::string* why, bool sync) {
  if (path == nullptr || *path == '\0') return RET_BAD_PARAMS;
  // What the path names decides how it is written: the file a link leads to
  // is replaced in its own folder, a device or a FIFO is written as it is,
  // and nothing but a regular file is ever renamed over.
  std::string target;
  struct stat old;
  bool replacing = false;
  if (::stat(path, &old) == 0) {
    if (S_ISDIR(old.st_mode)) return fail(why, "it is a folder", EISDIR);
    if (S_ISCHR(old.st_mode) || S_ISFIFO(old.st_mode)) return write_in_place(path, data, why);
    if (S_ISSOCK(old.st_mode)) return fail(why, "it is a socket", ENXIO);
    if (!S_ISREG(old.st_mode)) return fail(why, "it is neither a regular file, a character device nor a FIFO", ENXIO);
    char* real = ::realpath(path, nullptr);
    if (real == nullptr) return fail_errno(why);
    target = real;
    std::free(real);
    replacing = true;
  } else if (errno == ENOENT) {
    if (!dangling_target(path, &target)) return fail_errno(why);
  } else {
    return fail_errno(why);
  }

  std::string tmp;
  int fd = create_temporary(target, &tmp);
  if (fd < 0) return fail_errno(why);
  // The file keeps its permissions and, where we may, its owner.
  if (replacing) {
    ::fchmod(fd, old.st_mode & 07777);
    if (::geteuid() == 0) {
      int r = ::fchown(fd, old.st_uid, old.st_gid);
      (void)r;
    }
  }
  bool ok = write_all(fd, data) && (!sync || ::fsync(fd) == 0);
  int err = errno;
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    ::unlink(tmp.c_str());
    return fail(why, std::strerror(err), err);
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    err = errno;
    ::unlink(tmp.c_str());
    return fail(why, std::strerror(err), err);
  }
  if (sync) sync_dir(dir_of(target));
  return RET_OK;
}
