/*
 * Carries the bridge's bytes over either a pseudo-terminal or a TCP socket, both kept in one
 * server object. An open call builds that object; the wait then reports a client's coming or going
 * and gathers its input, and the write sends what fits. The waits alone set and clear `client`, so
 * a failed write changes nothing and the next wait reports the loss. The master, the listener and
 * the accepted connection are non-blocking, which keeps the wait's timeout the only place to
 * linger.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "cli/cli_bridge_os.h"

struct cli_bridge_server_t {
  bool pty = false;
  int master = -1;    // pty
  std::string slave, link;
  int listener = -1;  // tcp
  // For a pty this is just the marker 0, not a descriptor: closing it would close standard input.
  int client = -1;    // tcp: the connection; pty: >= 0 while the slave is open
  std::string where, who;
};

namespace {

void nonblocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Reads errno, so call it before any clean-up such as close() or unlink(), which may overwrite the
// cause.
std::string sys_error(const std::string& what) { return what + ": " + strerror(errno); }

// Reads what is there; false when the other end is gone.
bool read_all(int fd, std::string* in) {
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      in->append(buf, size_t(n));
      // A short read ends the loop; a full buffer asks again, so 5000 waiting bytes come as 4096
      // and then 904. Anything left over makes the next poll report POLLIN again.
      if (size_t(n) < sizeof buf) return true;
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    return false;  // 0: closed; EIO: the slave's last holder closed it
  }
}

// Turns the master's hang-up state into events by comparing it with `client`: no POLLHUP while
// absent means a client came, POLLHUP while present means it went. poll reports POLLHUP unasked,
// so this works with want_read and want_write both false.
cli_bridge_event_t pty_wait(cli_bridge_server_t* s, bool want_read, bool want_write, uint32_t wait_ms, std::string* in) {
  pollfd p{s->master, short((want_read ? POLLIN : 0) | (want_write && s->client >= 0 ? POLLOUT : 0)), 0};
  // While nobody holds the slave the master says POLLHUP at once: look, then sleep.
  const bool present = s->client >= 0;
  const int n = poll(&p, 1, present ? int(wait_ms) : 0);
  const bool hung = n > 0 && (p.revents & POLLHUP) != 0;
  if (!present) {
    if (!hung) {
      s->client = 0;
      return CLI_BRIDGE_CAME;
    }
    // Capped at 20 ms, so that a new client is noticed soon even when the caller allows a longer
    // wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms < 20 ? wait_ms : 20));
    return CLI_BRIDGE_NOTHING;
  }
  // Read before the hang-up is handled: the flush below would discard the client's last bytes. The
  // result is ignored because POLLHUP decides whether it went.
  if (n > 0 && (p.revents & POLLIN) != 0) read_all(s->master, in);
  if (hung) {
    // What the client left unread or half-written is not the next one's.
    tcflush(s->master, TCIOFLUSH);
    s->client = -1;
    return CLI_BRIDGE_WENT;
  }
  return CLI_BRIDGE_NOTHING;
}

// Numeric flags keep this from doing a name lookup, which could stall the bridge. It also formats
// the listener's own address.
std::string peer_name(const sockaddr_storage& a) {
  char host[NI_MAXHOST], port[NI_MAXSERV];
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&a), sizeof a, host, sizeof host, port, sizeof port,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "?";
  return std::string(host) + ":" + port;
}

// The listener is polled even while a client is connected, so further connections are accepted and
// closed instead of waiting in the backlog.
cli_bridge_event_t tcp_wait(cli_bridge_server_t* s, bool want_read, bool want_write, uint32_t wait_ms, std::string* in) {
  pollfd p[2] = {{s->listener, POLLIN, 0}, {s->client, short((want_read ? POLLIN : 0) | (want_write ? POLLOUT : 0)), 0}};
  const int n = poll(p, s->client >= 0 ? 2 : 1, int(wait_ms));
  if (n <= 0) return CLI_BRIDGE_NOTHING;
  if ((p[0].revents & POLLIN) != 0) {
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    const int c = accept(s->listener, reinterpret_cast<sockaddr*>(&a), &len);
    if (c >= 0) {
      if (s->client >= 0) {
        // One client at a time: a second one is closed at once.
        close(c);
      } else {
        nonblocking(c);
        const int one = 1;
        setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        s->client = c;
        s->who = peer_name(a);
        return CLI_BRIDGE_CAME;
      }
    }
  }
  // POLLHUP and POLLERR arrive even when POLLIN was not asked for, so a broken connection is
  // noticed while input is held back.
  if (s->client >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
    if (!read_all(s->client, in) || (p[1].revents & POLLERR) != 0) {
      close(s->client);
      s->client = -1;
      return CLI_BRIDGE_WENT;
    }
  }
  return CLI_BRIDGE_NOTHING;
}

}  // namespace

cli_bridge_server_t* cli_bridge_pty_open(const std::string& link_path, std::string* error) {
  // lstat examines the link itself, so a dangling one left by an earlier run still counts as a
  // link and can be replaced.
  struct stat st {};
  if (lstat(link_path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    *error = link_path + ": exists and is not a link";
    return nullptr;
  }
  const int m = posix_openpt(O_RDWR | O_NOCTTY);
  if (m < 0) {
    *error = sys_error("posix_openpt");
    return nullptr;
  }
  char name[128];
  if (grantpt(m) != 0 || unlockpt(m) != 0 || ptsname_r(m, name, sizeof name) != 0) {
    *error = sys_error("pseudo-terminal");
    close(m);
    return nullptr;
  }
  // Opened once and closed: raw bytes, and from then on the master says
  // when nobody holds the slave.
  const int k = open(name, O_RDWR | O_NOCTTY);
  if (k < 0) {
    *error = sys_error(std::string("open ") + name);
    close(m);
    return nullptr;
  }
  termios t{};
  // The settings belong to the terminal and outlast this descriptor while the master is open.
  // Without raw mode the terminal would echo the bridge's output back as input and turn '\r' into
  // '\n'.
  if (tcgetattr(k, &t) == 0) {
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    tcsetattr(k, TCSANOW, &t);
  }
  close(k);
  nonblocking(m);
  // symlink() fails on an existing path, so the link is made under a temporary name and renamed
  // over the old one in one step. With pid 1234, "can0" goes through "can0.tmp1234".
  const std::string tmp = link_path + ".tmp" + std::to_string(getpid());
  unlink(tmp.c_str());
  if (symlink(name, tmp.c_str()) != 0 || rename(tmp.c_str(), link_path.c_str()) != 0) {
    *error = sys_error("link " + link_path);
    unlink(tmp.c_str());
    close(m);
    return nullptr;
  }
  auto* s = new cli_bridge_server_t;
  s->pty = true;
  s->master = m;
  s->slave = name;
  s->link = link_path;
  s->where = link_path;
  s->who = name;
  return s;
}

cli_bridge_server_t* cli_bridge_tcp_open(const std::string& host, const std::string& port, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  if (const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    *error = host + ":" + port + ": " + gai_strerror(rc);
    return nullptr;
  }
  int l = -1;
  std::string why;
  for (addrinfo* a = found; a != nullptr && l < 0; a = a->ai_next) {
    l = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (l < 0) continue;
    const int one = 1;
    // Lets a restarted bridge bind its port while connections of the previous run are still in
    // TIME_WAIT.
    setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(l, a->ai_addr, a->ai_addrlen) != 0 || listen(l, 4) != 0) {
      why = sys_error(host + ":" + port);
      close(l);
      l = -1;
    }
  }
  freeaddrinfo(found);
  if (l < 0) {
    *error = why.empty() ? host + ":" + port + ": no address" : why;
    return nullptr;
  }
  nonblocking(l);
  // Asks for the bound address because port 0 leaves the choice to the system; `where` then shows
  // the real number.
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
  auto* s = new cli_bridge_server_t;
  s->listener = l;
  s->where = peer_name(a);
  return s;
}

std::string cli_bridge_where(const cli_bridge_server_t* s) { return s->where; }

void cli_bridge_close(cli_bridge_server_t* s) {
  if (s == nullptr) return;
  if (s->pty) {
    // Only our own link: the path may have been taken since.
    char target[256];
    // readlink adds no terminator, hence the explicit length. A cut-off target cannot match:
    // `slave` came from a 128-byte buffer, shorter than this one.
    const ssize_t n = readlink(s->link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, size_t(n)) == s->slave) unlink(s->link.c_str());
    close(s->master);
  } else {
    if (s->client >= 0) close(s->client);
    close(s->listener);
  }
  delete s;
}

cli_bridge_event_t cli_bridge_wait(cli_bridge_server_t* s, bool want_read, bool want_write, uint32_t wait_ms,
                                   std::string* in, std::string* who) {
  const cli_bridge_event_t e =
      s->pty ? pty_wait(s, want_read, want_write, wait_ms, in) : tcp_wait(s, want_read, want_write, wait_ms, in);
  // Read after the wait, since accepting a client sets it; it outlives the connection, so a
  // departure can be named too.
  if (e != CLI_BRIDGE_NOTHING) *who = s->who;
  return e;
}

// May write only part of the data; the caller keeps the rest. 0 means no room now. MSG_NOSIGNAL
// turns a closed peer into an error instead of a SIGPIPE that would end the process.
long cli_bridge_write(cli_bridge_server_t* s, const char* data, size_t size) {
  if (s->client < 0) return -1;
  const ssize_t n = s->pty ? write(s->master, data, size) : send(s->client, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n >= 0) return long(n);
  if (errno == EAGAIN || errno == EINTR) return 0;
  return -1;
}
