// Windows: the TCP listener on Winsock. A pseudo-terminal bridge is
// Linux-only: --slcan says so.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "cli/cli_bridge_os.h"

// SOCKET is unsigned, so absence is tested against INVALID_SOCKET, never with "< 0". `who` keeps
// the last client's name after its socket is closed, for the departure event.
struct cli_bridge_server_t {
  SOCKET listener = INVALID_SOCKET;
  SOCKET client = INVALID_SOCKET;
  std::string where, who;
};

namespace {

// Call it before closesocket(), which may replace the error code.
std::string wsa_error(const std::string& what) { return what + ": Winsock error " + std::to_string(WSAGetLastError()); }

void nonblocking(SOCKET s) {
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
}

std::string peer_name(const sockaddr_storage& a) {
  char host[NI_MAXHOST], port[NI_MAXSERV];
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&a), sizeof a, host, sizeof host, port, sizeof port,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "?";
  return std::string(host) + ":" + port;
}

// Winsock calls fail until WSAStartup has succeeded. The static initializer runs it once, at the
// first open, and later calls get the remembered result, a failure included.
bool started() {
  static const bool ok = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ok;
}

}  // namespace

cli_bridge_server_t* cli_bridge_pty_open(const std::string&, std::string* error) {
  *error = "the pseudo-terminal bridge (--slcan PATH) is Linux-only; use --slcan-tcp on Windows";
  return nullptr;
}

cli_bridge_server_t* cli_bridge_tcp_open(const std::string& host, const std::string& port, std::string* error) {
  if (!started()) {
    *error = wsa_error("WSAStartup");
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  // Winsock's getaddrinfo also sets the code WSAGetLastError returns, so wsa_error fits here.
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) {
    *error = wsa_error(host + ":" + port);
    return nullptr;
  }
  SOCKET l = INVALID_SOCKET;
  std::string why;
  // Stops at the first address that both binds and listens. `why` keeps the last bind or listen
  // failure; if no socket could be created at all it stays empty and the message says "no
  // address".
  for (addrinfo* a = found; a != nullptr && l == INVALID_SOCKET; a = a->ai_next) {
    l = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (l == INVALID_SOCKET) continue;
    // No SO_REUSEADDR: on Windows it lets another program take the port too.
    if (bind(l, a->ai_addr, int(a->ai_addrlen)) != 0 || listen(l, 4) != 0) {
      why = wsa_error(host + ":" + port);
      closesocket(l);
      l = INVALID_SOCKET;
    }
  }
  freeaddrinfo(found);
  if (l == INVALID_SOCKET) {
    *error = why.empty() ? host + ":" + port + ": no address" : why;
    return nullptr;
  }
  nonblocking(l);
  sockaddr_storage a{};
  int len = sizeof a;
  // With port 0 the system picked the port, so the bound address is read back for `where`.
  getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
  auto* s = new cli_bridge_server_t;
  s->listener = l;
  s->where = peer_name(a);
  return s;
}

std::string cli_bridge_where(const cli_bridge_server_t* s) { return s->where; }

void cli_bridge_close(cli_bridge_server_t* s) {
  if (s == nullptr) return;
  if (s->client != INVALID_SOCKET) closesocket(s->client);
  closesocket(s->listener);
  delete s;
}

// Reports at most one event a call, a new client before anything from the current one. The sets
// are rebuilt each time because select overwrites them with its results.
cli_bridge_event_t cli_bridge_wait(cli_bridge_server_t* s, bool want_read, bool want_write, uint32_t wait_ms,
                                   std::string* in, std::string* who) {
  fd_set readable, writable, failed;
  FD_ZERO(&readable);
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(s->listener, &readable);
  const bool present = s->client != INVALID_SOCKET;
  if (present) {
    // Without want_read a closed client is still seen: its close makes it readable.
    FD_SET(s->client, &readable);
    // The writable set is not looked at afterwards; it only ends the wait early once the client
    // has room.
    if (want_write) FD_SET(s->client, &writable);
    FD_SET(s->client, &failed);
  }
  // Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us.
  timeval tv{long(wait_ms / 1000), long(wait_ms % 1000) * 1000};
  if (select(0, &readable, &writable, &failed, &tv) <= 0) return CLI_BRIDGE_NOTHING;
  if (FD_ISSET(s->listener, &readable)) {
    sockaddr_storage a{};
    int len = sizeof a;
    const SOCKET c = accept(s->listener, reinterpret_cast<sockaddr*>(&a), &len);
    if (c != INVALID_SOCKET) {
      if (present) {
        closesocket(c);  // one client at a time
      } else {
        nonblocking(c);
        const BOOL one = TRUE;
        setsockopt(c, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
        s->client = c;
        s->who = peer_name(a);
        *who = s->who;
        return CLI_BRIDGE_CAME;
      }
    }
  }
  if (!present || !(FD_ISSET(s->client, &readable) || FD_ISSET(s->client, &failed))) return CLI_BRIDGE_NOTHING;
  if (!want_read && !FD_ISSET(s->client, &failed)) {
    // Only a look whether it closed: bytes stay queued for later.
    char c;
    // A peek of 0 means the client closed, and an error other than WSAEWOULDBLOCK means it is
    // lost; both fall through to the close below.
    const int n = recv(s->client, &c, 1, MSG_PEEK);
    if (n > 0 || (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK)) return CLI_BRIDGE_NOTHING;
  } else {
    char buf[4096];
    // Reads until the socket is empty, which relies on it being non-blocking. Bytes received ahead
    // of a close are already in *in when the departure is reported.
    for (;;) {
      const int n = recv(s->client, buf, sizeof buf, 0);
      if (n > 0) {
        in->append(buf, size_t(n));
        continue;
      }
      if (n < 0 && WSAGetLastError() == WSAEWOULDBLOCK && !FD_ISSET(s->client, &failed)) return CLI_BRIDGE_NOTHING;
      break;
    }
  }
  closesocket(s->client);
  s->client = INVALID_SOCKET;
  *who = s->who;
  return CLI_BRIDGE_WENT;
}

// Sends at most 1 MiB a call, so the size fits Winsock's int; the count returned tells the caller
// what remains. On -1 the socket stays open here, and the wait closes it and reports the
// departure.
long cli_bridge_write(cli_bridge_server_t* s, const char* data, size_t size) {
  if (s->client == INVALID_SOCKET) return -1;
  const int n = send(s->client, data, int(size > 1 << 20 ? 1 << 20 : size), 0);
  if (n >= 0) return long(n);
  return WSAGetLastError() == WSAEWOULDBLOCK ? 0 : -1;
}
