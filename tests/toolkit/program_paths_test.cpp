// Which layout a program in a given folder takes, and the user's folders by
// the XDG rules. The installed programs themselves are run by
// tests/package/install_test.cpp.
#include "toolkit/program_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tw_test.h"

namespace fs = std::filesystem;

namespace {

// The enum value doubles as the index into dirs, so a check can name a folder by its place.
std::string dir_of(const program_layout_t& l, place_t p) { return l.dirs[static_cast<int>(p)]; }

TEST(UserDirs, FollowTheXdgRules) {
  struct row_t {
    const char* name;
    const char *home, *state, *config, *cache;
    user_dirs_t want;
  };
  // A variable counts only when it holds an absolute path, and a separator at its end is dropped:
  // "/c/" comes back as "/c". Without a usable home, a folder that has no variable of its own
  // comes back empty instead of as a relative path; a base that is given still stands.
  const row_t rows[] = {
      {"home only", "/home/u", nullptr, nullptr, nullptr, {"/home/u/.local/state", "/home/u/.config", "/home/u/.cache"}},
      {"each variable", "/home/u", "/s", "/c/", "/k", {"/s", "/c", "/k"}},
      // A relative or empty value is not a base folder: the default stands.
      {"relative and empty", "/home/u", "state", "", "./k", {"/home/u/.local/state", "/home/u/.config", "/home/u/.cache"}},
      {"no home", nullptr, "/s", nullptr, nullptr, {"/s", "", ""}},
      {"relative home", "home/u", nullptr, nullptr, "/k", {"", "", "/k"}},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    const user_dirs_t u = user_dirs_of(r.home, r.state, r.config, r.cache);
    EXPECT_EQ(u.state, r.want.state);
    EXPECT_EQ(u.config, r.want.config);
    EXPECT_EQ(u.cache, r.want.cache);
  }
}

class ProgramLayout : public ::testing::Test {
 protected:
  // The folder carries the test's name, so tests do not see each other's prefixes. It is removed
  // first because a repeated run in the same tree would otherwise find the old folders, and here
  // their mere presence decides the layout.
  void SetUp() override {
    tw_test::setup_tree();
    here_ = tw_test::tree_root() + "/layout-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(here_);
    fs::create_directories(here_);
  }
  // The layout set by a test is shared by the whole process. Without this, later tests would
  // resolve their paths under a prefix made here.
  void TearDown() override { program_layout_set(program_layout_from_bin()); }

  // A prefix with bin/ and, as asked, share/tarnwick's style sheet and res/.
  std::string prefix(const std::string& name, bool share, bool res) {
    const std::string p = here_ + "/" + name;
    fs::create_directories(p + "/bin");
    if (share) {
      fs::create_directories(p + "/share/tarnwick/styles");
      std::ofstream(p + "/share/tarnwick/styles/default.qss") << "QWidget {}\n";
    }
    if (res) fs::create_directories(p + "/res/styles");
    return p;
  }

  std::string here_;
};

TEST_F(ProgramLayout, InstalledOnlyFromAPrefixWithItsShareFolderAndNoResBesideBin) {
  const user_dirs_t user{"/u/state", "/u/config", "/u/cache"};
  struct row_t {
    const char* name;
    bool share, res;
    const char* bin;  // below the prefix
    bool installed;
  };
  const row_t rows[] = {
      {"installed", true, false, "bin", true},
      {"installed, bin/ with a separator", true, false, "bin/", true},
      {"build tree", false, true, "bin", false},
      // A tree that has both is a build tree someone installed into.
      {"res beside bin wins", true, true, "bin", false},
      {"no share folder", false, false, "bin", false},
      {"not a bin folder", true, false, "libexec", false},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.name);
    // The row's index names its prefix, p0 to p5, so a res/ or share/ made for one row cannot
    // decide another.
    const std::string p = prefix(std::string("p") + std::to_string(&r - rows), r.share, r.res);
    // prefix() makes bin/ in every case, so this adds a folder for the libexec row only. That
    // prefix then looks installed except for the name of the folder the program is in.
    fs::create_directories(p + "/" + r.bin);
    const program_layout_t l = program_layout_of(p + "/" + r.bin, user);
    EXPECT_EQ(l.installed, r.installed);
    if (r.installed) {
      // The prefix carries no separator at its end, also when the program's folder was given as
      // "bin/".
      EXPECT_EQ(l.prefix, p);
      EXPECT_EQ(dir_of(l, place_t::resources), p + "/share/tarnwick");
      EXPECT_EQ(dir_of(l, place_t::candidate_lists), p + "/share/tarnwick/bps_data_list");
      EXPECT_EQ(dir_of(l, place_t::log), "/u/state/tarnwick/log");
      EXPECT_EQ(dir_of(l, place_t::records), "/u/state/tarnwick");
      EXPECT_EQ(dir_of(l, place_t::settings), "/u/config/tarnwick");
      EXPECT_EQ(dir_of(l, place_t::port_list), "/u/cache/tarnwick");
    } else {
      // A program that is not installed gets the bin layout in every place; the user folders
      // passed in must leave no trace.
      const program_layout_t from_bin = program_layout_from_bin();
      for (int i = 0; i < PLACE_COUNT; i++) EXPECT_EQ(l.dirs[i], from_bin.dirs[i]) << i;
    }
  }
}

TEST_F(ProgramLayout, WithoutUserFoldersAnInstalledProgramWritesNeitherBesideBinNorWhereItStarted) {
  const std::string p = prefix("nouser", true, false);
  const program_layout_t l = program_layout_of(p + "/bin", user_dirs_t{});
  ASSERT_TRUE(l.installed);
  // These are the four places a program writes to. With an empty base, a plain join would give
  // "/tarnwick" at the root of the file system, so all four fall back to the share folder, the log
  // without a subfolder of its own.
  for (place_t w : {place_t::log, place_t::records, place_t::settings, place_t::port_list})
    EXPECT_EQ(dir_of(l, w), p + "/share/tarnwick") << static_cast<int>(w);
}

TEST_F(ProgramLayout, AnInstalledProgramMakesItsUserFoldersForTheUserAlone) {
  const std::string p = prefix("made", true, false);
  const std::string home = here_ + "/home";
  fs::create_directories(home);
  // Only the home is given, so the log's path comes from the default base: home, then
  // .local/state, then tarnwick/log.
  program_layout_set(program_layout_of(p + "/bin", user_dirs_of(home.c_str(), nullptr, nullptr, nullptr)));
  ASSERT_TRUE(program_layout().installed);
  EXPECT_EQ(place_path(place_t::log, "p_v_info.txt"), home + "/.local/state/tarnwick/log/p_v_info.txt");
  EXPECT_FALSE(fs::exists(home + "/.local")) << "asking for a path makes nothing";
  ASSERT_TRUE(place_dir_make(place_t::log));
  // Each level that had to be made is checked, not just the last: the parents must be as private
  // as the log folder itself. The mask 0777 leaves out the file type bits that st_mode also holds.
  for (const char* d : {"/.local", "/.local/state", "/.local/state/tarnwick", "/.local/state/tarnwick/log"}) {
    struct stat st {};
    ASSERT_EQ(::stat((home + d).c_str(), &st), 0) << d;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << d;
  }
  // The share folder is never made or changed.
  fs::remove_all(p + "/share/tarnwick/bps_data_list");
  EXPECT_FALSE(place_dir_make(place_t::candidate_lists));
  EXPECT_FALSE(fs::exists(p + "/share/tarnwick/bps_data_list"));
}

TEST_F(ProgramLayout, WorkingFromBinElsewhereKeepsTheProgramsOwnResources) {
  const std::string p = prefix("workdir", true, false);
  program_layout_set(program_layout_of(p + "/bin", user_dirs_t{"/u/s", "/u/c", "/u/k"}));
  // Only the resources keep their place under the prefix. The log and the settings become
  // relative, so they follow the working folder from here on, and the layout no longer counts as
  // installed.
  program_layout_work_from_bin();
  const program_layout_t l = program_layout();
  EXPECT_FALSE(l.installed);
  EXPECT_EQ(dir_of(l, place_t::resources), p + "/share/tarnwick");
  EXPECT_EQ(dir_of(l, place_t::log), "../log");
  EXPECT_EQ(place_path(place_t::settings, "setting.json"), "./setting.json");
}

}  // namespace
