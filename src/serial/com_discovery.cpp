#include "serial/com_discovery.h"

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "toolkit/program_paths.h"
#include "serial/com_channel.h"

std::string com_sim_dir() {
  const char* dir = std::getenv("TARNWICK_SIM_DIR");
  return dir && *dir ? dir : "/tmp/tarnwick-sim";
}

std::string com_dos_name_line(const std::string& name) {
  // The number of all the digits taken together is below 10 when, past its
  // leading zeros, at most one digit is left (no digits: 0).
  std::string digits;
  for (char c : name)
    if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits += c;
  return digits.size() <= 1 ? name : "\\\\.\\" + name;
}

bool com_dos_name_is_port(const std::string& name) {
  return name.find("COM") != std::string::npos || name.find("LPT") != std::string::npos;
}

std::string com_list_line_name(const std::string& line) {
  if (line.rfind("\\\\.\\", 0) == 0) return line.substr(4);  // a Windows device path
  if (line.rfind("/dev/", 0) == 0) return line.substr(5);
  size_t slash = line.find_last_of('/');
  return slash == std::string::npos ? line : line.substr(slash + 1);
}

std::string com_port_description(const com_port_found_t& p) {
  std::string text;
  auto add = [&](const std::string& part) {
    if (part.empty()) return;
    if (!text.empty()) text += ", ";
    text += part;
  };
  add(p.kind);
  if (!p.vendor_id.empty() || !p.product_id.empty()) add(p.vendor_id + ":" + p.product_id);
  add(p.manufacturer);
  add(p.product);
  if (!p.serial.empty()) add("serial " + p.serial);
  add(p.driver);
  add(p.friendly);
  add(p.by_id);
  return text;
}

namespace {

// The descriptions of the last scan's lines, kept beside "com_list.txt"
// (whose lines are paths only).
std::mutex g_desc_mutex;
// Never freed: a scanner released at shutdown may still be running while
// the program's statics are destroyed.
std::vector<std::pair<std::string, std::string>>& descriptions() {
  static auto* d = new std::vector<std::pair<std::string, std::string>>;
  return *d;
}

}  // namespace

std::string com_list_line_description(const std::string& line) {
  std::lock_guard<std::mutex> guard(g_desc_mutex);
  for (const auto& [path, text] : descriptions())
    if (path == line) return text;
  return "";
}

int com_enumerate() {
  // Saved whole: a reader of the list never sees it half written, and a
  // link at its name or at a temporary name is never written through.
  std::vector<com_port_found_t> ports = com_ports_find();
  std::string text;
  for (const auto& p : ports) {
    log_printf("%s\n", p.name.c_str());
    text += p.path + "\n";
  }
  {
    std::lock_guard<std::mutex> guard(g_desc_mutex);
    descriptions().clear();
    for (const auto& p : ports) descriptions().emplace_back(p.path, com_port_description(p));
  }
  place_dir_make(place_t::port_list);
  const std::string list = place_path(place_t::port_list, COM_LIST_FILE);
  if (fs_save_file(os_fs(), list.c_str(), text.data(), static_cast<uint32_t>(text.size())) != RET_OK) return -1;
  com_port_map_from_found(ports);
  return 0;
}

int com_permission_test() {
  place_dir_make(place_t::port_list);
  const std::string path = place_path(place_t::port_list, COM_AUTHORITY_FILE);
  FILE* f = std::fopen(path.c_str(), "wb+");
  if (!f) return -1;
  std::fclose(f);
  std::remove(path.c_str());
  return 0;
}

// ---------------------------------------------------------------- GUI steps

namespace {

std::mutex g_steps_mutex;
com_discovery_steps_t g_steps;

com_discovery_steps_t steps() {
  std::lock_guard<std::mutex> guard(g_steps_mutex);
  return g_steps;
}

// One refresh at a time: the scan and the periodic scanner share the file.
std::mutex g_refresh_mutex;

bool queue_step(idle_func_t fn, void* ctx) { return fn && idle_queue(fn, ctx) == RET_OK; }

}  // namespace

void com_discovery_set_steps(const com_discovery_steps_t& s) {
  std::lock_guard<std::mutex> guard(g_steps_mutex);
  g_steps = s;
}

namespace {

// Well-formed UTF-8 (no over-long forms, no surrogates, at most U+10FFFF):
// the port list shows the name and a connect reads it back from there, so a
// name that is not UTF-8 could never name its port again.
bool utf8_valid(const char* text, size_t len) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < len;) {
    const unsigned c = p[i];
    size_t n;
    unsigned lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (c < 0x80) {
      i++;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (i + n >= len) return false;  // cut off at the end
    for (size_t k = 1; k <= n; k++) {
      const unsigned b = p[i + k];
      if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return false;
    }
    i += n + 1;
  }
  return true;
}

// A line that can be offered as a port: not empty, not longer than a line
// of the list may be, no NUL, UTF-8.
bool com_list_line_usable(const char* line, int32_t len) {
  if (len <= 0 || uint32_t(len) > COM_LIST_LINE_MAX) return false;
  // A NUL would cut the name short and open another device than the line names.
  if (std::memchr(line, '\0', size_t(len)) != nullptr) return false;
  return utf8_valid(line, size_t(len));
}

}  // namespace

int com_list_read_back(widget_t* win) {
  fs_file_t* f = fs_open_file(os_fs(), place_path(place_t::port_list, COM_LIST_FILE).c_str(), "rb");
  if (!f) return 1;
  com_discovery_steps_t s = steps();
  queue_step(s.reset, nullptr);
  // One byte more than a line may have: a longer line reads as too long
  // (and the reader consumes it whole) instead of passing cut short.
  char line[COM_LIST_LINE_MAX + 2];
  uint32_t index = 0;
  int32_t len;
  // The file is our own, but what another program or a full disk left in it
  // is skipped line by line: the ports after it are still offered.
  while ((len = fs_file_read_line(f, line, sizeof(line))) >= 0) {
    if (!com_list_line_usable(line, len)) continue;
    tk_object_t* item = object_default_create();
    if (!item) break;
    tk_object_set_prop_pointer(item, "win", win);
    tk_object_set_prop_str(item, "com_name", com_list_line_name(line).c_str());
    tk_object_set_prop_str(item, "com_desc", com_list_line_description(line).c_str());
    tk_object_set_prop_uint32(item, "com_index", index++);
    if (!queue_step(s.add_item, item)) tk_object_unref(item);
  }
  fs_file_close(f);
  return 0;
}

// ---------------------------------------------------------------- on-demand scan

namespace {

std::mutex g_scan_mutex;
tk_thread_t* g_scan_thread = nullptr;

ret_t scan_cleanup(void*) {
  tk_thread_t* t;
  {
    std::lock_guard<std::mutex> guard(g_scan_mutex);
    t = g_scan_thread;
  }
  if (t) {
    tk_thread_join(t);
    tk_thread_destroy(t);
  }
  std::lock_guard<std::mutex> guard(g_scan_mutex);
  if (g_scan_thread == t) g_scan_thread = nullptr;
  return RET_OK;
}

void* com_get_entry(void* arg) {
  widget_t* win = static_cast<widget_t*>(arg);
  int rc;
  {
    std::lock_guard<std::mutex> guard(g_refresh_mutex);
    com_enumerate();
    if (com_permission_test() != 0) queue_step(steps().show_error, (void*)COM_TEXT_NO_PERMISSION);
    rc = com_list_read_back(win);
  }
  if (idle_queue(scan_cleanup, nullptr) != RET_OK) log_warn("queue scan clean-up failed!\n");
  return reinterpret_cast<void*>(intptr_t(rc));
}

}  // namespace

ret_t com_scan_start(widget_t* win) {
  std::lock_guard<std::mutex> guard(g_scan_mutex);
  if (g_scan_thread) return RET_OK;  // one scan at a time
  // The scan's clean-up takes the same mutex: it finds the holder stored.
  g_scan_thread = tk_thread_spawn(com_get_entry, win, "com_get_entry", 4, 4096);
  return g_scan_thread ? RET_OK : RET_FAIL;
}

bool com_scan_running() {
  std::lock_guard<std::mutex> guard(g_scan_mutex);
  return g_scan_thread != nullptr;
}

// ---------------------------------------------------------------- periodic scanner

namespace {

// Never freed: a scanner released at shutdown may still be running.
struct periodic_t {
  std::mutex m;
  std::condition_variable cv;
  uint64_t gen = 0;    // generation of the live scanner; a stop moves it on
  bool live = false;   // a scanner of generation `gen` runs
  bool scan_now = false;
  widget_t* win = nullptr;
  tk_thread_t* thread = nullptr;
};

periodic_t& periodic() {
  static auto* p = new periodic_t;
  return *p;
}

void* com_get_entry2(void* arg) {
  periodic_t& p = periodic();
  const uint64_t my_gen = uint64_t(reinterpret_cast<uintptr_t>(arg));
  for (;;) {
    widget_t* win;
    {
      std::lock_guard<std::mutex> guard(p.m);
      if (p.gen != my_gen) break;
      win = p.win;
    }
    int rc;
    {
      std::lock_guard<std::mutex> guard(g_refresh_mutex);
      com_enumerate();
      rc = com_list_read_back(win);
    }
    std::unique_lock<std::mutex> lock(p.m);
    if (rc != 0) {
      // The list cannot be read: this scanner ends; a later start makes a new one.
      if (p.gen == my_gen) p.live = false;
      return reinterpret_cast<void*>(intptr_t(1));
    }
    p.cv.wait_for(lock, std::chrono::milliseconds(COM_SCAN_PERIOD_MS),
                  [&] { return p.gen != my_gen || p.scan_now; });
    p.scan_now = false;
  }
  return nullptr;
}

}  // namespace

ret_t com_periodic_start(widget_t* win) {
  periodic_t& p = periodic();
  std::lock_guard<std::mutex> guard(p.m);
  p.win = win;
  if (p.live) {
    p.scan_now = true;
    p.cv.notify_all();
    return RET_OK;
  }
  if (p.thread) {
    tk_thread_destroy(p.thread);  // one that ended on its own
    p.thread = nullptr;
  }
  p.gen++;
  p.scan_now = false;
  tk_thread_t* t = tk_thread_spawn(com_get_entry2, reinterpret_cast<void*>(uintptr_t(p.gen)), "com_get_entry2", 4, 4096);
  if (!t) return RET_FAIL;
  p.thread = t;
  p.live = true;
  return RET_OK;
}

bool com_periodic_running() {
  periodic_t& p = periodic();
  std::lock_guard<std::mutex> guard(p.m);
  return p.live;
}

void com_periodic_stop(bool wait) {
  periodic_t& p = periodic();
  tk_thread_t* t;
  {
    std::lock_guard<std::mutex> guard(p.m);
    p.gen++;
    p.live = false;
    p.cv.notify_all();
    t = p.thread;
    p.thread = nullptr;
  }
  if (!t) return;
  if (wait) tk_thread_join(t);
  tk_thread_destroy(t);
}

bool com_periodic_scan_now() {
  periodic_t& p = periodic();
  std::lock_guard<std::mutex> guard(p.m);
  if (!p.live) return false;
  p.scan_now = true;
  p.cv.notify_all();
  return true;
}
