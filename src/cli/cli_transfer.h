// tarnwick-cli in transfer mode: the window's data link on the port a
// connect opened. Frames are printed one a line on stdout.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data_assistant/can_log.h"
#include "data_assistant/data_link.h"

// The frame of `send` from its arguments; false with *error (the data page's
// texts where it has them) when one is wrong.
bool cli_send_frame_parse(const std::string& route, const std::string& id, bool ext, bool fd, const std::string& data,
                          data_link_send_t* out, std::string* error);

// What cli_monitor returns when the port hung up under it (the module
// unplugged): the data link found it lost.
constexpr int CLI_TRANSFER_PORT_LOST = 2;

struct cli_monitor_t {
  uint8_t crc_mode = 1;
  uint64_t count = 0;     // frames shown; 0: no limit
  uint32_t seconds = 0;   // 0: no limit
  bool candump = false;   // candump log lines instead of the tool's own
  bool json = false;      // one JSON object a line instead
  std::vector<can_filter_t> filters;  // which frames are shown (all when empty)
  bool stats = false;     // the per-identifier table of the frames shown, at the end
  std::string record_path;  // the record file ("can_record_data.csv" lines); "": none
};

// The data link in transfer mode on the connected port ("transfer" sent
// and gone out), nullptr when it cannot start; and back to configuration
// mode with the link's workers ended.
data_link_t* cli_transfer_start(uint8_t crc_mode);
void cli_transfer_finish(data_link_t* link);

// Sends "transfer", prints every frame received that the filters pass until
// Ctrl-C, `count` frames, `seconds` or the port is lost, then sends
// "config". 0, CLI_TRANSFER_PORT_LOST, or -1 when the link cannot start.
int cli_monitor(const cli_monitor_t& options);
// Sends "transfer", the frame once (printed as sent), then "config". 0, 1
// when it was not sent in time, -1 when the link cannot start.
int cli_send(uint8_t crc_mode, const data_link_send_t& frame, uint32_t timeout_ms);

// A frame of a candump log, to replay.
struct cli_replay_frame_t {
  uint64_t time_us = 0;
  data_link_send_t frame;
};
// Reads a candump log: a line whose interface is a route text goes on that
// route, any other on default_route. false with *error naming every line
// that cannot be read (SHOWN:LINE: what, a line each), or the file that
// cannot; shown is the path as the messages name it.
bool cli_replay_load(const std::string& path, const std::string& shown, uint32_t default_route,
                     std::vector<cli_replay_frame_t>* out, std::string* error);
// Sends "transfer", the frames in order, each after the gap between its time
// stamp and the one before (gap_ms >= 0: that gap instead), then "config".
// Ctrl-C stops between frames. *sent counts the frames that went out. 0, 1
// when a frame was not sent in time, CLI_TRANSFER_PORT_LOST, or -1 when the
// link cannot start.
int cli_replay(uint8_t crc_mode, const std::vector<cli_replay_frame_t>& frames, int32_t gap_ms, uint64_t* sent);

struct cli_bridge_server_t;
struct cli_bridge_t {
  uint8_t crc_mode = 1;
  uint32_t route = 0;           // where the client's frames go
  std::string serial = "0000";  // what N answers
};
// Sends "transfer", then serves the slcan protocol on the server (opened by
// the caller) until Ctrl-C or the port is lost, then sends "config". 0,
// CLI_TRANSFER_PORT_LOST, or -1 when the link cannot start.
int cli_bridge(const cli_bridge_t& options, cli_bridge_server_t* server);
