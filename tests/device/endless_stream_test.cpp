// A module that never stops sending in configuration mode, for every family
// and operation: the operation ends within a bound with its own failure
// text (or succeeds, where the module's reply still gets through), the lock
// and the buttons come back, memory stays where it was however many bytes
// poured in, and a connect and a read on a healthy module work next.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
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
#include "report_recorder.h"
#include "serial/com_channel.h"
#include "family_cells.h"
#include "tw_test.h"

namespace {

using module_sim::Faults;
using step_t = tw_test::report_step_t;

// At 0.05 a read's outer wait would be 250 ms and the gap allowed between two
// bytes 50 ms: a loaded machine that runs the simulator that much late made a
// healthy connect read "设备无应答", or cut a paced stream's reply short so
// that its zeroed tail passed the check byte and failed the header instead
// ("校验配置失败" for "检测配置失败"). Here they are 1 s and 200 ms.
constexpr double kScale = 0.2;
// Far above the longest time-out chain of any operation at this scale; only
// a read or drain that follows the stream for ever reaches it.
constexpr int kBoundMs = 6000;

// Bytes a reply of every family begins with, so that the stream looks like
// the start of one again and again.
const std::vector<uint8_t> kBabble = {0xF7, 0xF8, 0x55, 0xAA, 0x00, 0x03, 0x80};

using tw_test::FAMILIES;
using tw_test::family_row_t;

struct op_row_t {
  family_op_t op;
  const char* name;
  const char* success;
};
const op_row_t OPS[] = {
    {FAMILY_OP_CONNECT, "connect", "连接成功"},
    {FAMILY_OP_READ, "read", "读配置完成"},
    {FAMILY_OP_WRITE, "write", "写配置完成"},
};

struct stream_row_t {
  const char* name;
  bool replies;     // the module still answers, inside the stream
  unsigned pace;    // 0: as fast as the port takes it
};
const stream_row_t STREAMS[] = {
    {"stream only", false, 0},
    {"stream only at 9600 baud", false, 9600},
    {"stream around the replies", true, 0},
    {"stream around the replies at 9600 baud", true, 9600},
};

using tw_test::heap_bytes;
using tw_test::kExactHeap;
using tw_test::rss_kb;

struct outcome_t {
  bool failed = false;
  std::string text;     // the failure text, or the last progress text
  std::string problem;  // the first check that did not hold
  int64_t ms = 0;
};

class EndlessStream : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(tw_test::family_workers_setup()); }

  widget_t* home = reinterpret_cast<widget_t*>(0x1234);

  // One operation; the steps it reported, checked: one failure with its
  // text, the clean-up and no buttons-ready, or a success with its text.
  outcome_t run(family_t family, const op_row_t& op) {
    outcome_t out;
    const family_desc_t* d = family_desc(family);
    const auto t0 = std::chrono::steady_clock::now();
    tk_thread_t* t =
        tw_test::worker_start(d->entries[op.op], d->thread_names[op.op], home, tw_test::timing_scaled(kScale));
    std::vector<step_t> steps = tw_test::worker_finish(t, family_state(family).lock, kBoundMs);
    out.ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    int fails = 0, buttons = 0, cleanups = 0;
    const step_t* last = nullptr;
    for (const step_t& s : steps) {
      if (s.what == "fail") fails++, out.text = s.text;
      if (s.what == "buttons") buttons++;
      if (s.what == "cleanup") cleanups++;
      if (s.what == "progress") last = &s;
    }
    out.failed = fails > 0;
    if (out.ms >= kBoundMs) {
      out.problem = "did not end within " + std::to_string(kBoundMs) + " ms";
    } else if (fails > 1) {
      out.problem = "more than one failure step";
    } else if (out.failed) {
      if (out.text.empty()) out.problem = "failure without a text";
      else if (buttons != 0) out.problem = "buttons handed back as for a success";
      else if (cleanups != 1) out.problem = "no clean-up after the failure";
    } else if (last == nullptr || last->value != 100 || last->text != op.success || buttons != 1) {
      out.problem = "neither a failure nor a success";
    } else {
      out.text = last->text;
    }
    return out;
  }

  void close_port(family_t family) {
    family_port_close_failed_connect(family);
    family_port_close(family);
  }

  // The operation against a module that streams; a healthy connect first
  // for the others. Then a connect and a read on a healthy module.
  outcome_t cell(const family_row_t& fam, const op_row_t& op, const stream_row_t& stream) {
    outcome_t out;
    tw_test::log_clear();
    current_model_set(fam.model);
    auto sim = std::make_unique<module_sim::Simulator>(fam.model);
    // The simulator's own record of what it sent would grow with the stream.
    sim->set_record_limit(4096);
    if (!sim->start()) return out.problem = "simulator: " + sim->error(), out;
    tw_test::worker_port_set(sim->slave_path().c_str());
    if (op.op != FAMILY_OP_CONNECT) {
      outcome_t c = run(fam.family, OPS[0]);
      if (!c.problem.empty() || c.failed)
        return out.problem = "healthy connect: " + c.problem + c.text + "; log: " + tw_test::log_text(), out;
    }
    Faults f;
    f.babble = kBabble;
    f.silent = !stream.replies;
    f.pace_baud = stream.pace;
    sim->set_faults(f);
    out = run(fam.family, op);
    close_port(fam.family);
    sim.reset();

    auto healthy = std::make_unique<module_sim::Simulator>(fam.model);
    if (!healthy->start()) return out.problem = "simulator: " + healthy->error(), out;
    tw_test::worker_port_set(healthy->slave_path().c_str());
    for (const op_row_t* next : {&OPS[0], &OPS[1]}) {
      outcome_t o = run(fam.family, *next);
      if (out.problem.empty() && (!o.problem.empty() || o.failed))
        out.problem = std::string("next ") + next->name + ": " + o.problem + o.text + "; log: " + tw_test::log_text();
    }
    close_port(fam.family);
    return out;
  }
};

// What each operation says when nothing but the stream comes back: the
// reply it reads is the stream's bytes, so its check fails.
struct said_t {
  family_t family;
  family_op_t op;
  const char* text;
};
const said_t SAID[] = {
    {FAMILY_QRN260F, FAMILY_OP_CONNECT, "设备无应答，请检查串口与设备"},
    {FAMILY_QRN260F, FAMILY_OP_READ, "应答帧校验失败"},
    {FAMILY_QRN260F, FAMILY_OP_WRITE, "应答帧校验失败"},
    {FAMILY_QRN120E, FAMILY_OP_CONNECT, "验证产品标识失败"},
    {FAMILY_QRN120E, FAMILY_OP_READ, "检测配置失败"},
    {FAMILY_QRN120E, FAMILY_OP_WRITE, "检测配置失败"},
    {FAMILY_QRN151E, FAMILY_OP_CONNECT, "验证产品标识失败"},
    {FAMILY_QRN151E, FAMILY_OP_READ, "检测配置失败"},
    {FAMILY_QRN151E, FAMILY_OP_WRITE, "检测配置失败"},
};

const char* said(family_t family, family_op_t op) {
  for (const said_t& s : SAID)
    if (s.family == family && s.op == op) return s.text;
  return "";
}

TEST_F(EndlessStream, EveryOperationEndsAndTheNextWorks) {
  // A first cell warms up what stays (threads' stacks, the log, the records).
  cell(FAMILIES[0], OPS[0], STREAMS[0]);
  const size_t rss0 = rss_kb(), heap0 = heap_bytes();
  for (const family_row_t& fam : FAMILIES)
    for (const op_row_t& op : OPS)
      for (const stream_row_t& stream : STREAMS) {
        SCOPED_TRACE(std::string(fam.model) + " " + op.name + ", " + stream.name);
        outcome_t o = cell(fam, op, stream);
        std::printf("endless stream: %s %-7s %-40s %s %s (%lld ms)\n", fam.model, op.name, stream.name,
                    o.failed ? "failed:" : "ended:", o.text.c_str(), static_cast<long long>(o.ms));
        EXPECT_EQ(o.problem, "");
        if (!stream.replies) {
          EXPECT_TRUE(o.failed);
          EXPECT_EQ(o.text, said(fam.family, op.op));
        }
      }
  const size_t rss = rss_kb(), heap = heap_bytes();
  std::printf("endless stream: rss %zu -> %zu kB, heap %zu -> %zu bytes\n", rss0, rss, heap0, heap);
  if (kExactHeap) {
    EXPECT_LT(heap, heap0 + 64 * 1024) << "the heap grew with the stream";
  } else {
    EXPECT_LT(rss, rss0 + 4 * 1024) << "memory grew with the stream";
  }
}

}  // namespace
