// Every family (one model each) x every worker operation x every fault the
// simulator makes, in one table: each cell runs the operation against a
// faulty module and checks what the user is told, that it ends within a
// bound, that the lock and the buttons are given back, and that a connect
// and a read on a healthy module work right after. The matrix is printed.
// A soak of the same cells drawn at random follows, checking that open
// descriptors, threads and memory stay flat and that every failure left one
// whole log entry.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "app/report.h"
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();  // the sanitizer runtime's
#endif
#include "device/family.h"
#include "device/launch.h"
#include "family_qrn120e/qrn120e_workers.h"
#include "family_qrn151e/qrn151e_workers.h"
#include "family_qrn260f/qrn260f_regs.h"
#include "family_qrn260f/qrn260f_workers.h"
#include "module_sim.h"
#include "report_recorder.h"
#include "serial/com_channel.h"
#include "tw_test.h"

namespace {

using module_sim::Faults;
using step_t = tw_test::report_step_t;

constexpr double kScale = 0.05;
// No cell may take longer: the longest time-out chain of any operation at
// this scale is far below it, so only a hang reaches it.
constexpr int kBoundMs = 6000;

struct family_row_t {
  family_t family;
  const char* model;
};
const family_row_t FAMILIES[] = {
    {FAMILY_QRN260F, "QRN260F"},
    {FAMILY_QRN120E, "QRN120E"},
    {FAMILY_QRN151E, "QRN151E"},
};

struct op_row_t {
  family_op_t op;
  const char* name;
  const char* success;  // the last progress text of a success
};
const op_row_t OPS[] = {
    {FAMILY_OP_CONNECT, "connect", "连接成功"},
    {FAMILY_OP_READ, "read", "读配置完成"},
    {FAMILY_OP_WRITE, "write", "写配置完成"},
};

enum class expect_t { success, failure, either };

struct fault_row_t {
  const char* name;
  expect_t expect;
  void (*make)(Faults* f);
  bool port_gone = false;  // the port is gone before the operation opens or uses it
};
const fault_row_t FAULTS[] = {
    {"healthy", expect_t::success, [](Faults*) {}},
    {"silent", expect_t::failure, [](Faults* f) { f->silent = true; }},
    // Whether a second request comes depends on the operation.
    {"silent-after-1", expect_t::either, [](Faults* f) { f->answer_first = 1; }},
    {"bad-check", expect_t::failure, [](Faults* f) { f->bad_check_on = Faults::kEvery; }},
    {"bad-status", expect_t::either, [](Faults* f) { f->bad_status_on = Faults::kEvery; }},
    {"short-reply", expect_t::failure, [](Faults* f) { f->short_reply = 3; }},
    {"junk-before", expect_t::either, [](Faults* f) { f->junk_before = {0x00, 0x55, 0xF7}; }},
    {"junk-after", expect_t::either, [](Faults* f) { f->junk_after = {0xAA, 0x00}; }},
    {"slow-reply", expect_t::failure, [](Faults* f) { f->reply_delay_ms = 1500; }},
    {"hang-up-mid", expect_t::failure, [](Faults* f) { f->hang_up_after_rx = 3; }},
    {"port-gone", expect_t::failure, [](Faults*) {}, true},
};

// A failure entry: from its leading line end through the time of day
// "[h-m-s]" to what was read; entries differ by family beyond that (the
// read-back dumps of the QRN120E and QRN151E end without a line end).
bool whole_entry(const std::string& log) {
  static const std::regex shape(R"(\n[^\x00]*\[[0-9]{1,2}-[0-9]{1,2}-[0-9]{1,2}\][^\x00]+)");
  return std::regex_match(log, shape);
}

size_t count_dir(const char* path) {
  size_t n = 0;
  if (DIR* d = opendir(path)) {
    while (readdir(d) != nullptr) n++;
    closedir(d);
  }
  return n;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kExactHeap = true;
// Bytes the heap holds live, counted exactly by the sanitizer's allocator
// (its RSS also holds what it keeps in quarantine after a free).
size_t heap_bytes() { return __sanitizer_get_current_allocated_bytes(); }
#else
// glibc's figures move with its per-thread caches, so RSS is the measure.
constexpr bool kExactHeap = false;
size_t heap_bytes() { return 0; }
#endif

size_t rss_kb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  return 0;
}

struct outcome_t {
  bool ok = false;       // every check of the cell held
  bool failed = false;   // the operation reported a failure
  std::string text;      // its failure text or its last progress text
  std::string problem;   // the first check that did not hold
  std::vector<std::string> logs;  // the failure entries of every run of the cell
  int64_t ms = 0;
};

class FaultMatrix : public ::testing::Test {
 protected:
  void SetUp() override {
    tw_test::setup_tree();
    com_timing_set_scale(kScale);
    qrn260f_workers_register();
    qrn120e_workers_register();
    qrn151e_workers_register();
    if (g_dev_qrn260f == nullptr) g_dev_qrn260f = dev_open("QRN260F");
    if (g_dev_qrn120e == nullptr) g_dev_qrn120e = dev_open("QRN120E");
    ASSERT_NE(g_dev_qrn260f, nullptr);
    ASSERT_NE(g_dev_qrn120e, nullptr);
    ASSERT_EQ(qrn151e_holders_init(), RET_OK);
    // The frames a write sends are those of the last render, as the window
    // renders when a family is chosen.
    qrn260f_write_defaults(g_dev_qrn260f->props, true);
    qrn260f_rebuild(g_dev_qrn260f);
    log_dir_ensure();
    tw_test::report_recorder_install();
  }
  void TearDown() override { com_timing_set_scale(1.0); }

  widget_t* home = reinterpret_cast<widget_t*>(0x1234);  // only handed back in reports

  std::vector<step_t> run(family_t family, family_op_t op, int64_t* ms) {
    const family_desc_t* d = family_desc(family);
    const auto t0 = std::chrono::steady_clock::now();
    tk_thread_t* t = tw_test::worker_start(d->entries[op], d->thread_names[op], home);
    std::vector<step_t> steps = tw_test::worker_finish(t, family_state(family).lock, kBoundMs);
    *ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    return steps;
  }

  // What the GUI does after an operation: a failed connect closes the port;
  // the tests close it after the others, as a mode switch or a new connect would.
  void close_port(family_t family) {
    family_port_close_failed_connect(family);
    family_port_close(family);
  }

  // Checks the steps of one run; "" when all held.
  static std::string check_steps(const std::vector<step_t>& steps, const op_row_t& op, outcome_t* out) {
    int fails = 0, buttons = 0, cleanups = 0;
    const step_t* fail = nullptr;
    for (const step_t& s : steps) {
      if (s.what == "fail") fails++, fail = &s;
      if (s.what == "buttons") buttons++;
      if (s.what == "cleanup") cleanups++;
    }
    out->failed = fails > 0;
    if (fails > 1) return "more than one failure step";
    if (fail != nullptr) {
      out->text = fail->text;
      out->logs.push_back(fail->log);
      if (fail->text.empty()) return "failure without a text";
      if (buttons != 0) return "buttons handed back as for a success";
      if (cleanups != 1 || steps.back().what != "cleanup") return "no clean-up after the failure";
      if (!whole_entry(fail->log)) return "log entry missing or torn: " + fail->log;
      return "";
    }
    const step_t* last = nullptr;
    for (const step_t& s : steps)
      if (s.what == "progress") last = &s;
    if (last == nullptr) return "nothing reported";
    out->text = last->text;
    if (buttons != 1) return "buttons not handed back";
    if (last->value != 100 || last->text != op.success) return "no success text: " + last->text;
    return "";
  }

  // One cell. The module is fresh; for an operation other than the connect a
  // healthy connect comes first and the fault is set after it.
  outcome_t cell(const family_row_t& fam, const op_row_t& op, const fault_row_t& fault) {
    outcome_t out;
    tw_test::log_clear();  // the captured log would grow over a soak
    current_model_set(fam.model);
    auto sim = std::make_unique<module_sim::Simulator>(fam.model);
    if (!sim->start()) return out.problem = "simulator: " + sim->error(), out;
    com_selected_port_set(sim->slave_path().c_str());
    int64_t ms = 0;
    if (op.op != FAMILY_OP_CONNECT) {
      std::vector<step_t> steps = run(fam.family, FAMILY_OP_CONNECT, &ms);
      outcome_t c;
      std::string p = check_steps(steps, OPS[0], &c);
      if (!p.empty() || c.failed) return out.problem = "healthy connect: " + (p.empty() ? c.text : p), out;
    }
    Faults f;
    fault.make(&f);
    sim->set_faults(f);
    sim->clear_requests();
    if (fault.port_gone) {
      if (op.op == FAMILY_OP_CONNECT) {
        // Unplugged: its pty goes, and the name chosen names nothing. (Not
        // the pty's own name: another program's new pty may take it at once.)
        sim->stop();
        com_selected_port_set((tw_test::tree_root() + "/ttyUNPLUGGED").c_str());
      } else {
        sim->hang_up();
      }
    }
    std::vector<step_t> steps = run(fam.family, op.op, &out.ms);
    out.problem = check_steps(steps, op, &out);
    if (out.problem.empty() && fault.expect == expect_t::success && out.failed) out.problem = "failed: " + out.text;
    if (out.problem.empty() && fault.expect == expect_t::failure && !out.failed) out.problem = "succeeded";
    if (out.problem.empty() && out.ms >= kBoundMs) out.problem = "took " + std::to_string(out.ms) + " ms";
    close_port(fam.family);
    sim.reset();

    // The next connect and read on a healthy module.
    auto healthy = std::make_unique<module_sim::Simulator>(fam.model);
    if (!healthy->start()) return out.problem = "simulator: " + healthy->error(), out;
    com_selected_port_set(healthy->slave_path().c_str());
    for (const op_row_t* next : {&OPS[0], &OPS[1]}) {
      outcome_t o;
      std::vector<step_t> s = run(fam.family, next->op, &ms);
      std::string p = check_steps(s, *next, &o);
      if (out.problem.empty() && (!p.empty() || o.failed))
        out.problem = std::string("next ") + next->name + ": " + (p.empty() ? o.text : p);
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
      for (const fault_row_t& fault : FAULTS) {
        const std::string key = std::string(fam.model) + " " + op.name + " " + fault.name;
        outcome_t o = cell(fam, op, fault);
        cells++;
        if (!o.ok) {
          bad++;
          ADD_FAILURE() << key << ": " << o.problem;
        }
        seen[key] = o;
      }
  // The matrix: one line per family and operation, one column per fault.
  std::printf("fault matrix: %d cells, %d failing\n", cells, bad);
  for (const family_row_t& fam : FAMILIES)
    for (const op_row_t& op : OPS) {
      std::printf("%s %-7s", fam.model, op.name);
      for (const fault_row_t& fault : FAULTS) {
        const outcome_t& o = seen[std::string(fam.model) + " " + op.name + " " + fault.name];
        std::printf(" | %s: %s %s (%lld ms)", fault.name, o.ok ? "pass" : "FAIL", o.text.c_str(),
                    static_cast<long long>(o.ms));
      }
      std::printf("\n");
    }
}

// A port text longer than the 99 bytes a port name may have: the connect
// says the port could not be opened, and a connect to a module works next.
TEST_F(FaultMatrix, OverLongPortTextFailsTheConnectCleanly) {
  for (const family_row_t& fam : FAMILIES) {
    SCOPED_TRACE(fam.model);
    current_model_set(fam.model);
    com_selected_port_set(("/dev/" + std::string(150, 'x')).c_str());
    int64_t ms = 0;
    outcome_t o;
    EXPECT_EQ(check_steps(run(fam.family, FAMILY_OP_CONNECT, &ms), OPS[0], &o), "");
    EXPECT_TRUE(o.failed);
    EXPECT_EQ(o.text, "串口打开失败");
    close_port(fam.family);
    module_sim::Simulator sim(fam.model);
    ASSERT_TRUE(sim.start()) << sim.error();
    com_selected_port_set(sim.slave_path().c_str());
    outcome_t next;
    EXPECT_EQ(check_steps(run(fam.family, FAMILY_OP_CONNECT, &ms), OPS[0], &next), "");
    EXPECT_FALSE(next.failed) << next.text;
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
  // and read after), so cells are drawn until the count is reached.
  while (done < kOps) {
    const family_row_t& fam = FAMILIES[rng() % std::size(FAMILIES)];
    const op_row_t& op = OPS[rng() % std::size(OPS)];
    const fault_row_t& fault = FAULTS[rng() % std::size(FAULTS)];
    outcome_t o = cell(fam, op, fault);
    // As the GUI's failure step does with the entry.
    for (const std::string& e : o.logs) {
      entries += e;
      err_log_append(e.c_str());
    }
    done += op.op == FAMILY_OP_CONNECT ? 3 : 4;
    failures += o.failed;
    if (!o.ok && bad++ == 0)
      first_bad = std::string(fam.model) + " " + op.name + " " + fault.name + ": " + o.problem;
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
