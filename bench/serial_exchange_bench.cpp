// Request-reply exchanges of the QRN260F write (11 bytes out, 7 back) against
// the in-process simulator on a pty, through the channel the workers use.
// Prints figures; never fails on a time.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench_clock.h"
#include "family_qrn260f/qrn260f_regs.h"
#include "module_sim.h"
#include "serial/com_channel.h"

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// One exchange as the write worker does it: drain, frame out, acknowledgement back.
bool exchange(serial_port_t* port, uint8_t reg) {
  uint8_t frame[QRN260F_WRITE_FRAME_SIZE];
  qrn260f_frame_write(QRN260F_LEAD_UART, reg, 0x01020304u + reg, frame);
  com_drain(port);
  if (!com_write(port, frame, sizeof(frame)).ok()) return false;
  uint8_t ack[QRN260F_ACK_SIZE];
  com_io_t io = com_read(port, ack, sizeof(ack));
  return io.ok() && io.count == sizeof(ack) && qrn260f_ack_check(ack) == FRAME_OK;
}

serial_port_t* open_sim(module_sim::Simulator& sim) {
  if (!sim.start()) {
    std::printf("simulator: %s\n", sim.error().c_str());
    return nullptr;
  }
  int err = 0;
  serial_port_t* port = serial_backend()->open(sim.slave_path().c_str(), &err);
  if (!port) {
    std::printf("open %s failed: %d\n", sim.slave_path().c_str(), err);
    return nullptr;
  }
  port->configure(serial_line_t{});
  port->purge(true, true);
  return port;
}

}  // namespace

int main() {
  // Unpaced: what the program and the pty add to every exchange.
  {
    module_sim::Simulator sim("QRN260F");
    serial_port_t* port = open_sim(sim);
    if (!port) return 1;
    const int warmup = 200, runs = 5000;
    std::vector<double> wall, cpu;
    int bad = 0;
    for (int i = 0; i < warmup + runs; i++) {
      double w0 = now_s(), c0 = thread_cpu_s();
      bool ok = exchange(port, uint8_t(i % QRN260F_REG_COUNT));
      double c1 = thread_cpu_s(), w1 = now_s();
      if (i < warmup) continue;
      if (!ok) bad++;
      wall.push_back((w1 - w0) * 1e6);
      cpu.push_back((c1 - c0) * 1e6);
    }
    std::sort(wall.begin(), wall.end());
    std::printf("unpaced exchange, %d runs (%d failed):\n", runs, bad);
    std::printf("  program CPU per exchange, median      %8.1f us (target <= 200 us)\n", median(cpu));
    std::printf("  round trip incl. simulator, median    %8.1f us\n", wall[wall.size() / 2]);
    std::printf("  round trip incl. simulator, 99th pct  %8.1f us\n", wall[wall.size() * 99 / 100]);
    com_close(port);
  }

  // Paced at 9600 8N2: the 34 register writes of a configuration.
  {
    module_sim::Simulator sim("QRN260F");
    module_sim::Faults f;
    f.pace_baud = 9600;
    f.bits_per_byte = 11;
    sim.set_faults(f);
    serial_port_t* port = open_sim(sim);
    if (!port) return 1;
    const double wire = 34.0 * (QRN260F_WRITE_FRAME_SIZE + QRN260F_ACK_SIZE) * 11 / 9600;
    std::vector<double> ratios;
    int bad = 0;
    for (int round = 0; round < 5; round++) {
      double t0 = now_s();
      for (uint8_t r = 0; r < QRN260F_REG_COUNT; r++)
        if (!exchange(port, r)) bad++;
      ratios.push_back((now_s() - t0) / wire);
    }
    std::printf("paced 9600 8N2, 34 exchanges x 5 rounds (%d failed):\n", bad);
    std::printf("  wire time %.3f s; run / wire: median %.4f, worst %.4f (target <= 1.03)\n", wire, median(ratios),
                *std::max_element(ratios.begin(), ratios.end()));
    com_close(port);
  }
  return 0;
}
