// The QRN120E connect, write and read workers, whole, against the
// in-process simulator paced at 9600 8N2: each run as a ratio to its wire
// time, split into wire time, the simulator's turnaround and the program's
// own (exchange_split.h). Prints figures; never fails on a time.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "device/exchange_workers.h"
#include "device/family.h"
#include "device/report.h"
#include "exchange_split.h"
#include "family_qrn120e/qrn120e_regs.h"
#include "family_qrn120e/qrn120e_workers.h"
#include "module_sim.h"
#include "serial/com_channel.h"

namespace {

bench::run_split_t run(module_sim::Simulator& sim, family_op_t op, double byte_s) {
  const family_desc_t* d = family_desc(FAMILY_QRN120E);
  return bench::timed_run(sim, d->entries[op], d->thread_names[op], byte_s);
}

void close_port() {
  com_close(family_record(FAMILY_QRN120E)->com_handle);
  family_record(FAMILY_QRN120E)->com_handle = nullptr;
  family_record(FAMILY_QRN120E)->port_open = 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
  if (!bench::bench_setup()) {
    std::printf("cannot make a working folder\n");
    return 1;
  }
  current_model_set("QRN120E");
  qrn120e_workers_register();
  family_record(FAMILY_QRN120E) = dev_open("QRN120E");

  module_sim::Simulator sim("QRN120E");
  if (!sim.start()) {
    std::printf("simulator: %s\n", sim.error().c_str());
    return 1;
  }
  module_sim::Faults paced;
  paced.pace_baud = 9600;
  paced.bits_per_byte = 11;
  sim.set_faults(paced);
  const double byte_s = 11.0 / 9600;

  std::vector<bench::run_split_t> connects, writes, reads;
  for (int i = 0; i < runs; i++) {
    connects.push_back(run(sim, FAMILY_OP_CONNECT, byte_s));
    if (family_record(FAMILY_QRN120E)->com_handle == nullptr) {
      std::printf("connect failed\n");
      return 1;
    }
    if (i + 1 < runs) close_port();  // as the mode switch does
  }
  for (int i = 0; i < runs; i++) writes.push_back(run(sim, FAMILY_OP_WRITE, byte_s));
  for (int i = 0; i < runs; i++) reads.push_back(run(sim, FAMILY_OP_READ, byte_s));

  std::printf("QRN120E paced 9600 8N2, %d failures:\n", bench::g_failures);
  bench::print_runs("connect", connects);
  bench::print_runs("write", writes);
  bench::print_runs("read", reads);

  // Unpaced: what a run costs besides the line, the simulator's turnaround included.
  sim.set_faults(module_sim::Faults{});
  const int unpaced = 10 * runs;
  std::vector<double> c_ms, w_ms, r_ms;
  for (int i = 0; i < unpaced; i++) {
    close_port();
    c_ms.push_back(run(sim, FAMILY_OP_CONNECT, 0).inside.total * 1e3);
  }
  for (int i = 0; i < unpaced; i++) w_ms.push_back(run(sim, FAMILY_OP_WRITE, 0).inside.total * 1e3);
  for (int i = 0; i < unpaced; i++) r_ms.push_back(run(sim, FAMILY_OP_READ, 0).inside.total * 1e3);
  auto worst = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
  std::printf("QRN120E unpaced, inside the worker thread, %d runs each, %d failures in all:\n", unpaced, bench::g_failures);
  std::printf("  connect median %.3f ms worst %.3f ms; write median %.3f ms worst %.3f ms; read median %.3f ms worst "
              "%.3f ms\n",
              bench::median(c_ms), worst(c_ms), bench::median(w_ms), worst(w_ms), bench::median(r_ms), worst(r_ms));
  close_port();
  return 0;
}
