// tarnwick-cli in transfer mode: the window's data link on the port a
// connect opened. Frames are printed one a line on stdout.
#pragma once

#include <cstdint>
#include <string>

#include "data_assistant/data_link.h"

// The frame of `send` from its arguments; false with *error (the data page's
// texts where it has them) when one is wrong.
bool cli_send_frame_parse(const std::string& route, const std::string& id, bool ext, bool fd, const std::string& data,
                          data_link_send_t* out, std::string* error);

// What cli_monitor returns when the port hung up under it (the module
// unplugged): the data link found it lost.
constexpr int CLI_TRANSFER_PORT_LOST = 2;

// Sends "transfer", prints every frame received until Ctrl-C, `count` frames
// (0: no limit), `seconds` (0: no limit) or the port is lost, then sends
// "config". 0, CLI_TRANSFER_PORT_LOST, or -1 when the link cannot start.
int cli_monitor(uint8_t crc_mode, uint64_t count, uint32_t seconds);
// Sends "transfer", the frame once (printed as sent), then "config". 0, 1
// when it was not sent in time, -1 when the link cannot start.
int cli_send(uint8_t crc_mode, const data_link_send_t& frame, uint32_t timeout_ms);
