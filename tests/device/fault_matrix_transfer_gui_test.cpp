// Fault matrix of the two ways into transfer mode, through the real home
// page against simulated modules on published links:
//   - the mode switch ("button2") of every family after a healthy connect,
//     with each fault of the simulator set (or the line gone): what the
//     progress window says, the bytes the module got, every port closed, the
//     connect controls back, no stall of the GUI thread, and a connect and a
//     read on the same port right after;
//   - the data link's receive on a QRN260F module in transfer mode, with the
//     faults of a transfer stream: the records and CSV lines that result, a
//     reader that does not spin, and healthy frames received afterwards.
// Both matrices are printed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/progress_gui.h"
#include "data_assistant/data_link.h"
#include "data_assistant/frame_record.h"
#include "device/dev_info.h"
#include "device/family.h"
#include "device/report.h"
#include "family_cells.h"
#include "home_page_fixture.h"
#include "module_sim.h"
#include "serial/com_channel.h"
#include "serial/com_discovery.h"
#include "sim_transfer.h"
#include "toolkit/tk_gui.h"
#include "tw_gui_test.h"
#include "tw_test.h"

namespace {

using namespace home_fixture;
using bytes_t = std::vector<uint8_t>;
using module_sim::Faults;

// The window runs at the shared fixture's time-outs (window_timing): short
// pauses after "config" for the connects, the real write bound for the mode
// switch, so a write that blocked the window would show its full length.

// ---------------------------------------------------------------- home page

using tw_test::FAMILIES;
using tw_test::family_row_t;

const bytes_t kTransfer = {0x74, 0x72, 0x61, 0x6E, 0x73, 0x66, 0x65, 0x72, 0x00};
const char* const kSwitching = "模式转换中.....";
const char* const kInTransfer = "现在设备为传输模式";

// The texts a mode switch reports at 100 when the command cannot be written.
bool write_failure_text(const std::string& t) {
  return t == "创建写事件失败" || t == "写操作失败" || t == "等待写操作完成失败" || t == "获取写操作结果失败";
}

struct progress_seen_t {
  uint32_t value;
  std::string text;
  uint8_t kind;
};
std::vector<progress_seen_t> g_progress;  // GUI thread only

// The GUI's progress step, noting each report first.
void noting_progress_step(const progress_report_t& r) {
  g_progress.push_back({r.value, r.text.value_or(""), r.kind});
  progress_gui_step(r);
}

std::string progress_trace() {
  std::string s;
  for (const progress_seen_t& p : g_progress)
    s += (s.empty() ? "" : ", ") + std::to_string(p.value) + " " + p.text + " (" + std::to_string(p.kind) + ")";
  return "[" + s + "]";
}

void close_window(const char* name) {
  for (int i = 0; i < 5; i++) {
    widget_t* w = widget_child(window_manager(), name);
    if (w == nullptr) return;
    window_close(w);
    tw_test::pump(2);
  }
}

bool all_ports_closed() {
  for (int i = 0; i < family_count(); i++) {
    family_state_t st = family_state(family_at(i));
    if (st.port != nullptr && *st.port != nullptr) return false;
    if (st.port_open != nullptr && *st.port_open != 0) return false;
  }
  return true;
}

// No port left open, the buttons as at start, no other window.
void reset_home() {
  for (const char* name : {"progress", "err_display"}) close_window(name);
  for (int i = 0; i < family_count(); i++) {
    family_state_t st = family_state(family_at(i));
    if (st.port != nullptr && *st.port != nullptr) {
      com_close(*st.port);
      *st.port = nullptr;
    }
    if (st.port_open != nullptr) *st.port_open = 0;
  }
  widget_t* h = home();
  for (const char* name : {"button", "button_default", "combo_box_ex_dev", "combo_box_ex_serial"})
    widget_set_enable(widget_lookup(h, name, true), true);
  for (const char* name : {"button2", "button_read", "button_write"}) widget_set_enable(widget_lookup(h, name, true), false);
}

// "after a mode switch": connect on, the operations off, both lists on.
std::string buttons_after_switch() {
  std::string wrong;
  for (const char* on : {"button", "button_default", "combo_box_ex_dev", "combo_box_ex_serial"})
    if (!enabled(on)) wrong += std::string(wrong.empty() ? "" : ", ") + on + " off";
  for (const char* off : {"button2", "button_read", "button_write"})
    if (enabled(off)) wrong += std::string(wrong.empty() ? "" : ", ") + off + " on";
  return wrong;
}

// A simulator on a published link, chosen in the port list after a scan.
struct listed_sim_t {
  module_sim::Simulator sim;
  std::string name;
  bool started = false;
  listed_sim_t(const char* model, std::string link) : sim(model), name(std::move(link)) { started = sim.start(name); }
  bool chosen() {
    widget_t* ports = must("combo_box_ex_serial");
    if (!rescan()) return false;
    for (int32_t i = 0; i < combo_box_count_options(ports); i++)
      if (name == combo_box_get_option_text(ports, i) && widget_get_text_string(ports) != name)
        combo_box_set_selected_index(ports, i);
    tw_test::pump(2);
    return widget_get_text_string(ports) == name;
  }
};

// Connect (and, with `read`, read) through the buttons; "" when it worked.
std::string connect_and_read(const family_row_t& fam, listed_sim_t& s, bool read) {
  choose_model(fam.model);
  if (!s.chosen()) return "port " + s.name + " not listed";
  family_state_t st = family_state(fam.family);
  if (!tw_test::click(home(), "button")) return "no button";
  if (!finished("连接成功", st.threads[FAMILY_OP_CONNECT])) return "connect: " + progress_text("label3");
  if (!read) return "";
  if (!tw_test::click(home(), "button_read")) return "no button_read";
  if (!finished("读配置完成")) return "read: " + progress_text("label3");
  // Not every family's read clears its holder (no clean-up step): its thread ends.
  const std::string thread = std::string(family_desc(fam.family)->thread_names[FAMILY_OP_READ]).substr(0, 15);
  if (!tw_test::wait_gui([&] { return tw_test::threads_named(thread.c_str()) == 0; }, 3000)) return "read thread runs on";
  return "";
}

long file_size(const char* path) {
  struct stat s {};
  return stat(path, &s) == 0 ? long(s.st_size) : -1;
}

std::string hex(const bytes_t& b) {
  std::string s;
  char t[4];
  for (uint8_t v : b) std::snprintf(t, sizeof t, "%02X ", v), s += t;
  return s.empty() ? "(nothing)" : s.substr(0, s.size() - 1);
}

// What the module got of "transfer" and what the window ends with.
enum class switch_end_t { sent, cut, write_fails };

struct switch_fault_t {
  const char* name;
  void (*make)(Faults* f, long rx_so_far);
  switch_end_t end;  // for the QRN260F family
  bool port_gone = false;
};
const switch_fault_t SWITCH_FAULTS[] = {
    {"healthy", [](Faults*, long) {}, switch_end_t::sent},
    {"silent", [](Faults* f, long) { f->silent = true; }, switch_end_t::sent},
    {"silent-after-1", [](Faults* f, long) { f->answer_first = 1; }, switch_end_t::sent},
    {"bad-check", [](Faults* f, long) { f->bad_check_on = Faults::kEvery; }, switch_end_t::sent},
    {"bad-status", [](Faults* f, long) { f->bad_status_on = Faults::kEvery; }, switch_end_t::sent},
    {"short-reply", [](Faults* f, long) { f->short_reply = 3; }, switch_end_t::sent},
    {"junk-before", [](Faults* f, long) { f->junk_before = {0x00, 0x55, 0xF7}; }, switch_end_t::sent},
    {"junk-after", [](Faults* f, long) { f->junk_after = {0xAA, 0x00}; }, switch_end_t::sent},
    {"slow-reply", [](Faults* f, long) { f->reply_delay_ms = 1500; }, switch_end_t::sent},
    // The line goes after three bytes of the command: the write had already
    // gone into the line, so the program cannot tell.
    {"hang-up-mid", [](Faults* f, long rx) { f->hang_up_after_rx = rx + 3; }, switch_end_t::cut},
    {"port-gone", [](Faults*, long) {}, switch_end_t::write_fails, true},
};

struct outcome_t {
  bool ok = false;
  std::string text;     // the last progress text, or what was seen
  std::string problem;  // the first check that failed
  int64_t ms = 0;
};

class TransferFaultMatrix : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(home(), nullptr);
    report_steps_t steps{};
    steps.progress_step = noting_progress_step;
    steps.fail_step = fail_gui_step;
    steps.cleanup_step = cleanup_gui_step;
    steps.buttons_ready_step = buttons_ready_gui_step;
    report_set_steps(steps);
    reset_home();
  }
  void TearDown() override {
    report_gui_install();
    reset_home();
    choose_model("QRN151E");
  }

  static outcome_t switch_cell(const family_row_t& fam, const switch_fault_t& fault) {
    outcome_t out;
    auto fail = [&](std::string p) {
      if (out.problem.empty()) out.problem = std::move(p);
    };
    reset_home();
    listed_sim_t s(fam.model, std::string("tw-ms-") + fam.model);
    if (!s.started) return out.problem = "simulator: " + s.sim.error(), out;
    if (std::string p = connect_and_read(fam, s, false); !p.empty()) return out.problem = "healthy " + p, out;

    Faults f;
    fault.make(&f, long(s.sim.received().size()));
    s.sim.set_faults(f);
    s.sim.clear_received();
    if (fault.port_gone) s.sim.hang_up();
    g_progress.clear();
    const long log_before = file_size(err_log_path().c_str());

    const auto t0 = std::chrono::steady_clock::now();
    const bool clicked = tw_test::click(home(), "button2");
    out.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    if (!clicked) return out.problem = "no button2", out;
    // A click that waited for the command's write would last its bound
    // (5.5 s); half of it is far above a loaded machine's delays.
    const com_timing_t t = window_timing();
    const int64_t switch_bound_ms = (t.write_per_byte_ms * int64_t(kTransfer.size()) + t.write_constant_ms) / 2;
    if (out.ms >= switch_bound_ms) fail("the click took " + std::to_string(out.ms) + " ms");

    if (fam.family == FAMILY_QRN260F) {
      tw_test::wait_gui([] { return !g_progress.empty() && g_progress.back().value == 100; }, 3000);
      std::vector<uint32_t> values;
      for (const progress_seen_t& p : g_progress) {
        values.push_back(p.value);
        if (p.kind != PROGRESS_MODE) fail("progress of kind " + std::to_string(p.kind) + ": " + progress_trace());
        if (p.value < 100 && p.text != kSwitching) fail("progress text " + p.text);
      }
      out.text = g_progress.empty() ? "(no progress)" : g_progress.back().text;
      const std::vector<uint32_t> want_values =
          fault.end == switch_end_t::write_fails ? std::vector<uint32_t>{10, 40, 100} : std::vector<uint32_t>{10, 40, 80, 100};
      if (values != want_values) fail("progress " + progress_trace());
      if (fault.end == switch_end_t::write_fails ? !write_failure_text(out.text) : out.text != kInTransfer)
        fail("ends with " + out.text);
      if (progress_value() != 100 || progress_text("label3") != out.text || progress_text("label") != "   模式转换结束")
        fail("window shows " + progress_text("label3") + " / " + progress_text("label"));

      bytes_t want;
      if (fault.end == switch_end_t::sent) {
        want = kTransfer;
        s.sim.wait_received(want.size(), 2000);
      } else if (fault.end == switch_end_t::cut) {
        want.assign(kTransfer.begin(), kTransfer.begin() + 3);
        tw_test::wait_until([&] { return s.sim.hung_up(); }, 2000);
      }
      tw_test::pump(30);  // nothing more may follow
      if (s.sim.received() != want) fail("module got " + hex(s.sim.received()) + ", not " + hex(want));
    } else {
      // Told nothing, closed, and the user hears so.
      tw_test::wait_gui([] { return !g_progress.empty() && g_progress.back().value == 100; }, 3000);
      tw_test::pump(30);
      out.text = g_progress.empty() ? "(no progress)" : g_progress.back().text;
      if (g_progress.size() != 1 || g_progress[0].value != 100 || g_progress[0].kind != PROGRESS_MODE ||
          out.text != LAUNCH_TEXT_DISCONNECTED)
        fail("progress " + progress_trace());
      if (progress_text("label3") != LAUNCH_TEXT_DISCONNECTED || progress_text("label") != "   模式转换结束")
        fail("window shows " + progress_text("label3") + " / " + progress_text("label"));
      if (!s.sim.received().empty()) fail("module got " + hex(s.sim.received()));
    }
    if (!all_ports_closed()) fail("a port stayed open");
    if (std::string b = buttons_after_switch(); !b.empty()) fail("buttons: " + b);
    if (file_size(err_log_path().c_str()) != log_before) fail("the error log grew");

    // The same port again, on a healthy module.
    s.sim.set_faults(Faults{});
    if (s.sim.hung_up() && !s.sim.reopen()) return fail("reopen: " + s.sim.error()), out;
    if (std::string p = connect_and_read(fam, s, true); !p.empty()) fail("next " + p);
    tw_test::click(home(), "button2");
    tw_test::pump(10);
    reset_home();
    out.ok = out.problem.empty();
    return out;
  }
};

void print_row(const char* model, const char* op, const std::vector<std::pair<std::string, outcome_t>>& cells) {
  std::printf("%s %-11s", model, op);
  for (const auto& [fault, o] : cells)
    std::printf(" | %s: %s %s (%lld ms)", fault.c_str(), o.ok ? "pass" : "FAIL", o.text.c_str(),
                static_cast<long long>(o.ms));
  std::printf("\n");
}

TEST_F(TransferFaultMatrix, ModeSwitchOfEveryFamilyUnderEveryFault) {
  std::map<std::string, std::vector<std::pair<std::string, outcome_t>>> rows;
  int cells = 0, bad = 0;
  for (const family_row_t& fam : FAMILIES)
    for (const switch_fault_t& fault : SWITCH_FAULTS) {
      outcome_t o = switch_cell(fam, fault);
      cells++;
      if (!o.ok) {
        bad++;
        ADD_FAILURE() << fam.model << " mode switch " << fault.name << ": " << o.problem;
      }
      rows[fam.model].emplace_back(fault.name, o);
    }
  std::printf("mode switch matrix: %d cells, %d failing\n", cells, bad);
  for (const family_row_t& fam : FAMILIES) print_row(fam.model, "mode-switch", rows[fam.model]);
}

// ---------------------------------------------------------------- data link

struct frame_t {
  uint8_t route;
  uint8_t flags;
  uint32_t id;
  bytes_t data;
};

bytes_t wire(const frame_t& f, bool crc) {
  return module_sim::transfer_build(f.route, f.flags, f.id, f.data.data(), f.data.size(), crc);
}

bytes_t cat(std::initializer_list<bytes_t> parts) {
  bytes_t out;
  for (const bytes_t& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

bytes_t head(const bytes_t& b, size_t n) { return bytes_t(b.begin(), b.begin() + std::min(n, b.size())); }

// The frames of the rows, each with its own identifier.
const frame_t F1{1, 0x00, 0x101, {0x11, 0x22}};
const frame_t F2{2, 0x08, 0x1ABCDE02, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}};
const frame_t F3{3, 0x80, 0x303, bytes_t(12, 0x33)};
const frame_t F4{4, 0x88, 0x404, {}};
const frame_t F5{5, 0x00, 0x505, {0x55}};
const frame_t HEALTHY{1, 0x00, 0x7EE, {0xEE}};

// The line a received frame gives in the record file, without its time.
std::string csv_tail(const frame_t& f) {
  static const char* routes[] = {"uart1-can1", "uart1-can2", "uart2-can2", "spi1-can1", "spi1-can2"};
  char id[16];
  std::snprintf(id, sizeof id, "0x%02x", f.id);
  std::string s = std::string(routes[f.route - 1]) + "," + id + "," + (f.flags & 0x08 ? "扩展帧" : "标准帧") + "-" +
                  (f.flags & 0x80 ? "canfd" : "can") + ",rx," + std::to_string(f.data.size()) + ",";
  for (uint8_t b : f.data) {
    char t[8];
    std::snprintf(t, sizeof t, "0x%02x ", b);
    s += t;
  }
  return s;
}

// CPU time (user + system) a thread of this process has used, by its kernel name.
int64_t thread_cpu_ms(const char* name) {
  int64_t ticks = -1;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const std::string dir = std::string("/proc/self/task/") + e->d_name;
      std::string comm;
      std::getline(std::ifstream(dir + "/comm"), comm);
      if (comm != name) continue;
      std::string stat;
      std::getline(std::ifstream(dir + "/stat"), stat);
      std::istringstream rest(stat.substr(stat.rfind(')') + 2));
      std::string field;
      int64_t utime = 0, stime = 0;
      for (int i = 3; i <= 15 && rest >> field; i++) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
      }
      ticks = utime + stime;
    }
    closedir(d);
  }
  return ticks < 0 ? -1 : ticks * 1000 / sysconf(_SC_CLK_TCK);
}

constexpr const char* kReader = "can_data_read_e";

struct rx_ctx_t {
  module_sim::Simulator& sim;
  data_link_t* link;
  bool crc;
  bytes_t w(const frame_t& f) const { return wire(f, crc); }
};

struct rx_row_t {
  const char* name;
  bool crc;
  // Sends the faulty stream; returns "" or what went wrong on the way.
  std::function<std::string(rx_ctx_t&)> run;
  std::vector<frame_t> kept;  // the records that must result, in order
  bool quiet = false;         // the reader is observed idle: its CPU stays low
  bool port_gone = false;     // a reconnect comes before the healthy frame
  uint64_t flood = 0;         // frames of the simulator's own flood expected instead of `kept`
};

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Longer than the 10 ms gap that ends a read.
constexpr int kBetweenReads = 60;

const rx_row_t RX_ROWS[] = {
    {"healthy", false,
     [](rx_ctx_t& c) {
       c.sim.send_raw(cat({c.w(F1), c.w(F2)}));
       c.sim.send_raw(c.w(F3));
       return std::string();
     },
     {F1, F2, F3}},
    // A frame whose CRC is wrong is dropped, and only it: within a block and
    // alone at the end of one.
    {"bad-crc", true,
     [](rx_ctx_t& c) {
       bytes_t bad2 = c.w(F2), bad4 = c.w(F4);
       bad2.back() ^= 0x5A;
       bad4[bad4.size() - 3] ^= 0x01;  // a data or identifier byte
       c.sim.send_raw(cat({c.w(F1), bad2, c.w(F3)}));
       pause_ms(kBetweenReads);
       c.sim.send_raw(bad4);
       pause_ms(kBetweenReads);
       c.sim.send_raw(c.w(F5));
       return std::string();
     },
     {F1, F3, F5}},
    // Frames cut short: the rest never comes, the next whole frame counts.
    {"short-frame-crc", true,
     [](rx_ctx_t& c) {
       c.sim.send_raw(cat({c.w(F1), head(c.w(F2), 6)}));
       pause_ms(kBetweenReads);
       c.sim.send_raw(cat({c.w(F3), head(c.w(F4), 3), c.w(F5)}));
       return std::string();
     },
     {F1, F3, F5}},
    // Without a CRC the cut frame cannot be told from the start of a long
    // one, until the line has been silent far longer than a frame takes.
    {"short-frame", false,
     [](rx_ctx_t& c) {
       c.sim.send_raw(cat({c.w(F1), head(c.w(F2), 6)}));
       pause_ms(1200);
       c.sim.send_raw(c.w(F3));
       return std::string();
     },
     {F1, F3}},
    {"junk-around", false,
     [](rx_ctx_t& c) {
       const bytes_t before = {0x00, 0x55, 0xF7}, after = {0xAA, 0x00};
       c.sim.send_raw(cat({before, c.w(F1), after, before, c.w(F2), after}));
       pause_ms(kBetweenReads);
       c.sim.send_raw({0x13, 0xAB});  // a lone start byte ends the block
       pause_ms(kBetweenReads);
       c.sim.send_raw(cat({c.w(F3), before}));
       return std::string();
     },
     {F1, F2, F3}},
    {"split-reads", false,
     [](rx_ctx_t& c) {
       const bytes_t a = c.w(F3), b = c.w(F2);
       c.sim.send_raw(head(a, 4));
       pause_ms(kBetweenReads);
       c.sim.send_raw(bytes_t(a.begin() + 4, a.begin() + 15));
       pause_ms(kBetweenReads);
       c.sim.send_raw(cat({bytes_t(a.begin() + 15, a.end()), head(b, 1)}));
       pause_ms(kBetweenReads);
       c.sim.send_raw(bytes_t(b.begin() + 1, b.end()));
       return std::string();
     },
     {F3, F2}},
    {"silent", false,
     [](rx_ctx_t& c) {
       pause_ms(1000);
       return data_link_counters(c.link).read_failures == 0 ? std::string() : std::string("reads failed");
     },
     {}, true},
    // The line goes in the middle of the second frame and stays gone.
    {"hang-up-mid", false,
     [](rx_ctx_t& c) {
       const bytes_t stream = cat({c.w(F1), c.w(F2)});
       Faults f;
       f.hang_up_after_tx = long(c.sim.sent().size() + c.w(F1).size() + 5);
       c.sim.set_faults(f);
       c.sim.send_raw(stream);
       if (!tw_test::wait_until([&] { return c.sim.hung_up(); }, 3000)) return std::string("no hang-up");
       pause_ms(1000);
       const uint64_t failures = data_link_counters(c.link).read_failures;
       if (failures == 0 || failures > 15) return "read failures " + std::to_string(failures) + " in 1 s";
       return std::string();
     },
     {F1}, true, true},
    {"flood", false,
     [](rx_ctx_t& c) {
       c.sim.set_own_frame(0x80, 64);
       c.sim.set_flood(true, 2000);
       if (!tw_test::wait_until([&] { return c.sim.own_frames_sent() >= 2000; }, 20000)) return std::string("flood did not end");
       return std::string();
     },
     {}, false, false, 2000},
    // Frames of kind 4 (the host's own) are skipped whole, even one whose
    // data looks like a received frame.
    {"kind-4", false,
     [](rx_ctx_t& c) {
       bytes_t inner = c.w(F5);
       frame_t host{1, 0x80, 0x404, inner};
       bytes_t h = c.w(host);
       h[2] = 4;
       bytes_t plain = c.w(F4);
       plain[2] = 4;
       c.sim.send_raw(cat({h, c.w(F1), plain}));
       pause_ms(kBetweenReads);
       c.sim.send_raw(c.w(F2));
       return std::string();
     },
     {F1, F2}},
};

struct rx_seen_t {
  std::vector<frame_record_t> records;
  std::vector<std::string> lines;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t e; (e = text.find("\r\n", at)) != std::string::npos; at = e + 2) lines.push_back(text.substr(at, e - at));
  return lines;
}

rx_seen_t rx_seen(data_link_t* link, const std::string& csv) {
  rx_seen_t s;
  data_link_lock(link);
  record_list_t* list = data_link_records(link);
  for (uint32_t i = 0; list && i < record_list_count(list); i++)
    s.records.push_back(*static_cast<frame_record_t*>(record_list_get(list, i)));
  data_link_unlock(link);
  s.lines = lines_of(tw_test::read_file(csv.c_str()));
  return s;
}

// "" when the records and lines are those of `want`, in order.
std::string compare(const rx_seen_t& s, const std::vector<frame_t>& want) {
  std::string ids;
  for (const frame_record_t& r : s.records) ids += tk_format(" %x", r.id);
  if (s.records.size() != want.size()) return "records" + ids;
  if (s.lines.size() != want.size()) return std::to_string(s.lines.size()) + " CSV lines for records" + ids;
  for (size_t i = 0; i < want.size(); i++) {
    const frame_record_t& r = s.records[i];
    const frame_t& f = want[i];
    if (r.id != f.id || r.route != f.route - 1u || r.direction != FRAME_RX || size_t(r.length) != f.data.size() ||
        !std::equal(f.data.begin(), f.data.end(), r.data))
      return "records" + ids;
    if (s.lines[i].size() < 20 || s.lines[i].substr(20) != csv_tail(f)) return "CSV line " + s.lines[i];
  }
  return "";
}

class TransferReceiveMatrix : public TransferFaultMatrix {
 protected:
  outcome_t rx_cell(const rx_row_t& row) {
    outcome_t out;
    auto fail = [&](std::string p) {
      if (out.problem.empty()) out.problem = std::move(p);
    };
    const family_row_t fam = FAMILIES[0];
    reset_home();
    listed_sim_t s(fam.model, "tw-dl");
    if (!s.started) return out.problem = "simulator: " + s.sim.error(), out;
    s.sim.set_loopback(false);
    s.sim.set_transfer_crc(row.crc);
    if (std::string p = connect_and_read(fam, s, false); !p.empty()) return out.problem = "healthy " + p, out;

    const std::string base = tw_test::tree_root() + "/bin/rx-" + row.name;
    const std::string csv = base + ".csv";
    std::remove(csv.c_str());
    data_link_t* link = data_link_create();
    data_link_set_paths(link, (base + ".json").c_str(), csv.c_str());
    data_link_send_t crc;
    crc.crc_mode = row.crc ? 1 : 0;
    data_link_send_set(link, crc);  // the page's CRC choice; nothing is posted
    auto start_link = [&] {
      if (data_link_start(link, FAMILY_QRN260F) != 0) return fail("link did not start"), false;
      if (!tw_test::wait_gui([&] { return s.sim.transfer_mode(); }, 3000)) return fail("no transfer mode"), false;
      return true;
    };
    if (start_link()) {
      rx_ctx_t c{s.sim, link, row.crc};
      const int64_t cpu0 = thread_cpu_ms(kReader);
      const auto t0 = std::chrono::steady_clock::now();
      if (std::string p = row.run(c); !p.empty()) fail(p);
      std::vector<frame_t> want = row.kept;
      if (row.flood) {
        for (uint64_t i = 0; i < row.flood; i++) {
          bytes_t data(64);
          for (size_t k = 0; k < data.size(); k++) data[k] = uint8_t(i >> (8 * (k % 4)));
          want.push_back({1, 0x80, uint32_t(i), data});
        }
      }
      // Every record the stream gives, and then no more.
      tw_test::wait_gui([&] { return data_link_counters(link).received >= want.size(); }, 10000);
      tw_test::pump(150);
      out.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
      const int64_t cpu = thread_cpu_ms(kReader) - cpu0;
      if (cpu0 < 0) fail("no reader thread");
      // A reader that spins burns about as much CPU as time passes.
      if (row.quiet && cpu * 4 > out.ms) fail("reader used " + std::to_string(cpu) + " ms CPU in " + std::to_string(out.ms) + " ms");
      rx_seen_t seen = rx_seen(link, csv);
      out.text = std::to_string(seen.records.size()) + " records, cpu " + std::to_string(cpu) + " ms";
      if (std::string p = compare(seen, want); !p.empty()) fail(p);

      // Healthy frames again; after a hang-up, once the user reconnected
      // (the mode switch gives the dead port up) and the page opened again.
      s.sim.set_faults(Faults{});
      if (row.port_gone) {
        tw_test::click(home(), "button2");
        tw_test::pump(10);
        if (!tw_test::wait_until([&] { return data_link_port(link) == nullptr; }, 2000)) fail("the link kept the dead port");
        if (!s.sim.reopen()) fail("reopen: " + s.sim.error());
        if (std::string p = connect_and_read(fam, s, false); !p.empty()) fail("reconnect " + p);
        start_link();
      }
      const uint64_t before = data_link_counters(link).received;
      s.sim.send_raw(wire(HEALTHY, row.crc));
      if (!tw_test::wait_gui([&] { return data_link_counters(link).received > before; }, 3000)) fail("no healthy frame after");
      tw_test::pump(50);
      want.push_back(HEALTHY);
      if (std::string p = compare(rx_seen(link, csv), want); !p.empty()) fail("after: " + p);
    }
    data_link_destroy(link);
    tw_test::pump(5);
    tw_test::click(home(), "button2");
    tw_test::pump(10);
    reset_home();
    out.ok = out.problem.empty();
    return out;
  }
};

TEST_F(TransferReceiveMatrix, DataLinkReceiveUnderEveryTransferFault) {
  std::vector<std::pair<std::string, outcome_t>> row;
  int bad = 0;
  for (const rx_row_t& r : RX_ROWS) {
    outcome_t o = rx_cell(r);
    if (!o.ok) {
      bad++;
      ADD_FAILURE() << "QRN260F receive " << r.name << ": " << o.problem;
    }
    row.emplace_back(r.name, o);
  }
  std::printf("data link receive matrix: %zu cells, %d failing\n", std::size(RX_ROWS), bad);
  print_row("QRN260F", "receive", row);
}

}  // namespace
