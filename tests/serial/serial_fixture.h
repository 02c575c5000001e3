// Fixture of the serial tests: a fresh working tree (bin/ as the working
// folder, so "../log" stays inside), the hand-pumped idle queue with the
// shared recorders of the report steps, a captured log sink, the family records,
// and an in-process simulator on a pty published in a private link folder.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/dev_info.h"
#include "device/exchange_workers.h"
#include "device/family.h"
#include "device/report.h"
#include "module_sim.h"
#include "report_recorder.h"
#include "scaled_timing.h"
#include "serial/com_channel.h"
#include "toolkit/tk_core.h"

namespace serial_test {

using progress_rec_t = tw_test::report_step_t;
using fail_rec_t = tw_test::report_step_t;

// What the log sink received.
struct recorder_t {
  std::mutex m;
  std::string log;
};

inline recorder_t& rec() {
  static auto* r = new recorder_t;
  return *r;
}

inline void capture_log(int, const char* text) {
  std::lock_guard<std::mutex> g(rec().m);
  rec().log += text;
}

// Waits, pumping the idle queue, until pred holds or timeout_ms passed.
template <typename Pred>
bool pump_until(Pred pred, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    idle_manual_pump();
    if (pred()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

inline uint64_t now_ms() {
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

class SerialTest : public ::testing::Test {
 protected:
  std::filesystem::path root;
  std::filesystem::path sim_dir;
  std::string old_cwd;
  log_sink_t old_sink = nullptr;

  void SetUp() override {
    char tmpl[] = "/tmp/tw-serial-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root = tmpl;
    std::filesystem::create_directories(root / "bin");
    sim_dir = root / "sim";
    std::filesystem::create_directories(sim_dir);
    old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(root / "bin");
    setenv("TARNWICK_SIM_DIR", sim_dir.c_str(), 1);

    idle_manual_install();
    tw_test::report_recorder_install();
    {
      std::lock_guard<std::mutex> g(rec().m);
      rec().log.clear();
    }
    old_sink = log_set_sink(capture_log);

    // Records live for the run, as in the program.
    if (!family_record(FAMILY_QRN260F)) family_record(FAMILY_QRN260F) = dev_open("QRN260F");
    if (!family_record(FAMILY_QRN120E)) family_record(FAMILY_QRN120E) = dev_open("QRN120E");
    if (!family_holders(FAMILY_QRN151E).lock) family_holders(FAMILY_QRN151E).lock = tk_mutex_create();
    current_model_set("QRN260F");
    tw_test::worker_port_set("");
    com_port_map_clear();
  }

  void TearDown() override {
    idle_manual_pump();
    for (serial_port_t** h : {&family_record(FAMILY_QRN260F)->com_handle, &family_record(FAMILY_QRN120E)->com_handle, &family_holders(FAMILY_QRN151E).com_handle}) {
      com_close(*h);
      *h = nullptr;
    }
    family_record(FAMILY_QRN260F)->port_open = family_record(FAMILY_QRN120E)->port_open = family_holders(FAMILY_QRN151E).port_open = 0;
    sims.clear();
    serial_backend_install(nullptr);
    log_set_sink(old_sink);
    std::filesystem::current_path(old_cwd);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  // A started simulator of `model`, published as `link` in sim_dir.
  module_sim::Simulator& sim(const std::string& model = "QRN260F", const std::string& link = "sim0") {
    sims.push_back(std::make_unique<module_sim::Simulator>(model));
    module_sim::Simulator& s = *sims.back();
    EXPECT_TRUE(s.start(link, sim_dir.string())) << s.error();
    return s;
  }

  // Opens the simulator's port directly (no family record involved).
  serial_port_t* open_port(module_sim::Simulator& s) {
    int err = 0;
    serial_port_t* p = serial_backend()->open(s.published_link().c_str(), &err);
    EXPECT_NE(p, nullptr) << "errno " << err;
    if (p) {
      p->timing = timing;  // as com_open gives a port its time-outs
      p->configure(serial_line_t{});
    }
    return p;
  }

  // com_open as a connect worker runs it: with the family's lock held (a
  // failure report releases it, the end of the run otherwise).
  serial_port_t* worker_open(family_t family, widget_t* win = nullptr) {
    current_model_set(family == FAMILY_QRN260F ? "QRN260F" : family == FAMILY_QRN120E ? "QRN120E" : "QRN151E");
    worker_run run(family, worker_args_t{win, current_model_get(), tw_test::worker_port(), timing}, OP_CONNECT,
                   PROGRESS_CONNECT);
    run.hold();
    return run.com_open();
  }

  std::vector<progress_rec_t> progress() { return tw_test::report_steps("progress"); }
  std::vector<fail_rec_t> fails() { return tw_test::report_steps("fail"); }
  std::string log_text() {
    std::lock_guard<std::mutex> g(rec().m);
    return rec().log;
  }

  std::vector<std::unique_ptr<module_sim::Simulator>> sims;
  // The time-outs of the ports a test opens (through open_port, worker_open).
  com_timing_t timing = tw_test::timing_scaled(0.01);
};

}  // namespace serial_test
