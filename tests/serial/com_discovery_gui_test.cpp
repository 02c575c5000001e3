#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "toolkit/tk_gui.h"
#include "module_sim.h"
#include "serial/com_channel.h"
#include "device/port_list_gui.h"
#include "serial/com_discovery.h"
#include "scan_mark.h"
#include "tw_gui_test.h"
#include "tw_test.h"

namespace {

struct dialog_probe_t {
  std::string shown;
  bool seen = false;
};

// Reads the message of the open "err_display" and ends it.
ret_t answer_err_display(void* ctx) {
  auto* probe = static_cast<dialog_probe_t*>(ctx);
  widget_t* dlg = widget_child(window_manager(), "err_display");
  if (!dlg) return RET_REPEAT;
  probe->seen = true;
  probe->shown = widget_get_text_string(widget_lookup(dlg, "err_str", true));
  dialog_quit(dlg, 0);
  return RET_REMOVE;
}

std::vector<std::string> options(widget_t* combo) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < combo_box_count_options(combo); i++) {
    EXPECT_EQ(combo_box_get_option_value(combo, i), i);
    out.emplace_back(combo_box_get_option_text(combo, i));
  }
  return out;
}

class ComDiscoveryGuiTest : public ::testing::Test {
 protected:
  std::filesystem::path sim_dir;
  std::unique_ptr<module_sim::Simulator> sim;
  widget_t* home = nullptr;
  widget_t* combo = nullptr;

  void SetUp() override {
    sim_dir = std::filesystem::path(tw_test::tree_root()) / "sim";
    std::filesystem::create_directories(sim_dir);
    setenv("TARNWICK_SIM_DIR", sim_dir.c_str(), 1);
    sim = std::make_unique<module_sim::Simulator>("QRN260F");
    ASSERT_TRUE(sim->start("simG", sim_dir.string())) << sim->error();
    com_discovery_gui_install();
    home = window_open("home_page");
    ASSERT_NE(home, nullptr);
    combo = widget_lookup(home, "combo_box_ex_serial", true);
    ASSERT_NE(combo, nullptr);
    combo_box_append_option(combo, 0, "stale");
  }
  void TearDown() override {
    tw_test::wait_gui([] { return !com_scan_running(); }, 3000);
    tw_test::close_all_windows();
    sim.reset();
  }
  bool scan() {
    if (com_scan_start(home) != RET_OK) return false;
    return tw_test::wait_gui([] { return !com_scan_running(); }, 5000);
  }
};

TEST_F(ComDiscoveryGuiTest, ScanFillsThePortListWithTheSimulator) {
  ASSERT_TRUE(scan());
  std::vector<std::string> opts = options(combo);
  ASSERT_FALSE(opts.empty());
  EXPECT_EQ(opts.back(), "simG");
  EXPECT_EQ(std::count(opts.begin(), opts.end(), "stale"), 0);
  // The entry's text is the port name; its tooltip says what the port is.
  EXPECT_STREQ(combo_box_get_option_tooltip(combo, int32_t(opts.size()) - 1), "simulated");
}

TEST_F(ComDiscoveryGuiTest, NoPermissionShowsTheMessageAndStillRefreshes) {
  std::filesystem::create_directory("authority");
  dialog_probe_t probe;
  uint32_t timer = timer_add(answer_err_display, &probe, 20);
  ASSERT_TRUE(scan());
  tw_test::wait_gui([&] { return probe.seen; }, 3000);
  if (!probe.seen) timer_remove(timer);
  EXPECT_TRUE(probe.seen);
  EXPECT_EQ(probe.shown, "无权限，请使用管理员权限运行程序");
  std::vector<std::string> opts = options(combo);
  ASSERT_FALSE(opts.empty());
  EXPECT_EQ(opts.back(), "simG");
  std::filesystem::remove("authority");
}

// A module plugged in or pulled out reaches the list from the watcher's
// scan: nothing else asks for one, and the periodic one is 60 s away. Also
// for a simulator folder that does not exist yet when the watcher starts.
TEST_F(ComDiscoveryGuiTest, PluggingReachesThePortListAtOnce) {
  const std::filesystem::path later = sim_dir / "later";
  for (const std::filesystem::path& dir : {sim_dir, later}) {
    SCOPED_TRACE(dir.string());
    setenv("TARNWICK_SIM_DIR", dir.c_str(), 1);
    const tw_test::scan_mark_t before = tw_test::scan_mark();
    ASSERT_EQ(com_periodic_start(home), RET_OK);
    ASSERT_TRUE(tw_test::wait_gui([&] { return tw_test::scanned_since(before); }, 5000));
    // A scan asked for while one ran comes right after it: let it end first.
    tw_test::wait_gui([] { return false; }, 300);
    // The tree root has no dev folder: only the simulator's folder changes.
    ASSERT_EQ(com_watch_start(tw_test::tree_root() + "/no-root"), RET_OK);
    auto listed = [&](const std::string& name) {
      std::vector<std::string> opts = options(combo);
      return std::count(opts.begin(), opts.end(), name) > 0;
    };
    ASSERT_FALSE(listed("simP"));
    std::filesystem::create_directories(dir);
    auto plugged = std::make_unique<module_sim::Simulator>("QRN120E");
    ASSERT_TRUE(plugged->start("simP", dir.string())) << plugged->error();
    EXPECT_TRUE(tw_test::wait_gui([&] { return listed("simP"); }, 3000));
    plugged.reset();  // the link goes with it
    EXPECT_TRUE(tw_test::wait_gui([&] { return !listed("simP"); }, 3000));
    com_watch_stop(true);
    EXPECT_FALSE(com_watch_running());
  }
  com_periodic_stop(true);
}

}  // namespace
