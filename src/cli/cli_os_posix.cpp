#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "cli/cli_os.h"

namespace {
void (*g_on_stop)() = nullptr;
void on_signal(int) {
  if (g_on_stop) g_on_stop();
}
}  // namespace

std::string cli_program_folder() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  exe[n] = '\0';
  std::string p(exe);
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? "" : p.substr(0, slash);
}

bool cli_stderr_is_console() { return isatty(STDERR_FILENO) != 0; }

void cli_stop_requests_install(void (*on_stop)()) {
  g_on_stop = on_stop;
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // Started from a program that blocks them, they would never arrive.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_UNBLOCK, &stop_signals, nullptr);
}
