// The whole program of this build (sanitized in the debug-asan build) run
// offscreen beside a simulated module and ended by a TERM, an INT or its
// window closed, while the periodic port scan runs alone, while a released
// QRN151E connect is blocked in a read on a silent module, and while a
// QRN260F connect waits for a slow module's reply. Every end goes through the
// shutdown sequence: exit code 0, no sanitizer report, "p_v_info.txt" there
// and empty, and the exit within a bound; the QRN151E worker is not waited
// for, the QRN260F worker is.
//
// How the button is pressed: cases that need a user's action run
// tarnwick_driven (tests/app/driven_main.cpp), a test program that is
// application_main and application_end_process as bin/tarnwick's main calls
// them, plus a timer that plays the clicks on the GUI thread and a SIGUSR1
// that closes the main window with a QCloseEvent. It is a process of its
// own, so its exit code, its error output and its sanitizer reports are
// those of the real program at exit, and the shipped program carries no
// test hook (its command line only knows a window size and a console flag).
// Forking this test process instead would copy a process that already runs
// threads of its own into the child. Cases with nothing to press and a
// signal to end them run bin/tarnwick itself.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "tw_process.h"
#include "tw_test.h"

namespace {

bool has_program(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

enum class end_t { term, intr, close };
enum class work_t { idle, qrn151e_blocked, qrn260f_running };

struct shutdown_case_t {
  end_t end;
  work_t work;
};

std::string case_name(const shutdown_case_t& c);
void PrintTo(const shutdown_case_t& c, std::ostream* os) { *os << case_name(c); }

std::string case_name(const shutdown_case_t& c) {
  const char* end = c.end == end_t::term ? "Term" : c.end == end_t::intr ? "Int" : "WindowClosed";
  const char* work = c.work == work_t::idle ? "Idle" : c.work == work_t::qrn151e_blocked ? "Qrn151eBlocked" : "Qrn260fRunning";
  return std::string(end) + "_" + work;
}

// The environment's sanitizer options with the reports sent to files under
// dir: a report is found whether or not the program still had its error
// output when it wrote one.
std::string sanitizer_options(const char* name, const std::string& dir, const char* prefix) {
  const char* outer = std::getenv(name);
  std::string options = outer != nullptr ? outer : "";
  if (!options.empty()) options += ":";
  return std::string(name) + "=" + options + "log_path=" + dir + "/" + prefix;
}

std::string sanitizer_reports(const std::string& dir) {
  std::string text;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return text;
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.rfind("asan.", 0) == 0 || name.rfind("ubsan.", 0) == 0)
      text += "== " + name + ":\n" + tw_test::read_file((dir + "/" + name).c_str());
  }
  ::closedir(d);
  return text;
}

class ShutdownTest : public ::testing::TestWithParam<shutdown_case_t> {
 protected:
  void SetUp() override { tw_test::setup_tree(); }
};

TEST_P(ShutdownTest, EndsCleanlyThroughTheShutdownSequence) {
  const shutdown_case_t c = GetParam();
  const bool driven = c.end == end_t::close || c.work != work_t::idle;
#ifdef TW_DRIVEN_PROGRAM
  const std::string program = driven ? std::string(TW_DRIVEN_PROGRAM) : tw_test::bin_path("tarnwick");
#else
  const std::string program = driven ? std::string() : tw_test::bin_path("tarnwick");
#endif
  if (program.empty() || !has_program(program)) GTEST_SKIP() << "no GUI program in this build";

  // Every case has its own files: a test program may run several in one tree.
  const std::string root = tw_test::tree_root();
  const std::string here = root + "/" + case_name(c);
  const std::string sim_dir = here + "/sim";
  const std::string reports = here + "/reports";
  // A repeated run in the same process starts from no files of the last one.
  std::error_code gone;
  std::filesystem::remove_all(here, gone);
  ASSERT_EQ(::mkdir(here.c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(sim_dir.c_str(), 0777), 0);
  ASSERT_EQ(::mkdir(reports.c_str(), 0777), 0);
  // The program keeps its files beside its own bin/: it runs from a tree of
  // the case's own.
  const std::string placed = tw_test::program_tree(here + "/tree", program);
  ASSERT_FALSE(placed.empty()) << "cannot place " << program;
  const std::string com_list = here + "/tree/bin/com_list.txt";
  const std::string p_v_info = here + "/tree/log/p_v_info.txt";
  {
    std::ofstream out(p_v_info);
    out << "QRN151E:\nQRN151E, 01-02-03, 04-05\r\n";
  }

  // The module: answers at once, never (the QRN151E read blocks), or 4.5 s late
  // (the QRN260F connect waits for the reply).
  const std::string model = c.work == work_t::qrn260f_running ? "QRN260F" : "QRN151E";
  const std::string port = "ttySIM-" + model;
  std::vector<std::string> sim_args = {"--model", model, "--dir", sim_dir, "--name", port, "--verbose"};
  std::vector<std::string> app_args;
  const char* awaited_request = nullptr;
  if (c.work == work_t::qrn151e_blocked) {
    sim_args.push_back("--silent");
    // A read on the silent module then stays blocked for 100 s, far past the
    // exit bound below: an exit that waited for it cannot pass.
    app_args = {"--port", port, "--connect", "--time-scale", "20"};
    awaited_request = "verify #1";
  } else if (c.work == work_t::qrn260f_running) {
    sim_args.insert(sim_args.end(), {"--delay", "4500"});
    app_args = {"--model", model, "--port", port, "--connect"};
    awaited_request = "read-all #";
  }
  tw_test::child_t sim(tw_test::bin_path("module_sim"), sim_args, here + "/sim.out", here + "/sim.err");
  ASSERT_TRUE(tw_test::wait_until([&] { return ::access((sim_dir + "/" + port).c_str(), F_OK) == 0; }, 10000))
      << sim.err();

  tw_test::child_t app(placed, app_args, here + "/app.out", here + "/app.err",
                       {"QT_QPA_PLATFORM=offscreen", "TARNWICK_SIM_DIR=" + sim_dir,
                        sanitizer_options("ASAN_OPTIONS", reports, "asan"),
                        sanitizer_options("UBSAN_OPTIONS", reports, "ubsan")});
  // The port scan has run once the simulated port is in the list file.
  const bool scanned = tw_test::wait_until([&] {
    return tw_test::read_file(com_list.c_str()).find(port) != std::string::npos || !app.running();
  }, 30000);
  ASSERT_TRUE(scanned && app.running()) << "the program did not come up: " << app.err();
  if (awaited_request != nullptr) {
    // The worker sent its request and now waits in its read for the reply.
    ASSERT_TRUE(tw_test::wait_until([&] {
      return sim.out().find(awaited_request) != std::string::npos || !app.running();
    }, 30000)) << "no " << awaited_request << " request reached the module: " << app.out() << sim.out();
    ASSERT_TRUE(app.running()) << app.err();
    EXPECT_NE(app.out().find("driven: connect pressed"), std::string::npos) << app.out();
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the main loop and the workers at work

  const auto told = std::chrono::steady_clock::now();
  app.signal(c.end == end_t::term ? SIGTERM : c.end == end_t::intr ? SIGINT : SIGUSR1);
  ASSERT_TRUE(app.wait(c.work == work_t::qrn260f_running ? 30000 : 20000))
      << "the program did not end: " << app.out() << app.err();
  const auto took_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - told).count();

  EXPECT_EQ(app.code(), 0) << app.err();
  const std::string err = app.err();
  EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
  EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
  EXPECT_EQ(sanitizer_reports(reports), "");
  EXPECT_EQ(app.out().find("driven: no"), std::string::npos) << app.out();
  struct stat st;
  EXPECT_EQ(::stat(p_v_info.c_str(), &st), 0) << "the product information file went away";
  EXPECT_EQ(tw_test::read_file(p_v_info.c_str()), "");
  if (c.work == work_t::qrn260f_running) {
    // The reply comes 4.5 s after the request, about 4 s after the end was
    // asked for: an exit before 2 s did not wait for the worker.
    EXPECT_GE(took_ms, 2000) << "the exit did not wait for the QRN260F worker";
  }
  RecordProperty("exit_ms", std::to_string(took_ms));
}

std::vector<shutdown_case_t> all_cases() {
  std::vector<shutdown_case_t> cases;
  for (end_t e : {end_t::term, end_t::intr, end_t::close})
    for (work_t w : {work_t::idle, work_t::qrn151e_blocked, work_t::qrn260f_running}) cases.push_back({e, w});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Ends, ShutdownTest, ::testing::ValuesIn(all_cases()),
                         [](const auto& info) { return case_name(info.param); });

}  // namespace
