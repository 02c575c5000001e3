/*
 * Points LeakSanitizer at a private temporary folder, runs its check, reads the report back and
 * passes on what leak_report_ours keeps. The report path is state of the whole process, so it is
 * switched just for the check and set back before the filtered text is written. Without
 * TW_LEAK_CHECK there is just a function that returns false.
 */
#include "toolkit/leak_report.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef TW_LEAK_CHECK
#include <sanitizer/common_interface_defs.h>

namespace {

// The value of name in a sanitizer option text ("a=1:log_path=/x:b=2"), "" when absent.
std::string option(const char* env, const char* name) {
  const char* text = std::getenv(env);
  if (text == nullptr) return "";
  const std::string s = text, key = std::string(name) + "=";
  std::string value;
  size_t start = 0;
  // With no separator left, end is s.size() and start becomes s.size() + 1, which ends the loop;
  // "log_path=/x" takes one pass.
  while (start <= s.size()) {
    size_t end = s.find_first_of(": ", start);
    if (end == std::string::npos) end = s.size();
    const std::string item = s.substr(start, end - start);
    if (item.rfind(key, 0) == 0) value = item.substr(key.size());  // the last one holds
    start = end + 1;
  }
  return value;
}

std::string read_all(const std::string& path) {
  std::string text;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return text;
}

void write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

bool leak_check_run(std::string* whole) {
  // LSAN_OPTIONS are read after ASAN_OPTIONS: its log_path wins.
  std::string dest = option("LSAN_OPTIONS", "log_path");
  if (dest.empty()) dest = option("ASAN_OPTIONS", "log_path");
  char dir[] = "/tmp/tw-leaks-XXXXXX";
  if (::mkdtemp(dir) == nullptr) {
    // Nowhere to look at the report first: it goes out whole.
    return __lsan_do_recoverable_leak_check() != 0;
  }
  const std::string base = std::string(dir) + "/leaks";
  __sanitizer_set_report_path(base.c_str());
  const int leaked = __lsan_do_recoverable_leak_check();
  __sanitizer_set_report_path(dest.empty() ? "stderr" : dest.c_str());
  // The sanitizer adds "." and the process id to the path it is given: process 417 writes
  // "leaks.417". When nothing leaked there is no such file, read_all gives "", and the function
  // returns false below.
  const std::string file = base + "." + std::to_string(::getpid());
  const std::string report = read_all(file);
  ::unlink(file.c_str());
  ::rmdir(dir);
  if (whole != nullptr) *whole = report;
  const std::string ours = leak_report_ours(report);
  if (ours.empty()) return false;
  if (dest.empty() || dest == "stderr") {
    write_all(STDERR_FILENO, ours);
  } else {
    // Named as the sanitizer names its own file, and opened for appending, so reports already
    // there stay.
    const std::string to = dest + "." + std::to_string(::getpid());
    int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      write_all(fd, ours);
      ::close(fd);
    }
  }
  return leaked != 0;
}
#else
bool leak_check_run(std::string* /*whole*/) { return false; }
#endif
