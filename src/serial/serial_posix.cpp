// POSIX termios backend. The descriptor stays non-blocking; every wait is a
// bounded poll, and a hang-up (EIO, POLLHUP, POLLERR, POLLNVAL, end of file)
// ends the transfer in progress at once. Each port also polls an eventfd that
// the close signals: a reader or writer blocked in a wait wakes at once and
// ends as on a hang-up.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "serial/com_channel.h"
#include "serial/serial_port.h"

namespace {

uint64_t now_us() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

speed_t baud_code(uint32_t baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B9600;
  }
}

enum wait_t { WAIT_READY, WAIT_TIMEOUT, WAIT_HANGUP, WAIT_ERROR };

// Waits up to timeout_us (UINT64_MAX: none) for `events` on fd, or for
// wake_fd (the close) to become readable, which counts as a hang-up.
wait_t wait_fd(int fd, int wake_fd, short events, uint64_t timeout_us, int* err) {
  pollfd p[2] = {{fd, events, 0}, {wake_fd, POLLIN, 0}};
  const nfds_t count = wake_fd >= 0 ? 2 : 1;
  timespec ts;
  timespec* tsp = nullptr;
  if (timeout_us != UINT64_MAX) {
    ts.tv_sec = time_t(timeout_us / 1000000u);
    ts.tv_nsec = long(timeout_us % 1000000u) * 1000;
    tsp = &ts;
  }
  for (;;) {
    int r = ppoll(p, count, tsp, nullptr);
    if (r < 0) {
      if (errno == EINTR) continue;
      *err = errno;
      return WAIT_ERROR;
    }
    if (r == 0) return WAIT_TIMEOUT;
    // Closed by this program: nothing more is read or written, whatever is queued.
    if (count == 2 && p[1].revents != 0) {
      *err = EIO;
      return WAIT_HANGUP;
    }
    // Readable data goes first even when the other end has gone: the caller
    // reads it and meets the hang-up on the next read.
    if (p[0].revents & events) return WAIT_READY;
    if (p[0].revents & POLLNVAL) {
      *err = EBADF;
      return WAIT_ERROR;
    }
    *err = EIO;
    return WAIT_HANGUP;
  }
}

struct posix_port_t final : serial_port_t {
  int fd = -1;
  int wake_fd = -1;  // eventfd, signalled once by hang_up()
  std::string dev_path;

  ~posix_port_t() override {
    release_device();
    if (wake_fd >= 0) ::close(wake_fd);
  }

  void hang_up() override {
    if (wake_fd < 0) return;
    uint64_t one = 1;
    ssize_t n = ::write(wake_fd, &one, sizeof one);
    (void)n;
  }

  void release_device() override {
    if (fd < 0) return;
    (void)ioctl(fd, TIOCNXCL);
    ::close(fd);
    fd = -1;
  }

  int set_queue_sizes(uint32_t, uint32_t) override { return 0; }

  int configure(const serial_line_t& line) override {
    termios tio;
    if (tcgetattr(fd, &tio) != 0) return errno;
    cfmakeraw(&tio);
    tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | ISTRIP);
    tio.c_iflag |= IGNBRK;
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS | HUPCL);
    tio.c_cflag |= CLOCAL | CREAD;
    switch (line.data_bits) {
      case 5: tio.c_cflag |= CS5; break;
      case 6: tio.c_cflag |= CS6; break;
      case 7: tio.c_cflag |= CS7; break;
      default: tio.c_cflag |= CS8; break;
    }
    if (line.parity == 1) tio.c_cflag |= PARENB | PARODD;
    if (line.parity == 2) tio.c_cflag |= PARENB;
    if (line.stop_bits == 2) tio.c_cflag |= CSTOPB;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, baud_code(line.baud));
    cfsetospeed(&tio, baud_code(line.baud));
    int rc = tcsetattr(fd, TCSANOW, &tio) == 0 ? 0 : errno;
    // DTR and RTS off; a pseudo-terminal has no modem lines, which is fine.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)ioctl(fd, TIOCMBIC, &lines);
    return rc;
  }

  int purge(bool input, bool output) override {
    int which = input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH;
    if (!input && !output) return 0;
    return tcflush(fd, which) == 0 ? 0 : errno;
  }

  int clear_errors(uint32_t* in_queued, uint32_t* out_queued) override {
    int in = 0, out = 0;
    if (ioctl(fd, FIONREAD, &in) != 0) return errno;
    if (ioctl(fd, TIOCOUTQ, &out) != 0) out = 0;
    if (in_queued) *in_queued = uint32_t(in < 0 ? 0 : in);
    if (out_queued) *out_queued = uint32_t(out < 0 ? 0 : out);
    return 0;
  }

  serial_io_t read(uint8_t* buffer, uint32_t want, const serial_read_timeouts_t& t) override {
    serial_io_t io;
    if (fd < 0) {
      io.status = SERIAL_START;
      io.os_error = EBADF;
      return io;
    }
    const uint64_t start = now_us();
    const uint64_t total_end = t.total_us ? start + t.total_us : UINT64_MAX;
    const uint64_t wait_end = t.wait_us ? start + t.wait_us : UINT64_MAX;
    uint64_t last_byte = 0;
    bool first_call = true;
    while (io.count < want) {
      uint64_t now = now_us();
      uint64_t end = total_end;
      if (io.count > 0 && t.interval_us) end = std::min(end, last_byte + t.interval_us);
      // A time-out that ends the read wins over the outer wait at the same instant.
      bool wait_first = wait_end < end;
      end = std::min(end, wait_end);
      if (end != UINT64_MAX && now >= end) {
        if (wait_first) io.status = SERIAL_WAIT;
        return io;
      }
      int err = 0;
      wait_t w = wait_fd(fd, wake_fd, POLLIN, end == UINT64_MAX ? UINT64_MAX : end - now, &err);
      if (w == WAIT_TIMEOUT) continue;  // the deadline check above decides
      if (w != WAIT_READY) {
        io.status = first_call && w == WAIT_ERROR ? SERIAL_START : SERIAL_BROKEN;
        io.os_error = err;
        return io;
      }
      ssize_t r = ::read(fd, buffer + io.count, want - io.count);
      if (r > 0) {
        io.count += uint32_t(r);
        last_byte = now_us();
        first_call = false;
        continue;
      }
      if (r < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // r == 0 on a terminal that has hung up; EIO on a pty whose master closed.
      int e = r < 0 ? errno : EIO;
      io.status = first_call && e != EIO ? SERIAL_START : SERIAL_BROKEN;
      io.os_error = e;
      return io;
    }
    return io;
  }

  serial_io_t read_available(uint8_t* buffer, uint32_t max) override {
    serial_io_t io;
    for (;;) {
      ssize_t r = ::read(fd, buffer, max);
      if (r >= 0) {
        io.count = uint32_t(r);
        if (r == 0) {
          // Zero bytes although input was reported: the line hung up.
          io.status = SERIAL_BROKEN;
          io.os_error = EIO;
        }
        return io;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return io;
      io.status = errno == EIO ? SERIAL_BROKEN : SERIAL_START;
      io.os_error = errno;
      return io;
    }
  }

  serial_io_t write(const uint8_t* data, uint32_t length, uint64_t bound_us) override {
    serial_io_t io;
    if (fd < 0) {
      io.status = SERIAL_START;
      io.os_error = EBADF;
      return io;
    }
    const uint64_t end = bound_us ? now_us() + bound_us : UINT64_MAX;
    bool first_call = true;
    while (io.count < length) {
      ssize_t r = ::write(fd, data + io.count, length - io.count);
      if (r > 0) {
        io.count += uint32_t(r);
        first_call = false;
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && errno != EAGAIN) {
        io.status = first_call ? SERIAL_START : SERIAL_BROKEN;
        io.os_error = errno;
        return io;
      }
      first_call = false;
      uint64_t now = now_us();
      if (now >= end) {
        io.status = SERIAL_WAIT;
        return io;
      }
      int err = 0;
      wait_t w = wait_fd(fd, wake_fd, POLLOUT, end == UINT64_MAX ? UINT64_MAX : end - now, &err);
      if (w == WAIT_HANGUP || w == WAIT_ERROR) {
        io.status = SERIAL_BROKEN;
        io.os_error = err;
        return io;
      }
    }
    return io;
  }

  const char* path() const override { return dev_path.c_str(); }
};

struct posix_backend_t final : serial_backend_t {
  const char* name() const override { return "posix"; }

  serial_port_t* open(const char* path, int* os_error) override {
    int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (os_error) *os_error = errno;
      return nullptr;
    }
    // Only terminals are ports; TIOCEXCL keeps other processes out (root
    // excepted), the lock also keeps out a second open by a privileged or
    // the same program.
    int err = 0;
    if (!isatty(fd)) {
      err = ENOTTY;
    } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      err = errno == EWOULDBLOCK ? EBUSY : errno;
    } else {
      (void)ioctl(fd, TIOCEXCL);
    }
    if (err) {
      ::close(fd);
      if (os_error) *os_error = err;
      return nullptr;
    }
    auto* port = new posix_port_t;
    port->fd = fd;
    // Without it a close cannot wake a blocked call; the calls stay bounded.
    port->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    port->dev_path = path;
    return port;
  }

  void close(serial_port_t* port) override { delete static_cast<posix_port_t*>(port); }

  com_resolve_t resolve(const std::string& text, bool, std::string* path) override {
    return com_resolve_posix(text, path);
  }
};

}  // namespace

serial_backend_t* serial_backend_posix() {
  static posix_backend_t* backend = new posix_backend_t;  // never freed: threads may outlive main
  return backend;
}

serial_backend_t* serial_backend_native() { return serial_backend_posix(); }
