// A bare TCP client on this machine's loopback for the bridge tests: the
// bytes it is sent, read back with bounded waits.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace tw_test {

// where: "127.0.0.1:PORT"; fd < 0 when the connect failed.
struct tcp_client_t {
  int fd = -1;
  explicit tcp_client_t(const std::string& where) {
    const size_t colon = where.rfind(':');
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(std::stoi(where.substr(colon + 1))));
    inet_pton(AF_INET, where.substr(0, colon).c_str(), &a.sin_addr);
    fd = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~tcp_client_t() {
    if (fd >= 0) close(fd);
  }
  void send_text(const std::string& s) const { ASSERT_EQ(::send(fd, s.data(), s.size(), MSG_NOSIGNAL), long(s.size())); }
  // Reads until `want` has come (true) or the bound passed or the peer closed.
  bool read_until(std::string* got, const std::string& want, int bound_ms) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
    while (got->find(want) == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      if (left <= 0 || poll(&p, 1, left) <= 0) return false;
      char buf[65536];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      got->append(buf, size_t(n));
    }
    return true;
  }
  // The peer closed (read gives 0) within the bound.
  bool closed_by_peer(int bound_ms) const {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, bound_ms) <= 0) return false;
    char c;
    return ::recv(fd, &c, 1, 0) == 0;
  }
};

}  // namespace tw_test
