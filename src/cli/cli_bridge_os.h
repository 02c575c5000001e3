// Where the bridge meets its client, one file per platform
// (cli_bridge_posix.cpp, cli_bridge_win32.cpp): a pseudo-terminal whose
// slave is linked at a path (Linux), or a TCP listener. One client at a
// time; nothing here blocks longer than the wait it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct cli_bridge_server_t;

// A new pseudo-terminal, its slave linked at link_path (a link left there
// before is replaced; any other file is not). nullptr with *error.
cli_bridge_server_t* cli_bridge_pty_open(const std::string& link_path, std::string* error);
// A listener on host:port (port 0: one the system picks). nullptr with *error.
cli_bridge_server_t* cli_bridge_tcp_open(const std::string& host, const std::string& port, std::string* error);
// What a client opens: the link's path, or HOST:PORT.
std::string cli_bridge_where(const cli_bridge_server_t* server);
// Closes the client and the listener, removes the link.
void cli_bridge_close(cli_bridge_server_t* server);

enum cli_bridge_event_t { CLI_BRIDGE_NOTHING, CLI_BRIDGE_CAME, CLI_BRIDGE_WENT };
// Waits at most wait_ms for a client to come or go, with want_read for its
// bytes (appended to *in), with want_write for room to write to it. *who
// names the client that came or went.
cli_bridge_event_t cli_bridge_wait(cli_bridge_server_t* server, bool want_read, bool want_write, uint32_t wait_ms,
                                   std::string* in, std::string* who);
// Writes what the client takes now without waiting: the bytes written, or
// -1 when it is gone (the next wait says so).
long cli_bridge_write(cli_bridge_server_t* server, const char* data, size_t size);
