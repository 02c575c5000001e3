#include "cli/cli_transfer.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "toolkit/lang.h"
#include "toolkit/program_paths.h"
#include "toolkit/tk_core.h"
#include "device/config_file.h"
#include "device/dev_info.h"
#include "cli/cli_ops.h"
#include "data_assistant/can_log.h"
#include "data_assistant/data_form.h"
#include "data_assistant/data_link.h"
#include "data_assistant/frame_record.h"
#include "serial/com_channel.h"

namespace {

const char kHex[] = "0123456789ABCDEF";

// One line a frame, in the spirit of candump: time to the millisecond,
// route, direction, identifier (3 digits standard, 8 extended), format and
// type, [length], data. Written by hand: a flood must not wait on printf.
void append_line(std::string& out, const frame_record_t& r) {
  char time[FRAME_TIME_SIZE];
  char head[160];
  char id[16];
  std::snprintf(id, sizeof id, r.format != 0 ? "%08X" : "%03X", r.id);
  const int32_t n = r.length < 0 ? 0 : r.length > int32_t(TRANSFER_MAX_DATA) ? int32_t(TRANSFER_MAX_DATA) : r.length;
  const int size = std::snprintf(head, sizeof head, "%s  %s  %s  %s  %s %s  [%d]  ", frame_time_fine(r, 3, time),
                                 frame_route_text(r.route), frame_direction_text(r.direction), id,
                                 r.format != 0 ? "ext" : "std", r.type != 0 ? "fd " : "can", n);
  out.append(head, size_t(size));
  for (int32_t i = 0; i < n; i++) {
    out += kHex[r.data[i] >> 4];
    out += kHex[r.data[i] & 0xF];
    out += ' ';
  }
  out += '\n';
}

void append_candump(std::string& out, const frame_record_t& r) {
  char line[CAN_LOG_LINE_MAX];
  out.append(line, can_log_format(r, line));
}

// The frame as one JSON object a line, for scripts: the identifier a number,
// the data hexadecimal text.
void append_json(std::string& out, const frame_record_t& r) {
  char time[FRAME_TIME_SIZE];
  const int32_t n = r.length < 0 ? 0 : r.length > int32_t(TRANSFER_MAX_DATA) ? int32_t(TRANSFER_MAX_DATA) : r.length;
  std::string data;
  for (int32_t i = 0; i < n; i++) {
    data += kHex[r.data[i] >> 4];
    data += kHex[r.data[i] & 0xF];
  }
  const nlohmann::ordered_json line = {
      {"time", frame_time_fine(r, 3, time)}, {"time_us", r.time_us},       {"route", frame_route_text(r.route)},
      {"direction", frame_direction_text(r.direction)}, {"identifier", r.id}, {"extended", r.format != 0},
      {"fd", r.type != 0},                     {"length", n},                {"data", data}};
  out += line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  out += '\n';
}

struct monitor_view_t {
  bool candump = false;
  bool json = false;
  std::vector<can_filter_t> filters;
  can_id_stats_t* stats = nullptr;  // counts what is shown, when asked for
};
monitor_view_t g_view;

void print_record(const frame_record_t& r) {
  std::string line;
  if (g_view.json)
    append_json(line, r);
  else if (g_view.candump)
    append_candump(line, r);
  else
    append_line(line, r);
  std::fwrite(line.data(), 1, line.size(), stdout);
}

// Prints what the link listed since the last call that the filters pass:
// *seen counts the frames looked at or lost so far, *printed those printed
// (at most `limit`, 0: no limit). Frames pushed out of the full list before
// they were printed are said so on stderr.
void print_new(data_link_t* link, uint64_t* seen, uint64_t* printed, uint64_t limit) {
  static std::string out;
  out.clear();
  data_link_lock(link);
  record_list_t* list = data_link_records(link);
  // Every record ever listed, counted under the lock the reader lists them
  // with (the link's counters follow a little later).
  const uint32_t count = list != nullptr ? record_list_count(list) : 0;
  const uint64_t total = list != nullptr ? record_list_evicted(list) + count : 0;
  uint64_t fresh = total > *seen ? total - *seen : 0;
  if (fresh > count) {
    std::fprintf(stderr, "tarnwick-cli: %llu frames lost before they were printed\n",
                 static_cast<unsigned long long>(fresh - count));
    *seen += fresh - count;
    fresh = count;
  }
  for (uint32_t i = count - static_cast<uint32_t>(fresh); i < count && (limit == 0 || *printed < limit); i++) {
    const auto& r = *static_cast<const frame_record_t*>(record_list_get(list, i));
    ++*seen;
    if (!can_filter_match(g_view.filters, r.id)) continue;
    if (g_view.json)
      append_json(out, r);
    else if (g_view.candump)
      append_candump(out, r);
    else
      append_line(out, r);
    if (g_view.stats != nullptr) g_view.stats->add(r);
    ++*printed;
  }
  data_link_unlock(link);
  // Written outside the lock: a slow reader of the output does not hold up the link.
  std::fwrite(out.data(), 1, out.size(), stdout);
  // Output nobody reads any more (a closed pipe where no SIGPIPE exists)
  // ends the monitor as Ctrl-C does.
  if (std::fflush(stdout) != 0) cli_request_interrupt();
}

struct monitor_state_t {
  data_link_t* link;
  uint64_t seen;     // frames printed or lost
  uint64_t printed;
  uint64_t limit;
};

void on_refresh(void* ctx) {
  auto* m = static_cast<monitor_state_t*>(ctx);
  print_new(m->link, &m->seen, &m->printed, m->limit);
}

// Back to configuration mode, then the link's workers end.
void finish(data_link_t* link) {
  data_link_send_mode(link, COM_MODE_CONFIG);
  // The mode command goes out on its own thread; closing the port waits for it.
  data_link_stop(link);
}

// The record list between two prints must hold what a flood brings in that
// time; the window's 5000 are for a table, not for printing every frame.
constexpr const char* kMonitorCapacity = "200000";

// record_path "" records to no file.
data_link_t* start_link(uint8_t crc_mode, const std::string& record_path) {
  data_link_t* link = data_link();
  // The tool's own settings, so the window's "./setting.json" stays as it is.
  tk_object_t* conf = conf_json_create();
  tk_object_set_prop_str(conf, "fifo_size", kMonitorCapacity);
  place_dir_make(place_t::settings);
  const std::string path = place_path(place_t::settings, "tarnwick-cli-setting.json");
  const char* settings = path.c_str();
  if (conf_json_save_as(conf, settings) == RET_OK) data_link_set_paths(link, settings, record_path.c_str());
  else data_link_set_paths(link, nullptr, record_path.c_str());
  tk_object_unref(conf);
  data_link_send_t params{};
  params.crc_mode = crc_mode;
  data_link_send_set(link, params);
  if (data_link_start(link, model_family(current_model_get().c_str())) != 0) return nullptr;
  // "transfer" goes out on a thread of its own: a frame must not overtake it.
  com_mode_commands_wait(data_link_port(link), 6000);
  return link;
}

}  // namespace

data_link_t* cli_transfer_start(uint8_t crc_mode) { return start_link(crc_mode, ""); }
void cli_transfer_finish(data_link_t* link) { finish(link); }

bool cli_send_frame_parse(const std::string& route, const std::string& id, bool ext, bool fd, const std::string& data,
                          data_link_send_t* out, std::string* error) {
  data_link_send_t p{};
  int32_t r = frame_route_index(route.c_str());
  if (r < 0 && route.size() == 1 && route[0] >= '1' && route[0] <= '5') r = route[0] - '1';
  if (r < 0) {
    *error = "unknown route " + config_text_shown(route) + " (uart1-can1, uart1-can2, uart2-can2, spi1-can1, spi1-can2 or 1 to 5)";
    return false;
  }
  p.route = static_cast<uint32_t>(r);
  p.format = ext ? DATA_FORMAT_EXTENDED : DATA_FORMAT_STANDARD;
  p.type = fd ? DATA_TYPE_CANFD : DATA_TYPE_CAN;
  if (!data_id_parse(id.c_str(), p.format, &p.id)) {
    *error = std::string(lang_text(data_id_message(p.format))) + " (" + config_text_shown(id) + ")";
    return false;
  }
  // "aabbcc" or "aa bb cc": the count of bytes is the count of pairs.
  const size_t n = data.find(' ') != std::string::npos ? (data.size() + 1) / 3 : data.size() / 2;
  bool length_ok = false;
  const data_lengths_t lengths = data_length_choices(p.type);
  for (size_t i = 0; i < lengths.count; i++) length_ok = length_ok || lengths.values[i] == n;
  if (!length_ok || !data_bytes_parse(data.c_str(), static_cast<uint32_t>(n), p.data) ||
      data.size() != (data.find(' ') != std::string::npos ? 3 * n - 1 : 2 * n)) {
    *error = std::string(lang_text(DATA_TEXT_DATA_FORMAT)) + " (" + config_text_shown(data) + ")";
    return false;
  }
  p.length = static_cast<uint32_t>(n);
  *out = p;
  return true;
}

int cli_monitor(const cli_monitor_t& m) {
  const uint64_t count = m.count;
  const uint32_t seconds = m.seconds;
  can_id_stats_t stats;
  g_view.candump = m.candump;
  g_view.json = m.json;
  g_view.filters = m.filters;
  g_view.stats = m.stats ? &stats : nullptr;
  data_link_t* link = start_link(m.crc_mode, m.record_path);
  if (link == nullptr) return -1;
  static monitor_state_t state;  // the link's refresh hook outlives this call
  state = {link, 0, 0, count};
  data_link_set_refresh_hook(link, on_refresh, &state);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  bool lost = false;
  while (!cli_interrupt_requested() && (count == 0 || state.printed < count) &&
         (seconds == 0 || std::chrono::steady_clock::now() < end)) {
    cli_pump(50);
    // The frames listed before the hang-up are still printed below.
    if ((lost = data_link_port_lost(link))) break;
  }
  data_link_set_refresh_hook(link, nullptr, nullptr);
  print_new(link, &state.seen, &state.printed, count);
  finish(link);
  if (m.stats) {
    const std::string table = can_id_stats_text(stats.rows());
    std::fwrite(table.data(), 1, table.size(), stdout);
    std::fflush(stdout);
  }
  return lost ? CLI_TRANSFER_PORT_LOST : 0;
}

int cli_send(uint8_t crc_mode, const data_link_send_t& frame, uint32_t timeout_ms) {
  data_link_t* link = start_link(crc_mode, "");
  if (link == nullptr) return -1;
  data_link_send_t p = frame;
  p.crc_mode = crc_mode;
  data_link_send_set(link, p);
  data_link_post(link);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!data_link_finished(link) && std::chrono::steady_clock::now() < end) cli_pump(10);
  const bool sent = data_link_finished(link) && data_link_counters(link).sent > 0;
  if (sent) {
    frame_time_cache_t clock;
    frame_record_t r{};
    r.time_us = frame_time_now_us();
    std::snprintf(r.time, sizeof r.time, "%s", frame_time_text_at(&clock, r.time_us));
    r.route = p.route;
    r.id = p.id;
    r.format = p.format;
    r.type = p.type;
    r.direction = FRAME_TX;
    r.length = static_cast<int32_t>(p.length);
    std::memcpy(r.data, p.data, p.length);
    print_record(r);
    std::fflush(stdout);
  }
  finish(link);
  return sent ? 0 : 1;
}

// ---------------------------------------------------------------- replay

bool cli_replay_load(const std::string& path, const std::string& shown, uint32_t default_route,
                     std::vector<cli_replay_frame_t>* out, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = shown + ": cannot be read\n";
    return false;
  }
  std::vector<cli_replay_frame_t> frames;
  std::string bad;
  int bad_lines = 0;
  std::string line;
  for (uint64_t number = 1; std::getline(in, line); number++) {
    can_log_frame_t f;
    std::string what;
    const can_log_result_t r = can_log_parse(line.data(), line.size(), &f, &what);
    if (r == CAN_LOG_BLANK) continue;
    if (r == CAN_LOG_BAD) {
      // Every bad line is told, up to a screenful.
      if (++bad_lines <= 20) bad += shown + ":" + std::to_string(number) + ": " + what + "\n";
      continue;
    }
    cli_replay_frame_t c;
    c.time_us = f.time_us;
    const int32_t route = frame_route_index(f.iface.c_str());
    c.frame.route = route >= 0 ? uint32_t(route) : default_route;
    c.frame.id = f.id;
    c.frame.format = f.extended ? DATA_FORMAT_EXTENDED : DATA_FORMAT_STANDARD;
    c.frame.type = f.fd ? DATA_TYPE_CANFD : DATA_TYPE_CAN;
    c.frame.length = f.length;
    std::memcpy(c.frame.data, f.data, f.length);
    frames.push_back(c);
  }
  if (bad_lines > 0) {
    if (bad_lines > 20) bad += shown + ": " + std::to_string(bad_lines - 20) + " more lines that cannot be read\n";
    *error = bad;
    return false;
  }
  *out = std::move(frames);
  return true;
}

int cli_replay(uint8_t crc_mode, const std::vector<cli_replay_frame_t>& frames, int32_t gap_ms, uint64_t* sent) {
  *sent = 0;
  data_link_t* link = start_link(crc_mode, "");
  if (link == nullptr) return -1;
  using clock = std::chrono::steady_clock;
  const clock::time_point start = clock::now();
  clock::time_point due = start;
  int rc = 0;
  for (size_t i = 0; i < frames.size() && rc == 0; i++) {
    if (i > 0) {
      const uint64_t t0 = frames[i - 1].time_us, t1 = frames[i].time_us;
      // A log whose time goes back sends the next frame at once.
      due += gap_ms >= 0 ? std::chrono::microseconds(uint64_t(gap_ms) * 1000)
                         : std::chrono::microseconds(t1 > t0 ? t1 - t0 : 0);
    }
    // Waited for in short slices: Ctrl-C stops between frames at once.
    while (!cli_interrupt_requested() && clock::now() < due) {
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(due - clock::now());
      std::this_thread::sleep_for(std::min<std::chrono::microseconds>(left, std::chrono::milliseconds(20)));
    }
    if (cli_interrupt_requested() || data_link_port_lost(link)) break;
    data_link_send_t p = frames[i].frame;
    p.crc_mode = crc_mode;
    data_link_send_set(link, p);
    data_link_post(link);
    const clock::time_point bound = clock::now() + std::chrono::seconds(5);
    while (!data_link_finished(link) && clock::now() < bound) std::this_thread::sleep_for(std::chrono::microseconds(100));
    if (!data_link_finished(link)) rc = 1;
    else ++*sent;
  }
  const bool lost = data_link_port_lost(link);
  finish(link);
  if (lost) return CLI_TRANSFER_PORT_LOST;
  return rc;
}
