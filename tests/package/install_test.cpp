// The programs as `cmake --install` lays them out: this build installed into
// a prefix of the test's own, run from PREFIX/bin with HOME and the XDG
// folders in the test's tree, beside a simulated module. Each file must land
// in the user's folder the README names, nothing under the prefix may change
// and nothing may appear in the folder the programs were started in. The
// same programs in a build tree keep their files beside bin/ as before.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tw_process.h"
#include "tw_test.h"

namespace {

namespace fs = std::filesystem;
using tw_test::child_t;

constexpr int kBoundMs = 60000;

// Every entry below root, relative, with what would show a change.
std::map<std::string, std::string> listing(const std::string& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    out[fs::relative(it->path(), root).string()] =
        std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) +
        "." + std::to_string(st.st_mtim.tv_nsec);
  }
  return out;
}

std::set<std::string> files_below(const std::string& root) {
  std::set<std::string> out;
  for (const auto& [path, what] : listing(root))
    if (fs::is_regular_file(root + "/" + path)) out.insert(path);
  return out;
}

std::string err_log_in(const std::string& dir) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().filename().string().rfind("err-", 0) == 0) return e.path().filename().string();
  return "";
}

class InstallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tw_test::setup_tree();
    prefix_ = tw_test::tree_root() + "/prefix";
    const std::string line = "'" + std::string(TW_CMAKE_COMMAND) + "' --install '" + TW_BUILD_DIR + "' --prefix '" +
                             prefix_ + "' > '" + tw_test::tree_root() + "/install.out' 2>&1";
    installed_ = std::system(line.c_str()) == 0;
#ifdef TW_DRIVEN_PROGRAM
    // Beside the installed window, so that it finds itself installed too.
    std::error_code ec;
    if (installed_ && fs::exists(prefix_ + "/bin/tarnwick"))
      fs::copy_file(TW_DRIVEN_PROGRAM, prefix_ + "/bin/tarnwick_driven", fs::copy_options::overwrite_existing, ec);
#endif
  }

  void SetUp() override {
    ASSERT_TRUE(installed_) << tw_test::read_file((tw_test::tree_root() + "/install.out").c_str());
    fresh(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  // A folder of the test's own with home/, cwd/, sim/ and out/ in it.
  void fresh(const std::string& name) {
    sim_.reset();
    here_ = tw_test::tree_root() + "/" + name;
    fs::remove_all(here_);
    for (const char* d : {"/home", "/cwd", "/sim", "/out"}) fs::create_directories(here_ + d);
  }

  // A simulated QRN260F at sim/ttyPK0 that also sends a frame of its own
  // every 50 ms.
  void start_sim() {
    const std::string link = here_ + "/sim/ttyPK0";
    sim_ = std::make_unique<child_t>(tw_test::bin_path("module_sim"),
                                     std::vector<std::string>{"--dir", here_ + "/sim", "--name", "ttyPK0", "--model",
                                                              "QRN260F", "--beat", "50"},
                                     here_ + "/out/sim.out", here_ + "/out/sim.err");
    ASSERT_TRUE(tw_test::wait_until([&] { return ::access(link.c_str(), F_OK) == 0; }, 10000)) << "no simulator";
  }

  struct result_t {
    int code = -1;
    std::string out, err;
  };
  // program with args, started in cwd/ with env added.
  result_t run(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env) {
    const fs::path back = fs::current_path();
    fs::current_path(here_ + "/cwd");
    const std::string n = std::to_string(runs_++);
    std::vector<std::string> all_env = {"TARNWICK_SIM_DIR=" + here_ + "/sim"};
    all_env.insert(all_env.end(), env.begin(), env.end());
    child_t c(program, args, here_ + "/out/" + n + ".out", here_ + "/out/" + n + ".err", all_env);
    fs::current_path(back);
    result_t r;
    EXPECT_TRUE(c.wait(kBoundMs)) << program << " did not end";
    r.code = c.code();
    r.out = c.out();
    r.err = c.err();
    return r;
  }

  // The window until its port scanner listed the simulator, then a TERM,
  // which ends it through its shutdown.
  void run_window(const std::string& program, const std::string& com_list, const std::vector<std::string>& env) {
    const fs::path back = fs::current_path();
    fs::current_path(here_ + "/cwd");
    std::vector<std::string> all_env = {"TARNWICK_SIM_DIR=" + here_ + "/sim", "QT_QPA_PLATFORM=offscreen"};
    all_env.insert(all_env.end(), env.begin(), env.end());
    child_t app(program, {}, here_ + "/out/window.out", here_ + "/out/window.err", all_env);
    fs::current_path(back);
    const bool listed = tw_test::wait_until(
        [&] { return tw_test::read_file(com_list.c_str()).find(here_ + "/sim/ttyPK0") != std::string::npos; },
        kBoundMs);
    app.signal(SIGTERM);
    ASSERT_TRUE(app.wait(kBoundMs)) << "the window did not end";
    EXPECT_TRUE(listed) << "no " << com_list << "\n" << app.err();
    EXPECT_EQ(app.code(), 0) << app.err();
  }

  // The window driven to its data page (tests/app/driven_main.cpp, the
  // program's own run) from PREFIX/bin: connect, read, one frame sent.
  void run_driven(const std::vector<std::string>& env) {
    const std::string driven = prefix_ + "/bin/tarnwick_driven";
    std::vector<std::string> all_env = {"QT_QPA_PLATFORM=offscreen"};
    all_env.insert(all_env.end(), env.begin(), env.end());
    const result_t r = run(driven,
                           {"--model", "QRN260F", "--port", "ttyPK0", "--connect", "--data-page", "--answer-messages"},
                           all_env);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("driven: frame sent"), std::string::npos) << r.out << r.err;
  }

  static std::string prefix_;
  static bool installed_;
  std::string here_;
  std::unique_ptr<child_t> sim_;
  int runs_ = 0;
};

std::string InstallTest::prefix_;
bool InstallTest::installed_ = false;

TEST_F(InstallTest, ThePrefixHoldsTheProgramsAndWhatTheyRead) {
  for (const char* f : {"bin/tarnwick-cli", "share/tarnwick/styles/default.qss", "share/tarnwick/images/combo_down.png",
                        "share/tarnwick/bps_data_list/qrn260f_bps_canfd1_c_4_2000.txt",
                        "share/applications/tarnwick.desktop", "share/icons/hicolor/scalable/apps/tarnwick.svg",
                        "share/man/man1/tarnwick.1.gz", "share/man/man1/tarnwick-cli.1.gz",
                        "share/bash-completion/completions/tarnwick-cli", "share/doc/tarnwick/copyright",
                        "share/doc/tarnwick/changelog.gz"})
    EXPECT_TRUE(fs::is_regular_file(prefix_ + "/" + f)) << f;
  if (fs::exists(tw_test::bin_path("tarnwick"))) {
    EXPECT_TRUE(fs::is_regular_file(prefix_ + "/bin/tarnwick"));
  }
  // The layouts are compiled in.
  EXPECT_FALSE(fs::exists(prefix_ + "/share/tarnwick/ui"));
  if (::access("/usr/bin/desktop-file-validate", X_OK) == 0) {
    const std::string out = tw_test::tree_root() + "/desktop-file-validate.out";
    const std::string line = "desktop-file-validate '" + prefix_ + "/share/applications/tarnwick.desktop' > '" + out + "' 2>&1";
    EXPECT_EQ(std::system(line.c_str()), 0) << tw_test::read_file(out.c_str());
  }
}

// The XDG variables, and HOME alone (empty variables count as unset).
struct user_case_t {
  const char* name;
  bool xdg;
  const char *state, *config, *cache;  // below home
};
const user_case_t USER_CASES[] = {
    {"xdg", true, "xdg-state", "xdg-config", "xdg-cache"},
    {"home", false, ".local/state", ".config", ".cache"},
};

TEST_F(InstallTest, TheProgramsKeepTheirFilesInTheUsersFolders) {
  const bool window = fs::exists(prefix_ + "/bin/tarnwick");
  const bool driven = fs::exists(prefix_ + "/bin/tarnwick_driven");
  for (const user_case_t& u : USER_CASES) {
    SCOPED_TRACE(u.name);
    fresh(std::string("users-") + u.name);
    start_sim();
    const std::string home = here_ + "/home";
    const std::string state = home + "/" + u.state + "/tarnwick";
    const std::string config = home + "/" + u.config + "/tarnwick";
    const std::string cache = home + "/" + u.cache + "/tarnwick";
    const std::vector<std::string> env = {
        "HOME=" + home,
        "XDG_STATE_HOME=" + (u.xdg ? home + "/" + u.state : ""),
        "XDG_CONFIG_HOME=" + (u.xdg ? home + "/" + u.config : ""),
        "XDG_CACHE_HOME=" + (u.xdg ? home + "/" + u.cache : ""),
    };
    const auto before = listing(prefix_);
    const std::string cli = prefix_ + "/bin/tarnwick-cli";

    result_t r = run(cli, {"--version"}, env);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.rfind("tarnwick-cli ", 0), 0u) << r.out;
    r = run(cli, {"ports"}, env);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("ttyPK0\t" + here_ + "/sim/ttyPK0"), std::string::npos) << r.out;
    EXPECT_TRUE(files_below(home).empty()) << "--version and ports write nothing";

    r = run(cli, {"-q", "read", "--model", "QRN260F", "--port", "ttyPK0", "-o", "line.json"}, env);
    EXPECT_EQ(r.code, 0) << r.err;
    r = run(cli, {"-q", "read", "--model", "QRN260F", "--port", here_ + "/sim/none"}, env);
    EXPECT_EQ(r.code, 4) << r.err;
    r = run(cli, {"-q", "monitor", "--port", "ttyPK0", "--count", "1"}, env);
    EXPECT_EQ(r.code, 0) << r.err;
    std::set<std::string> want_state = {"log/" + err_log_in(state + "/log")};
    std::set<std::string> want_config = {"tarnwick-cli-setting.json"};
    if (window) {
      run_window(prefix_ + "/bin/tarnwick", cache + "/com_list.txt", env);
      want_state.insert("log/p_v_info.txt");
    }
    if (driven) {
      run_driven(env);
      want_state.insert("can_record_data.csv");
      want_config.insert("setting.json");
      EXPECT_NE(tw_test::read_file((state + "/can_record_data.csv").c_str()), "");
    }
    EXPECT_EQ(files_below(state), want_state);
    EXPECT_EQ(files_below(config), want_config);
    if (window) {
      EXPECT_EQ(files_below(cache), std::set<std::string>{"com_list.txt"});
    }
    // Whatever else a library keeps in the user's cache, ours is all there is
    // of Tarnwick in the home, and the folders are the user's alone.
    for (const auto& [path, what] : listing(home)) {
      if (path.find("tarnwick") == std::string::npos) continue;
      const std::string p = home + "/" + path;
      bool ours = false;
      for (const std::string& d : {state, config, cache}) ours = ours || p == d || p.rfind(d + "/", 0) == 0;
      EXPECT_TRUE(ours) << path;
    }
    for (const std::string& d : {state, config, state + "/log"}) {
      struct stat st {};
      ASSERT_EQ(::stat(d.c_str(), &st), 0) << d;
      EXPECT_EQ(st.st_mode & 0777, 0700u) << d;
    }
    EXPECT_EQ(files_below(here_ + "/cwd"), std::set<std::string>{"line.json"}) << "only the file asked for";
    EXPECT_EQ(listing(prefix_), before) << "the prefix changed";
  }
}

TEST_F(InstallTest, WorkdirNamesTheFilesFromBinThereAsInTheBuildTree) {
  start_sim();
  const std::string work = here_ + "/work/bin";
  const result_t r = run(prefix_ + "/bin/tarnwick-cli",
                         {"--workdir", work, "-q", "monitor", "--port", "ttyPK0", "--count", "1"},
                         {"HOME=" + here_ + "/home"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::is_regular_file(work + "/tarnwick-cli-setting.json"));
  EXPECT_TRUE(fs::is_directory(here_ + "/work/log"));
  EXPECT_TRUE(listing(here_ + "/home").empty());
}

// The build tree's tool (placed in a tree of its own, res/ and tools/ linked
// beside bin/), started elsewhere with the same HOME: its files stay beside
// bin/, and nothing goes to the home or to the folder it was started in.
TEST_F(InstallTest, FromABuildTreeTheFilesStayBesideBin) {
  start_sim();
  const std::string tree = here_ + "/tree";
  const std::string cli = tw_test::program_tree(tree, tw_test::bin_path("tarnwick-cli"));
  ASSERT_FALSE(cli.empty());
  fs::remove_all(tree + "/log");
  const std::vector<std::string> env = {"HOME=" + here_ + "/home", "XDG_STATE_HOME=" + here_ + "/home/s"};
  // ports writes nothing, also not a log folder beside the folder it runs in.
  result_t r = run(cli, {"ports"}, env);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(fs::exists(here_ + "/log"));
  EXPECT_FALSE(fs::exists(tree + "/log"));
  r = run(cli, {"-q", "read", "--model", "QRN260F", "--port", here_ + "/sim/none"}, env);
  EXPECT_EQ(r.code, 4) << r.err;
  r = run(cli, {"-q", "monitor", "--port", "ttyPK0", "--count", "1"}, env);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(err_log_in(tree + "/log"), "");
  EXPECT_TRUE(fs::is_regular_file(tree + "/bin/tarnwick-cli-setting.json"));
  EXPECT_TRUE(listing(here_ + "/home").empty());
  EXPECT_TRUE(files_below(here_ + "/cwd").empty());
}

}  // namespace
