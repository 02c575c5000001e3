#include "cli/cli_bridge_os.h"

// The bridge's servers are not built for Windows yet: a pseudo-terminal is
// Linux-only, and the TCP listener waits for a Winsock port.
struct cli_bridge_server_t {};

cli_bridge_server_t* cli_bridge_pty_open(const std::string&, std::string* error) {
  *error = "the pseudo-terminal bridge (--slcan) is Linux-only";
  return nullptr;
}

cli_bridge_server_t* cli_bridge_tcp_open(const std::string&, const std::string&, std::string* error) {
  *error = "the TCP bridge (--slcan-tcp) is not available on Windows yet";
  return nullptr;
}

std::string cli_bridge_where(const cli_bridge_server_t*) { return ""; }
void cli_bridge_close(cli_bridge_server_t* server) { delete server; }

cli_bridge_event_t cli_bridge_wait(cli_bridge_server_t*, bool, bool, uint32_t, std::string*, std::string*) {
  return CLI_BRIDGE_NOTHING;
}

long cli_bridge_write(cli_bridge_server_t*, const char*, size_t) { return -1; }
