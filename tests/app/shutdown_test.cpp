// bin/tarnwick of this build (sanitized in the debug-asan build) run offscreen
// beside a simulated module: a TERM or an INT while the periodic port scan
// runs ends it through the shutdown sequence, with exit code 0, nothing on
// its error output from a sanitizer, and "p_v_info.txt" emptied.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "tw_process.h"
#include "tw_test.h"

namespace {

bool has_program(const std::string& path) { return ::access(path.c_str(), X_OK) == 0; }

struct shutdown_case_t {
  const char* name;
  int sig;
};

class ShutdownTest : public ::testing::TestWithParam<shutdown_case_t> {
 protected:
  void SetUp() override { tw_test::setup_tree(); }
};

TEST_P(ShutdownTest, ASignalEndsTheProgramCleanly) {
  const std::string program = tw_test::bin_path("tarnwick");
  if (!has_program(program)) GTEST_SKIP() << "no GUI program in this build";
  const std::string root = tw_test::tree_root();
  const std::string sim_dir = root + "/sim-" + GetParam().name;
  ASSERT_EQ(::mkdir(sim_dir.c_str(), 0777), 0);
  ::mkdir((root + "/log").c_str(), 0777);
  ::unlink("com_list.txt");
  {
    std::ofstream out(root + "/log/p_v_info.txt");
    out << "QRN151E:\nQRN151E, 01-02-03, 04-05\r\n";
  }
  tw_test::child_t sim(tw_test::bin_path("module_sim"), {"--model", "QRN151E", "--dir", sim_dir, "--name", "ttySIM-QRN151E"},
                       root + "/sim.out", root + "/sim.err");
  ASSERT_TRUE(tw_test::wait_until([&] { return ::access((sim_dir + "/ttySIM-QRN151E").c_str(), F_OK) == 0; }, 10000))
      << sim.err();

  tw_test::child_t app(program, {}, root + "/app.out", root + "/app.err",
                       {"QT_QPA_PLATFORM=offscreen", "TARNWICK_SIM_DIR=" + sim_dir});
  // The port scan has run once the simulated port is in the list file.
  const bool scanned = tw_test::wait_until([&] {
    return tw_test::read_file("com_list.txt").find("ttySIM-QRN151E") != std::string::npos || !app.running();
  }, 30000);
  ASSERT_TRUE(scanned && app.running()) << "the program did not come up: " << app.err();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the main loop and the scanner at work

  app.signal(GetParam().sig);
  ASSERT_TRUE(app.wait(20000)) << "the program did not end after the signal";
  EXPECT_EQ(app.code(), 0) << app.err();
  const std::string err = app.err();
  EXPECT_EQ(err.find("Sanitizer"), std::string::npos) << err;
  EXPECT_EQ(err.find("runtime error"), std::string::npos) << err;
  EXPECT_EQ(tw_test::read_file((root + "/log/p_v_info.txt").c_str()), "");
  struct stat st;
  EXPECT_EQ(::stat((root + "/log/p_v_info.txt").c_str(), &st), 0) << "the product information file went away";
}

INSTANTIATE_TEST_SUITE_P(Signals, ShutdownTest,
                         ::testing::Values(shutdown_case_t{"term", SIGTERM}, shutdown_case_t{"int", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
