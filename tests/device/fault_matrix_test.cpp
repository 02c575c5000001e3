// Every family (one model each) x every worker operation x every fault the
// simulator makes, in one table: each cell runs the operation against a
// faulty module and checks exactly what the user is told (a failure's step
// text and its log entry, byte for byte, or the success text), that it ended
// within the bound its own time-outs give, that the lock is free and the
// right controls come back, and that a connect and the same operation on a
// healthy module work right after. The matrix is printed. A soak of the same
// cells drawn at random follows, checking that open descriptors, threads and
// memory stay flat and that every failure left one whole log entry.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "device/report.h"
#include "device/family.h"
#include "device/launch.h"
#include "family_qrn120e/qrn120e_workers.h"
#include "family_qrn151e/qrn151e_workers.h"
#include "family_qrn260f/qrn260f_regs.h"
#include "family_qrn260f/qrn260f_workers.h"
#include "module_sim.h"
#include "patient_reads.h"
#include "report_recorder.h"
#include "serial/com_channel.h"
#include "family_cells.h"
#include "tw_test.h"

namespace {

using module_sim::Faults;
using step_t = tw_test::report_step_t;

constexpr double kScale = 0.05;
// The slow reply's: at kScale it comes only 125 ms before a six-byte read's
// total time-out, and a loaded machine that runs the module or the reader
// that much late makes the reply read as missing ("检测配置失败" for the
// QRN120E write); here the room is 500 ms.
constexpr double kSlowScale = 0.2;
// What one exchange may take beyond its time-outs: the drain, the write and
// the simulator's turn-around on a pty.
constexpr int64_t kExchangeMs = 10;
// A worker still running after this is a hang; the cell fails and the suite
// goes on. Far above every cell's own bound.
constexpr int kHardStopMs = 30000;

using tw_test::FAMILIES;
using tw_test::family_row_t;

struct op_row_t {
  family_op_t op;
  const char* name;
  uint8_t code;         // the failure report's operation
  uint8_t kind;         // the progress kind of its steps
  const char* success;  // the last progress text of a success
};
const op_row_t OPS[] = {
    {FAMILY_OP_CONNECT, "connect", OP_CONNECT, PROGRESS_CONNECT, "连接成功"},
    {FAMILY_OP_READ, "read", OP_READ, PROGRESS_READ, "读配置完成"},
    {FAMILY_OP_WRITE, "write", OP_WRITE, PROGRESS_WRITE, "写配置完成"},
};
const op_row_t& op_row(family_op_t op) {
  for (const op_row_t& o : OPS)
    if (o.op == op) return o;
  return OPS[0];
}

struct fault_row_t {
  const char* name;
  void (*make)(Faults* f);
  bool port_gone = false;  // the port is gone before the operation opens or uses it
  double scale = kScale;   // of the time-outs while the faulty operation runs
};
const fault_row_t FAULTS[] = {
    {"healthy", [](Faults*) {}},
    {"silent", [](Faults* f) { f->silent = true; }},
    {"silent-after-1", [](Faults* f) { f->answer_first = 1; }},
    {"bad-check", [](Faults* f) { f->bad_check_on = Faults::kEvery; }},
    {"bad-status", [](Faults* f) { f->bad_status_on = Faults::kEvery; }},
    {"short-reply", [](Faults* f) { f->short_reply = 3; }},
    {"junk-before", [](Faults* f) { f->junk_before = {0x00, 0x55, 0xF7}; }},
    {"junk-after", [](Faults* f) { f->junk_after = {0xAA, 0x00}; }},
    // Half as late again as the interval time-out, at the same scale: that
    // time-out only runs between two bytes, so the reply is still in time.
    {"slow-reply", [](Faults* f) { f->reply_delay_ms = int(1.5 * com_timing_base().read_interval_ms * kSlowScale); },
     false, kSlowScale},
    // Three bytes into the first request the module answers (the cell adds
    // the bytes the module received before it).
    {"hang-up-mid", [](Faults* f) { f->hang_up_after_rx = 3; }},
    {"port-gone", [](Faults*) {}, true},
};
constexpr size_t kFaults = std::size(FAULTS);

// ------------------------------------------------------------ what the user is told

// A cell's end: a success (step == nullptr), or a failure with this step
// text and a log entry made from this format as the workers fill it: "%s"
// with the model, the first three integer conversions with the time of
// day, the others with the bytes of the failing exchange (the QRN260F
// write: the frame sent, then the reply; otherwise the reply), zeros where
// the reply came short.
struct expect_t {
  const char* step = nullptr;
  const char* log = nullptr;
  int reg = 0;  // the QRN260F write: the register whose exchange fails
};
constexpr expect_t OK{};
constexpr expect_t fails(const char* step, const char* log, int reg = 0) { return {step, log, reg}; }

const char* const OPEN_FAILED = "串口打开失败";
const char* const WAIT_READ_FAILED = "等待读操作完成失败";
const char* const READ_RESULT_FAILED = "获取读操作结果失败";
const char* const WRITE_COMMAND_FAILED = "写配置命令失败";

// QRN260F. The connect proves a module with a read-all, checked as the read
// checks it; without a valid reply no module answered.
const char* const NO_MODULE = "设备无应答，请检查串口与设备";
const char* const F_OPEN = "\n %s \n[%d-%d-%d]open: open serial failed!\n\n";
const char* const F_CONNECT_NO_ANSWER = "\n %s \nsend:  connect read all\n [%d-%d-%d]connect: no module answered!\n\n";
const char* const F_CONNECT_CHECK = "\n %s \nsend:  connect read all\n [%d-%d-%d]connect: read check failed!\n\n";
const char* const F_CONNECT_RESULT =
    "\n %s \nsend:  connect read all\n [%d-%d-%d]connect: get read result failed!\n\n";
const char* const F_REPLY_CHECK = "应答帧校验失败";
const char* const F_READ_WAIT = "\n %s \nsend:  read product info\n [%d-%d-%d]read: wait read failed!\n\n";
const char* const F_READ_CRC = "\n %s \nsend:  read product info\n [%d-%d-%d]read: read check failed!\n\n";
const char* const F_READ_RESULT = "\n %s \nsend:  read product info\n [%d-%d-%d]read: get read result failed!\n\n";
const char* const F_READ_SEND = "\n %s \nsend: read product info\n[%d-%d-%d]read: send failed!\n\n";
const char* const F_WRITE_CHECK =
    "\n %s \nsend:  write product info\n [%d-%d-%d]read: read check failed!\n send:%02X %02X %02X %02X %02X %02X %02X "
    "%02X %02X %02X %02X\n read:%02X %02X %02X %02X %02X %02X %02X\n\n";
const char* const F_WRITE_RECEIVE = "\n %s \nsend:  write product info\n [%d-%d-%d]read: read failed!\n\n";
const char* const F_WRITE_SEND = "\n %s \nsend: write product info\n[%d-%d-%d]write: write failed!\n\n";

// QRN120E and QRN151E.
const char* const B_VERIFY_FAILED = "验证产品标识失败";
const char* const B_CHECK_FAILED = "检测配置失败";
const char* const B_VERIFY_ACK = "\nsend: check product flage (ack failed!)\n [%d-%d-%d]read:%02x %02x %02x %02x %02x\n\n";
const char* const B_VERIFY_CALC =
    "\nsend: check product flage (calculate failed!)\n [%d-%d-%d]read: %02x %02x %02x %02x %02x %02x\n";
const char* const B_VERIFY_RESULT = "\nsend: check product flage\n [%d-%d-%d]read: get read result failed!\n\n";
const char* const B_INFO_WAIT = "\nsend: read product info\n [%d-%d-%d]read: wait read operation failed!\n\n";
const char* const B_READ_WAIT = "\nsend: read product config info\n [%d-%d-%d]read: wait read operation failed!\n\n";
const char* const B_READ_RESULT = "\nsend: read product config info\n [%d-%d-%d]read: get read result failed!\n\n";
const char* const B_READ_SEND = "\nsend: read product config info\n[%d-%d-%d]write: write failed!\n\n";
const char* const B_WRITE_ACK = "\nsend: write product info (ack failed!)\n [%d-%d-%d]read:%02x %02x %02x %02x %02x\n\n";
const char* const B_WRITE_CALC =
    "\nsend: write product info(calculate failed!)\n [%d-%d-%d]read: %02x %02x %02x %02x %02x %02x\n";
const char* const B_WRITE_RESULT = "\nsend:  write product info\n [%d-%d-%d]read: get read result failed!\n\n";
const char* const B_WRITE_SEND = "\nsend: write product info\n[%d-%d-%d]write: write failed!\n\n";
// All 65 reply bytes; the QRN120E groups them, the QRN151E does not.
const char* const QRN120E_READ_CALC =
    "\nsend: read product config info(calculate failed!)\n [%d-%d-%d]read:     %02x %02x %02x %02x %02x     %02x %02x "
    "%02x %02x %02x %02x %02x %02x %02x %02x     %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x     %02x %02x %02x "
    "%02x %02x %02x %02x %02x %02x %02x     %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x     %02x %02x %02x %02x "
    "%02x %02x %02x %02x %02x %02x     %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x";
const char* const QRN151E_READ_CALC =
    "\nsend: read product config info(calculate failed!)\n [%d-%d-%d]read: %02x %02x %02x %02x %02x %02x %02x %02x "
    "%02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x "
    "%02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x "
    "%02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x";
const char* const QRN151E_OPEN = "\n[%d-%d-%d]open: open serial failed!\n\n";

struct cell_row_t {
  family_t family;
  family_op_t op;
  expect_t cells[kFaults];  // in the order of FAULTS
};

// The rows of a family that speaks the F7 F8 protocol. A silent module's
// 6-byte reads end empty on the total time-out and fail the header, its
// 11- and 65-byte reads outlast the wait. A sixth byte that must stay zero
// catches what follows a 5-byte reply. The reads check no status.
void block_rows(family_t family, const char* open_log, const char* read_calc, std::vector<cell_row_t>* rows) {
  // healthy, silent, silent-after-1, bad-check, bad-status, short-reply,
  // junk-before, junk-after, slow-reply, hang-up-mid, port-gone
  rows->push_back({family,
                   FAMILY_OP_CONNECT,
                   {OK, fails(B_VERIFY_FAILED, B_VERIFY_ACK), fails(WAIT_READ_FAILED, B_INFO_WAIT),
                    fails(B_VERIFY_FAILED, B_VERIFY_CALC), fails(B_VERIFY_FAILED, B_VERIFY_ACK),
                    fails(B_VERIFY_FAILED, B_VERIFY_CALC), fails(B_VERIFY_FAILED, B_VERIFY_CALC),
                    fails(B_VERIFY_FAILED, B_VERIFY_CALC), OK, fails(READ_RESULT_FAILED, B_VERIFY_RESULT),
                    fails(OPEN_FAILED, open_log)}});
  rows->push_back({family,
                   FAMILY_OP_READ,
                   {OK, fails(WAIT_READ_FAILED, B_READ_WAIT), OK, fails(B_CHECK_FAILED, read_calc), OK,
                    fails(B_CHECK_FAILED, read_calc), fails(B_CHECK_FAILED, read_calc), OK, OK,
                    fails(READ_RESULT_FAILED, B_READ_RESULT), fails("读配置命令失败", B_READ_SEND)}});
  rows->push_back({family,
                   FAMILY_OP_WRITE,
                   {OK, fails(B_CHECK_FAILED, B_WRITE_ACK), OK, fails(B_CHECK_FAILED, B_WRITE_CALC),
                    fails(B_CHECK_FAILED, B_WRITE_ACK), fails(B_CHECK_FAILED, B_WRITE_CALC),
                    fails(B_CHECK_FAILED, B_WRITE_CALC), fails(B_CHECK_FAILED, B_WRITE_CALC), OK,
                    fails(READ_RESULT_FAILED, B_WRITE_RESULT), fails(WRITE_COMMAND_FAILED, B_WRITE_SEND)}});
}

const std::vector<cell_row_t>& cell_rows() {
  static const std::vector<cell_row_t> rows = [] {
    std::vector<cell_row_t> r;
    // healthy, silent, silent-after-1, bad-check, bad-status, short-reply,
    // junk-before, junk-after, slow-reply, hang-up-mid, port-gone.
    // A read-all has no status; a silent 146-byte reply outlasts the wait,
    // a silent 7-byte acknowledgement ends empty and fails its check; a
    // hang-up fails a read as it waits, the next write at its start.
    r.push_back({FAMILY_QRN260F,
                 FAMILY_OP_CONNECT,
                 {OK, fails(NO_MODULE, F_CONNECT_NO_ANSWER), OK, fails(NO_MODULE, F_CONNECT_CHECK), OK,
                  fails(NO_MODULE, F_CONNECT_CHECK), fails(NO_MODULE, F_CONNECT_CHECK), OK, OK,
                  fails(NO_MODULE, F_CONNECT_RESULT), fails(OPEN_FAILED, F_OPEN)}});
    r.push_back({FAMILY_QRN260F,
                 FAMILY_OP_READ,
                 {OK, fails(WAIT_READ_FAILED, F_READ_WAIT), OK, fails(F_REPLY_CHECK, F_READ_CRC), OK,
                  fails(F_REPLY_CHECK, F_READ_CRC), fails(F_REPLY_CHECK, F_READ_CRC), OK, OK,
                  fails(READ_RESULT_FAILED, F_READ_RESULT), fails(WRITE_COMMAND_FAILED, F_READ_SEND)}});
    r.push_back({FAMILY_QRN260F,
                 FAMILY_OP_WRITE,
                 {OK, fails(F_REPLY_CHECK, F_WRITE_CHECK), fails(F_REPLY_CHECK, F_WRITE_CHECK, 1),
                  fails(F_REPLY_CHECK, F_WRITE_CHECK), fails(F_REPLY_CHECK, F_WRITE_CHECK),
                  fails(F_REPLY_CHECK, F_WRITE_CHECK), fails(F_REPLY_CHECK, F_WRITE_CHECK), OK, OK,
                  fails("读取写命令应答失败", F_WRITE_RECEIVE), fails(WRITE_COMMAND_FAILED, F_WRITE_SEND)}});
    block_rows(FAMILY_QRN120E, F_OPEN, QRN120E_READ_CALC, &r);
    block_rows(FAMILY_QRN151E, QRN151E_OPEN, QRN151E_READ_CALC, &r);
    return r;
  }();
  return rows;
}

const expect_t& expected(family_t family, family_op_t op, size_t fault) {
  for (const cell_row_t& row : cell_rows())
    if (row.family == family && row.op == op) return row.cells[fault];
  static const expect_t none = fails("<no row in the table>", "");
  return none;
}

// The reads an operation makes, in the bytes each asks for.
std::vector<uint32_t> reads_of(family_t family, family_op_t op) {
  if (family == FAMILY_QRN260F) {
    if (op == FAMILY_OP_WRITE) return std::vector<uint32_t>(34, 7);  // one acknowledgement per register
    return {146};                                                      // the read-all reply
  }
  switch (op) {
    case FAMILY_OP_CONNECT: return {6, 11};  // verification, product information
    case FAMILY_OP_READ: return {65};
    default: return {6};
  }
}

// ------------------------------------------------------------ log entries

std::string visible(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out;
}

// `format` filled as a worker fills it: "%s" with the model, the integer
// conversions in order with `numbers`.
std::string fill(const char* format, const std::string& model, const std::vector<int>& numbers) {
  std::string out;
  size_t next = 0;
  for (const char* p = format; *p != '\0'; p++) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    std::string conv = "%";
    while (p[1] != '\0' && std::string("sdxX").find(p[1]) == std::string::npos) conv += *++p;
    conv += *++p;
    if (conv == "%s") {
      out += model;
      continue;
    }
    char item[16];
    std::snprintf(item, sizeof(item), conv.c_str(), next < numbers.size() ? numbers[next] : -1);
    next++;
    out += item;
  }
  return out;
}

// "" when `entry` is `format` filled with the model, the time of day the
// entry shows and then `bytes`.
std::string entry_problem(const std::string& entry, const char* format, const std::string& model,
                          const std::vector<uint8_t>& bytes) {
  std::vector<int> numbers;
  if (std::string(format).find("%d") != std::string::npos) {
    std::smatch m;
    static const std::regex time(R"(\[([0-9]{1,2})-([0-9]{1,2})-([0-9]{1,2})\])");
    if (!std::regex_search(entry, m, time)) return "log entry without a time of day: " + visible(entry);
    for (int i = 1; i <= 3; i++) numbers.push_back(std::stoi(m[i]));
    if (numbers[0] > 23 || numbers[1] > 59 || numbers[2] > 59) return "log entry with an impossible time of day: " + visible(entry);
  }
  numbers.insert(numbers.end(), bytes.begin(), bytes.end());
  const std::string want = fill(format, model, numbers);
  if (entry == want) return "";
  return "log entry \"" + visible(entry) + "\", want \"" + visible(want) + "\"";
}

// n bytes of v from `from`, zeros where v ends.
std::vector<uint8_t> slice(const std::vector<uint8_t>& v, size_t from, size_t n) {
  std::vector<uint8_t> out(n, 0);
  for (size_t i = 0; i < n && from + i < v.size(); i++) out[i] = v[from + i];
  return out;
}

// ------------------------------------------------------------ bounds

// The longest an operation may take when a fault ends it, from the
// family's time-outs: each exchange its turn-around and the reply's delay,
// the one that fails (there is at most one) the longest its read may last,
// the QRN260F connect its five pauses after "config". A read that gets
// nothing ends on its total time-out (500 ms a byte + 1000 ms) or the outer
// wait (5000 ms), whichever comes first; a reply that stops short ends
// sooner, on the interval. No fault here stalls a write.
struct op_bound_t {
  int64_t exchanges_ms = 0;  // what does not scale
  int64_t waits_ms = 0;      // the time-outs and pauses, at the real scale
};
op_bound_t op_bound(family_t family, family_op_t op, int reply_delay_ms) {
  const com_timing_t& t = com_timing_base();
  op_bound_t b;
  int64_t longest = 0;
  for (uint32_t n : reads_of(family, op)) {
    longest = std::max<int64_t>(longest, std::min<int64_t>(t.read_per_byte_ms * n + t.read_constant_ms, t.read_wait_ms));
    b.exchanges_ms += kExchangeMs + reply_delay_ms;
  }
  b.waits_ms = longest + (family == FAMILY_QRN260F && op == FAMILY_OP_CONNECT ? 5 * t.mode_pause_ms : 0);
  return b;
}
// The time-outs fire at `scale`: what the operation may take, with room for
// a loaded machine. The waits are allowed half way to their real length,
// which an operation whose time-out was not the one its arguments gave
// would last (a hang is the hard stop's).
int64_t allowed_ms(const op_bound_t& b, double scale) {
  return 2 * b.exchanges_ms + 500 + int64_t(b.waits_ms * (1.0 + scale) / 2);
}

// ------------------------------------------------------------ process figures

using tw_test::count_dir;
using tw_test::heap_bytes;
using tw_test::kExactHeap;
using tw_test::rss_kb;

// ------------------------------------------------------------ the cells

// The controls the recorded steps give back, as the window's steps do: the
// failure step by its operation (a connect's: "button", the model and port
// lists; any other's: "button2", read and write), the buttons-ready step
// the connected ones.
enum class controls_t { none, connect, connected };
const char* controls_name(controls_t c) {
  return c == controls_t::connect ? "the connect controls" : c == controls_t::connected ? "the connected controls" : "none";
}

struct outcome_t {
  bool ok = false;       // every check of the cell held
  bool failed = false;   // the operation reported a failure
  std::string text;      // its failure text or its last progress text
  std::string problem;   // the first check that did not hold
  std::vector<std::string> logs;  // the failure entries of every run of the cell
  int64_t ms = 0;
  int64_t allowed = 0;
};

class FaultMatrix : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(tw_test::family_workers_setup()); }

  widget_t* home = reinterpret_cast<widget_t*>(0x1234);  // only handed back in reports

  // An operation with the time-outs at `scale`; the port a connect opens
  // keeps them for the operations after it.
  std::vector<step_t> run(family_t family, family_op_t op, int64_t* ms, double scale = kScale) {
    const family_desc_t* d = family_desc(family);
    const auto t0 = std::chrono::steady_clock::now();
    tk_thread_t* t =
        tw_test::worker_start(d->entries[op], d->thread_names[op], home, tw_test::timing_scaled(scale));
    std::vector<step_t> steps = tw_test::worker_finish(t, family_state(family).lock, kHardStopMs);
    *ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    return steps;
  }

  // What the GUI does after an operation: a failed connect closes the port;
  // the tests close it after the others, as a mode switch or a new connect would.
  static void close_port(family_t family) {
    family_port_close_failed_connect(family);
    family_port_close(family);
  }

  controls_t controls_back(const std::vector<step_t>& steps) const {
    for (const step_t& s : steps) {
      if (s.what != "fail" || s.win != home) continue;
      if (s.kind == OP_CONNECT) return controls_t::connect;
      if (s.kind == OP_WRITE || s.kind == OP_READ) return controls_t::connected;
    }
    for (const step_t& s : steps)
      if (s.what == "buttons" && s.win == home) return controls_t::connected;
    return controls_t::none;
  }

  // Checks the steps of one run against what it should end with; "" when
  // all held. `dump`: the bytes the failure's log entry shows.
  std::string check_run(const std::vector<step_t>& steps, const family_row_t& fam, const op_row_t& op,
                        const expect_t& want, const std::vector<uint8_t>& dump, outcome_t* out) const {
    int fails = 0, buttons = 0, cleanups = 0;
    const step_t* fail = nullptr;
    const step_t* last = nullptr;
    for (const step_t& s : steps) {
      if (s.what == "fail") fails++, fail = &s;
      if (s.what == "buttons") buttons++;
      if (s.what == "cleanup") cleanups++;
      if (s.what != "progress") continue;
      last = &s;
      // The QRN260F connect reports its pauses after "config" as a write.
      const bool pause = fam.family == FAMILY_QRN260F && op.op == FAMILY_OP_CONNECT && s.text == "转换为配置模式.....";
      const int kind_want = pause ? int(PROGRESS_WRITE) : int(op.kind);
      if (s.kind != kind_want)
        return "progress \"" + s.text + "\" of kind " + std::to_string(s.kind);
    }
    out->failed = fails > 0;
    if (fails > 1) return "more than one failure step";
    const controls_t back = controls_back(steps);
    const controls_t back_want = op.op == FAMILY_OP_CONNECT && fail != nullptr ? controls_t::connect : controls_t::connected;
    if (fail != nullptr) {
      out->text = fail->text;
      out->logs.push_back(fail->log);
      if (want.step == nullptr) return "failed: " + fail->text;
      if (fail->text != want.step) return "step text \"" + fail->text + "\", want \"" + want.step + "\"";
      if (fail->kind != op.code) return "failure reported for operation " + std::to_string(fail->kind);
      if (fail->family != fam.family || fail->win != home) return "failure reported for another family or window";
      if (buttons != 0) return "buttons handed back as for a success";
      for (const step_t& s : steps)
        if (s.text == "按键初始化.....") return "success tail after a failure";
      if (cleanups != 1 || steps.back().what != "cleanup" || steps.back().family != fam.family)
        return "no clean-up of the family after the failure";
      std::string p = entry_problem(fail->log, want.log, fam.model, dump);
      if (!p.empty()) return p;
    } else {
      if (last == nullptr) return "nothing reported";
      out->text = last->text;
      if (want.step != nullptr) return std::string("succeeded, want \"") + want.step + "\"";
      if (last->value != 100 || last->text != op.success) return "no success text: " + last->text;
      if (buttons != 1) return "buttons handed back " + std::to_string(buttons) + " times";
      // The QRN151E read leaves its thread to the next read launch.
      const int cleanups_want = fam.family == FAMILY_QRN151E && op.op == FAMILY_OP_READ ? 0 : 1;
      if (cleanups != cleanups_want || (cleanups_want == 1 && steps.back().what != "cleanup"))
        return "clean-up steps: " + std::to_string(cleanups);
    }
    if (back != back_want) return std::string("gives back ") + controls_name(back) + ", want " + controls_name(back_want);
    return "";
  }

  // One cell. The module is fresh; for an operation other than the connect a
  // healthy connect comes first and the fault is set after it.
  outcome_t cell(const family_row_t& fam, const op_row_t& op, size_t fault_index) {
    const fault_row_t& fault = FAULTS[fault_index];
    const expect_t& want = expected(fam.family, op.op, fault_index);
    outcome_t out;
    tw_test::log_clear();  // the captured log would grow over a soak
    current_model_set(fam.model);
    auto sim = std::make_unique<module_sim::Simulator>(fam.model);
    if (!sim->start()) return out.problem = "simulator: " + sim->error(), out;
    tw_test::worker_port_set(sim->slave_path().c_str());
    int64_t ms = 0;
    if (op.op != FAMILY_OP_CONNECT) {
      // The port it opens keeps the time-outs the faulty operation runs at.
      std::vector<step_t> steps = run(fam.family, FAMILY_OP_CONNECT, &ms, fault.scale);
      outcome_t c;
      std::string p = check_run(steps, fam, OPS[0], OK, {}, &c);
      if (!p.empty()) return out.problem = "healthy connect: " + p, out;
    }
    Faults f;
    fault.make(&f);
    const size_t rx0 = sim->received().size(), tx0 = sim->sent().size();
    // The QRN260F connect's "config" asks for no reply: the hang-up comes in
    // its read-all, where the program waits for one.
    if (f.hang_up_after_rx >= 0)
      f.hang_up_after_rx += long(rx0) + (fam.family == FAMILY_QRN260F && op.op == FAMILY_OP_CONNECT ? 7 : 0);
    sim->set_faults(f);
    sim->clear_requests();
    if (fault.port_gone) {
      if (op.op == FAMILY_OP_CONNECT) {
        // Unplugged: its pty goes, and the name chosen names nothing. (Not
        // the pty's own name: another program's new pty may take it at once.)
        sim->stop();
        tw_test::worker_port_set((tw_test::tree_root() + "/ttyUNPLUGGED").c_str());
      } else {
        sim->hang_up();
      }
    }
    std::vector<step_t> steps = run(fam.family, op.op, &out.ms, fault.scale);
    // What the failing exchange's entry shows: what went over the wire, as
    // the module saw it.
    std::vector<uint8_t> dump;
    if (!fault.port_gone) {
      const std::vector<uint8_t> rx = sim->received(), tx = sim->sent();
      if (fam.family == FAMILY_QRN260F && op.op == FAMILY_OP_WRITE) {
        dump = slice(rx, rx0 + 11 * size_t(want.reg), 11);
        const std::vector<uint8_t> ack = slice(tx, tx0 + 7 * size_t(want.reg), 7);
        dump.insert(dump.end(), ack.begin(), ack.end());
      } else {
        dump = slice(tx, tx0, reads_of(fam.family, op.op)[0]);
      }
    }
    out.problem = check_run(steps, fam, op, want, dump, &out);
    out.allowed = allowed_ms(op_bound(fam.family, op.op, f.reply_delay_ms), fault.scale);
    if (out.problem.empty() && out.ms > out.allowed)
      out.problem = "took " + std::to_string(out.ms) + " ms, bound " + std::to_string(out.allowed) + " ms";
    close_port(fam.family);
    sim.reset();

    // The next connect and the same operation (a read after a connect) on a
    // healthy module.
    auto healthy = std::make_unique<module_sim::Simulator>(fam.model);
    if (!healthy->start()) return out.problem = "simulator: " + healthy->error(), out;
    tw_test::worker_port_set(healthy->slave_path().c_str());
    const op_row_t& again = op.op == FAMILY_OP_CONNECT ? op_row(FAMILY_OP_READ) : op;
    for (const op_row_t* next : {&OPS[0], &again}) {
      outcome_t o;
      std::string p = check_run(run(fam.family, next->op, &ms), fam, *next, OK, {}, &o);
      if (out.problem.empty() && !p.empty()) out.problem = std::string("next ") + next->name + ": " + p;
    }
    close_port(fam.family);
    out.ok = out.problem.empty();
    return out;
  }
};

TEST_F(FaultMatrix, EveryFamilyOperationAndFault) {
  std::map<std::string, outcome_t> seen;
  int cells = 0, bad = 0;
  for (const family_row_t& fam : FAMILIES)
    for (const op_row_t& op : OPS)
      for (size_t i = 0; i < kFaults; i++) {
        const std::string key = std::string(fam.model) + " " + op.name + " " + FAULTS[i].name;
        outcome_t o = cell(fam, op, i);
        cells++;
        if (!o.ok) {
          bad++;
          ADD_FAILURE() << key << ": " << o.problem;
        }
        seen[key] = o;
      }
  // The matrix: one line per family and operation, one column per fault,
  // each with the text the user saw and the time against its bound.
  std::printf("fault matrix: %d cells, %d failing\n", cells, bad);
  for (const family_row_t& fam : FAMILIES)
    for (const op_row_t& op : OPS) {
      std::printf("%s %-7s", fam.model, op.name);
      for (const fault_row_t& fault : FAULTS) {
        const outcome_t& o = seen[std::string(fam.model) + " " + op.name + " " + fault.name];
        std::printf(" | %s: %s %s %lld/%lld ms", fault.name, o.ok ? "pass" : "FAIL", o.text.c_str(),
                    static_cast<long long>(o.ms), static_cast<long long>(o.allowed));
      }
      std::printf("\n");
    }
}

// A port text longer than the 99 bytes a port name may have: the connect
// says the port could not be opened, and a connect to a module works next,
// its replies waited for with the real time-outs: no time-out is under test.
TEST_F(FaultMatrix, OverLongPortTextFailsTheConnectCleanly) {
  struct patient_scope_t {
    tw_test::patient_reads_t backend;
    patient_scope_t() { serial_backend_install(&backend); }
    ~patient_scope_t() { serial_backend_install(nullptr); }
  } patient;
  for (const family_row_t& fam : FAMILIES) {
    SCOPED_TRACE(fam.model);
    current_model_set(fam.model);
    tw_test::worker_port_set(("/dev/" + std::string(150, 'x')).c_str());
    int64_t ms = 0;
    outcome_t o;
    const expect_t open_failed = fails(OPEN_FAILED, fam.family == FAMILY_QRN151E ? QRN151E_OPEN : F_OPEN);
    EXPECT_EQ(check_run(run(fam.family, FAMILY_OP_CONNECT, &ms), fam, OPS[0], open_failed, {}, &o), "");
    EXPECT_TRUE(o.failed);
    close_port(fam.family);
    module_sim::Simulator sim(fam.model);
    ASSERT_TRUE(sim.start()) << sim.error();
    tw_test::worker_port_set(sim.slave_path().c_str());
    outcome_t next;
    EXPECT_EQ(check_run(run(fam.family, FAMILY_OP_CONNECT, &ms), fam, OPS[0], OK, {}, &next), "");
    close_port(fam.family);
  }
}

// 1 000 operations with faults drawn from the table (fixed seed): after the
// first 50, the process's descriptors, threads and memory stay where they
// were, and every failure left one whole log entry.
TEST_F(FaultMatrix, SoakOfAThousandOperationsLeaksNothing) {
  std::mt19937 rng(1000);
  const int kOps = 1000;
  size_t fds0 = 0, threads0 = 0, rss0 = 0, heap0 = 0;
  int done = 0, failures = 0, bad = 0;
  std::string first_bad;
  ASSERT_EQ(err_log_init(), RET_OK);
  const std::string err_log = err_log_path();
  std::remove(err_log.c_str());
  std::string entries;  // every entry the failures reported, in order
  // Each cell runs up to three operations (a connect first, the next connect
  // and the same operation after), so cells are drawn until the count is reached.
  while (done < kOps) {
    const family_row_t& fam = FAMILIES[rng() % std::size(FAMILIES)];
    const op_row_t& op = OPS[rng() % std::size(OPS)];
    const size_t fault = rng() % kFaults;
    outcome_t o = cell(fam, op, fault);
    // As the GUI's failure step does with the entry.
    for (const std::string& e : o.logs) {
      entries += e;
      err_log_append(e.c_str());
    }
    done += op.op == FAMILY_OP_CONNECT ? 3 : 4;
    failures += o.failed;
    if (!o.ok && bad++ == 0)
      first_bad = std::string(fam.model) + " " + op.name + " " + FAULTS[fault].name + ": " + o.problem;
    if (fds0 == 0 && done >= 50) {
      fds0 = count_dir("/proc/self/fd");
      threads0 = count_dir("/proc/self/task");
      rss0 = rss_kb();
      heap0 = kExactHeap ? heap_bytes() - entries.capacity() : 0;  // the test's own record of the entries aside
    }
  }
  const size_t fds = count_dir("/proc/self/fd"), threads = count_dir("/proc/self/task"), rss = rss_kb();
  const size_t heap = kExactHeap ? heap_bytes() - entries.capacity() : 0;
  std::printf("soak: %d operations, %d failures reported, fds %zu -> %zu, threads %zu -> %zu, heap %zu -> %zu bytes, "
              "rss %zu -> %zu kB\n",
              done, failures, fds0, fds, threads0, threads, heap0, heap, rss0, rss);
  EXPECT_EQ(bad, 0) << first_bad;
  EXPECT_GT(failures, 100);
  EXPECT_TRUE(tw_test::read_file(err_log.c_str()) == entries) << "an entry of the error log is missing or torn";
  EXPECT_EQ(fds, fds0);
  EXPECT_EQ(threads, threads0);
  if (kExactHeap) {
    EXPECT_LT(heap, heap0 + 16 * 1024) << "the heap grew";
  } else {
    EXPECT_LT(rss, rss0 + 4 * 1024) << "memory grew";
  }
}

}  // namespace
