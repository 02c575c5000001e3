#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "cli/cli_os.h"

namespace {
void (*g_on_stop)(cli_stop_t) = nullptr;
void on_signal(int sig) {
  if (g_on_stop) g_on_stop(sig == SIGPIPE ? CLI_STOP_OUTPUT_GONE : CLI_STOP_REQUEST);
}
// Each ends a run as Ctrl-C does: transfer mode is left and the port closed.
// Without a handler SIGHUP (the terminal closed) and SIGPIPE (monitor | head)
// would end the process with the module still in transfer mode.
const int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
}  // namespace

const char* cli_port_forms_text() {
  return "Ports: a name from 'ports' (ttyUSB0; ttySIM-QRN260F with ./run.sh), its device\n"
         "  path (/dev/ttyUSB0) or its stable name (/dev/serial/by-id/...).\n";
}

bool cli_stderr_is_console() { return isatty(STDERR_FILENO) != 0; }

void cli_stop_requests_install(void (*on_stop)(cli_stop_t)) {
  g_on_stop = on_stop;
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  // Started from a program that blocks them, they would never arrive.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  for (int sig : STOP_SIGNALS) {
    // An ignored SIGPIPE is taken too: writes to a closed pipe would only
    // fail, and the monitor would go on printing into nothing.
    sigaction(sig, &sa, nullptr);
    sigaddset(&stop_signals, sig);
  }
  pthread_sigmask(SIG_UNBLOCK, &stop_signals, nullptr);
}

cli_console_text_t::cli_console_text_t() = default;
cli_console_text_t::~cli_console_text_t() = default;
