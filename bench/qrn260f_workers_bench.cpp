// The QRN260F write and read workers, whole, against the in-process
// simulator: paced at 9600 8N2 as a ratio to the wire time, and unpaced.
// Each run is a worker thread from start to join plus the steps it queued.
// Prints figures; never fails on a time.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/report.h"
#include "device/exchange_workers.h"
#include "device/family.h"
#include "family_qrn260f/qrn260f_regs.h"
#include "family_qrn260f/qrn260f_workers.h"
#include "exchange_split.h"
#include "module_sim.h"
#include "serial/com_channel.h"

namespace {

using bench::g_failures;
using bench::g_successes;

std::string g_port;  // the simulator's

// Seconds of one whole worker run.
double run(worker_entry_t entry, const char* name) {
  // The clock starts before the thread is created and stops after the pump, so thread start, join,
  // destroy and the queued steps all count towards the figure.
  const auto t0 = std::chrono::steady_clock::now();
  tk_thread_t* t = worker_thread_start(entry, name, worker_args_t{nullptr, current_model_get(), g_port, com_timing_base()});
  if (t == nullptr) return 0;
  tk_thread_join(t);
  tk_thread_destroy(t);
  // Runs on the calling thread, after the join, so that what the worker queued is done before the
  // next run starts.
  idle_manual_pump();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

using bench::median;

struct figures_t {
  std::vector<double> write_s, read_s;
};

// All writes come first, then all reads, over the connection main opened. The simulator's records
// are cleared only at the end, outside every timed run.
figures_t measure(module_sim::Simulator& sim, int writes, int reads) {
  figures_t f;
  for (int i = 0; i < writes; i++) f.write_s.push_back(run(qrn260f_write_entry, family_desc(FAMILY_QRN260F)->thread_names[FAMILY_OP_WRITE]));
  for (int i = 0; i < reads; i++) f.read_s.push_back(run(qrn260f_read_entry, family_desc(FAMILY_QRN260F)->thread_names[FAMILY_OP_READ]));
  sim.clear_received();
  sim.clear_requests();
  return f;
}

}  // namespace

// Set-up order matters: the model and family record come first, then the simulator, whose port
// path run() hands to the worker. One connect run opens the port for both the paced and the
// unpaced part.
int main() {
  if (!bench::bench_setup()) {
    std::printf("cannot make a working folder\n");
    return 1;
  }
  current_model_set("QRN260F");
  qrn260f_workers_register();
  family_record(FAMILY_QRN260F) = dev_open("QRN260F");
  qrn260f_rebuild(family_record(FAMILY_QRN260F));

  module_sim::Simulator sim("QRN260F");
  if (!sim.start()) {
    std::printf("simulator: %s\n", sim.error().c_str());
    return 1;
  }
  g_port = sim.slave_path();
  // run() returns only a time, so success is judged by the com_handle in the family record.
  run(qrn260f_connect_entry, family_desc(FAMILY_QRN260F)->thread_names[FAMILY_OP_CONNECT]);
  if (family_record(FAMILY_QRN260F)->com_handle == nullptr) {
    std::printf("connect failed\n");
    return 1;
  }


  module_sim::Faults paced;
  paced.pace_baud = 9600;
  // 8N2 puts 11 bits on the wire per byte: 1 start, 8 data, 2 stop. At 9600 baud that is about
  // 1.146 ms a byte, so an exchange of 11 bytes out and 7 back takes 18 x 1.146 = 20.6 ms.
  paced.bits_per_byte = 11;
  sim.set_faults(paced);
  // Zeroed after the connect run, so that the totals printed below cover the paced runs alone.
  g_failures = g_successes = 0;
  const int paced_writes = 5, paced_reads = 10;
  // Must match the pacing set above, since the wire time is worked out from it.
  const double byte_s = 11.0 / 9600;
  const family_desc_t* d = family_desc(FAMILY_QRN260F);
  std::vector<bench::run_split_t> paced_w, paced_r;
  for (int i = 0; i < paced_writes; i++)
    paced_w.push_back(bench::timed_run(sim, qrn260f_write_entry, d->thread_names[FAMILY_OP_WRITE], byte_s));
  for (int i = 0; i < paced_reads; i++)
    paced_r.push_back(bench::timed_run(sim, qrn260f_read_entry, d->thread_names[FAMILY_OP_READ], byte_s));
  std::printf("paced 9600 8N2 (%d of %d runs succeeded, %d failed):\n", g_successes, paced_writes + paced_reads,
              g_failures);
  bench::print_runs("write", paced_w);
  bench::print_runs("read", paced_r);
  // What the split's program share cannot go below on this machine now: the
  // write's exchanges with no program code in them.
  const double write_wire = paced_w.empty() ? 0 : paced_w.front().inside.wire;
  bench::print_floor(bench::pty_floor(5 * int(QRN260F_REG_COUNT), int(QRN260F_ACK_SIZE),
                                      int(QRN260F_WRITE_FRAME_SIZE), byte_s),
                     int(QRN260F_REG_COUNT), write_wire);

  // Default faults replace the paced ones, which lifts the pacing for the runs that follow.
  sim.set_faults(module_sim::Faults{});
  g_failures = g_successes = 0;
  const int writes = 100, reads = 300;
  figures_t u = measure(sim, writes, reads);
  std::printf("unpaced (%d of %d runs succeeded, %d failed):\n", g_successes, writes + reads, g_failures);
  // Seconds times 1e3 gives milliseconds. Dereferencing max_element needs a non-empty vector, so
  // keep both run counts above zero.
  std::printf("  write: median %.2f ms, worst %.2f ms\n", median(u.write_s) * 1e3,
              *std::max_element(u.write_s.begin(), u.write_s.end()) * 1e3);
  std::printf("  read:  median %.2f ms, worst %.2f ms\n", median(u.read_s) * 1e3,
              *std::max_element(u.read_s.begin(), u.read_s.end()) * 1e3);

  com_close(family_record(FAMILY_QRN260F)->com_handle);
  // Cleared so that the family record does not keep a closed handle.
  family_record(FAMILY_QRN260F)->com_handle = nullptr;
  return 0;
}
