// python-can (Debian python3-can) as the independent side of the candump
// log tests: a script run with /usr/bin/python3, its output read back.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tw_test {

// "" when python-can can be imported, else why it cannot (the tests skip
// saying so).
inline std::string python_can_missing() {
  static const std::string why = [] {
    std::FILE* p = ::popen("/usr/bin/python3 -c 'import can; print(can.__version__)' 2>&1", "r");
    if (p == nullptr) return std::string("/usr/bin/python3 cannot be started");
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    const int rc = ::pclose(p);
    if (rc != 0) return "python3-can is not installed (as root, test.sh installs it): " + out;
    return std::string();
  }();
  return why;
}

// "" when python-can's slcan interface can run (it needs pyserial), else why not.
inline std::string python_slcan_missing() {
  if (std::string why = python_can_missing(); !why.empty()) return why;
  static const std::string why = [] {
    const int rc = std::system("/usr/bin/python3 -c 'import serial' >/dev/null 2>&1");
    return rc == 0 ? std::string() : std::string("python3-serial is not installed (as root, test.sh installs it)");
  }();
  return why;
}

// Runs `script` (python source) with the arguments; its standard output, and
// *rc its exit status.
inline std::string run_python(const std::string& script, const std::string& args, int* rc) {
  const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/tw_python_" +
                           std::to_string(::getpid()) + ".py";
  if (std::FILE* f = std::fopen(path.c_str(), "w")) {
    std::fputs(script.c_str(), f);
    std::fclose(f);
  }
  std::FILE* p = ::popen(("/usr/bin/python3 " + path + " " + args + " 2>&1").c_str(), "r");
  std::string out;
  if (p == nullptr) {
    *rc = -1;
    return out;
  }
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  *rc = ::pclose(p);
  std::remove(path.c_str());
  return out;
}

// Prints each message of a candump log as python-can reads it, one a line:
// "id ext fd length data" (hexadecimal id, 0/1 flags, data in hex, upper case).
constexpr const char* kPythonReadLog = R"(import sys, can
for m in can.CanutilsLogReader(sys.argv[1]):
    print("%X %d %d %d %s %s %.6f" % (m.arbitration_id, m.is_extended_id, m.is_fd, len(m.data),
          bytes(m.data).hex().upper() or "-", m.channel, m.timestamp))
)";

}  // namespace tw_test
