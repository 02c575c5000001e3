// Base of the worker test fixtures: one family's workers against the
// in-process module simulator, with the shared recorder steps in place of
// the GUI's, so that a test sees every step a worker queued, in order.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "device/dev_info.h"
#include "module_sim.h"
#include "patient_reads.h"
#include "report_recorder.h"
#include "scaled_timing.h"
#include "serial/com_channel.h"
#include "tw_test.h"

namespace tw_test {

class SimWorkers : public testing::Test {
 protected:
  // The family's port holder and lock.
  virtual serial_port_t** port_slot() = 0;
  virtual tk_mutex_t* lock() = 0;
  // What the failure step of a connect or the mode switch does with the port.
  virtual void close_port() = 0;

  // The model text during the run; the simulator answers as that model on
  // the selected port. Called at the end of a fixture's SetUp.
  void start_sim(const char* model) {
    serial_backend_install(&patient);
    current_model_set(model);
    report_recorder_install();
    sim = std::make_unique<module_sim::Simulator>(model);
    ASSERT_TRUE(sim->start()) << sim->error();
    tw_test::worker_port_set(sim->slave_path().c_str());
  }

  void TearDown() override {
    close_port();
    serial_backend_install(nullptr);
    sim.reset();
  }

  tk_thread_t* start(worker_entry_t entry, const char* name) { return worker_start(entry, name, home, timing); }

  // Waits (bounded) for the worker, then runs what it queued, as the GUI
  // thread would; the lock must be free again on every path.
  std::vector<report_step_t> finish(tk_thread_t* t, int bound_ms = 10000) { return worker_finish(t, lock(), bound_ms); }

  std::vector<report_step_t> run(worker_entry_t entry, const char* name, int bound_ms = 10000) {
    return finish(start(entry, name), bound_ms);
  }

  // Bytes the module sent that no request asked for, queued on the port.
  void leave_stale_input(const std::vector<uint8_t>& bytes) {
    const size_t before = sim->sent().size();
    sim->send_raw(bytes);
    ASSERT_TRUE(sim->wait_sent(before + bytes.size(), 2000));
    // A pty hands them on asynchronously: wait until the port has them.
    serial_port_t* port = *port_slot();
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(wait_until(
        [port, &bytes] {
          uint32_t queued = 0;
          return port->clear_errors(&queued, nullptr) == 0 && queued >= bytes.size();
        },
        2000));
    sim->clear_received();
  }

  widget_t* home = reinterpret_cast<widget_t*>(0x1234);  // only handed back in reports
  std::unique_ptr<module_sim::Simulator> sim;
  // The ports' backend: every read waits for its reply unless a test about
  // a time-out says otherwise.
  patient_reads_t patient;
  // The time-outs of the workers a test starts (a connect's port keeps them).
  com_timing_t timing = timing_scaled(kScale);
  static constexpr double kScale = 0.05;
};

}  // namespace tw_test
