// The program finds its files from its own path: started from its bin/ or
// from "/", it shows the same home page and keeps its files beside bin/;
// without its user-interface files it says where it looked and fails.
// tarnwick_driven (the program's own run, see driven_main.cpp) is placed in a
// tree of the test's own and started from each folder in turn.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tw_process.h"
#include "tw_test.h"

namespace {

namespace fs = std::filesystem;

#ifdef TW_DRIVEN_PROGRAM
const char* const kProgram = TW_DRIVEN_PROGRAM;
#else
const char* const kProgram = nullptr;
#endif

struct run_t {
  int code = -1;
  bool ended = false;
  std::string out, err;
};

// Runs the program with the working folder cwd until it ends (bounded).
run_t run_from(const std::string& cwd, const std::string& program, const std::vector<std::string>& args,
               const std::string& files) {
  const fs::path back = fs::current_path();
  run_t r;
  if (::chdir(cwd.c_str()) != 0) return r;
  tw_test::child_t app(program, args, files + ".out", files + ".err",
                       {"QT_QPA_PLATFORM=offscreen", "TARNWICK_SIM_DIR=" + files + "-sim"});
  fs::current_path(back);
  r.ended = app.wait(60000);
  r.code = app.code();
  r.out = app.out();
  r.err = app.err();
  return r;
}

// What "driven: home: " said, up to the next line of the driver.
std::string home_of(const std::string& out) {
  const std::string mark = "driven: home: ";
  const size_t at = out.find(mark);
  if (at == std::string::npos) return "<not said>";
  const size_t end = out.find("\ndriven: ", at + mark.size());
  return out.substr(at + mark.size(), end == std::string::npos ? std::string::npos : end - at - mark.size());
}

class StartFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tw_test::setup_tree();
    if (kProgram == nullptr || ::access(kProgram, X_OK) != 0) GTEST_SKIP() << "no GUI program in this build";
    here_ = tw_test::tree_root() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::error_code ec;
    fs::remove_all(here_, ec);
    ASSERT_TRUE(fs::create_directories(here_ + "/files"));
  }

  std::string here_;
};

TEST_F(StartFolderTest, TheHomePageIsTheSameFromBinAndFromTheRoot) {
  const std::string program = tw_test::program_tree(here_ + "/tree", kProgram);
  ASSERT_FALSE(program.empty());
  const std::string bin = here_ + "/tree/bin";
  std::string shown[2];
  const char* from[2] = {"bin", "/"};
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(from[i]);
    fs::remove(bin + "/com_list.txt");
    fs::remove(here_ + "/tree/log/p_v_info.txt");
    const std::string files = here_ + "/files/" + (i == 0 ? "bin" : "root");
    fs::create_directories(files + "-sim");
    const run_t r = run_from(i == 0 ? bin : "/", program, {"--show-home"}, files);
    ASSERT_TRUE(r.ended) << "the program did not end: " << r.out << r.err;
    EXPECT_EQ(r.code, 0) << r.err;
    shown[i] = home_of(r.out);
    // The program's files are beside its bin/, not in the folder it started in.
    EXPECT_TRUE(fs::exists(bin + "/com_list.txt"));
    EXPECT_TRUE(fs::exists(here_ + "/tree/log/p_v_info.txt"));
  }
  EXPECT_NE(shown[0].find("combo_box_ex_dev=QRN"), std::string::npos) << shown[0];
  EXPECT_NE(shown[0].find("button="), std::string::npos) << shown[0];
  EXPECT_EQ(shown[1], shown[0]);
}

TEST_F(StartFolderTest, WithoutItsResourcesTheProgramSaysWhereItLookedAndFails) {
  const std::string program = tw_test::program_tree(here_ + "/bare", kProgram, false);
  ASSERT_FALSE(program.empty());
  const std::string res = here_ + "/bare/res";
  const run_t r = run_from("/", program, {"--answer-messages"}, here_ + "/files/bare");
  ASSERT_TRUE(r.ended) << "the program did not end: " << r.out << r.err;
  EXPECT_NE(r.code, 0);
  EXPECT_NE(r.err.find("tarnwick: Tarnwick cannot start: its user-interface files are missing. Looked in " + res),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.out.find("driven: message: Tarnwick cannot start: its user-interface files are missing. Looked in " + res),
            std::string::npos)
      << r.out;
}

// The language of a start: --lang, else the choice stored beside bin/
// (./language.json, as the home page's list writes it), else the locale.
TEST_F(StartFolderTest, TheLanguageComesFromTheOptionThenTheStoredChoiceThenTheLocale) {
  const std::string program = tw_test::program_tree(here_ + "/tree", kProgram);
  ASSERT_FALSE(program.empty());
  const std::string bin = here_ + "/tree/bin";
  const std::string choice = bin + "/language.json";
  struct case_t {
    const char* name;
    std::vector<std::string> args;
    const char* stored;  // nullptr: no file
    const char* locale;
    bool english;
  } cases[] = {
      {"default", {}, nullptr, "C.UTF-8", false},
      {"locale en", {}, nullptr, "en_US.UTF-8", true},
      {"locale de", {}, nullptr, "de_DE.UTF-8", true},
      {"locale zh", {}, nullptr, "zh_CN.UTF-8", false},
      {"stored en over the locale", {}, "{\"language\": \"en\"}", "zh_CN.UTF-8", true},
      {"stored zh over the locale", {}, "{\"language\": \"zh\"}", "en_US.UTF-8", false},
      {"a broken file: the locale", {}, "{\"language\": 7", "en_US.UTF-8", true},
      {"--lang en over the stored choice", {"--lang", "en"}, "{\"language\": \"zh\"}", "C", true},
      {"--lang zh over the locale", {"--lang", "zh"}, nullptr, "en_US.UTF-8", false},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    fs::remove(choice, ec);
    if (c.stored != nullptr) std::ofstream(choice) << c.stored;
    std::vector<std::string> args = c.args;
    args.push_back("--show-home");
    const std::string files = here_ + "/files/lang";
    fs::create_directories(files + "-sim");
    const std::string back = fs::current_path().string();
    ASSERT_EQ(::chdir(bin.c_str()), 0);
    tw_test::child_t app(program, args, files + ".out", files + ".err",
                         {"LC_ALL=" + std::string(c.locale), "QT_QPA_PLATFORM=offscreen", "TARNWICK_SIM_DIR=" + files + "-sim"});
    fs::current_path(back);
    ASSERT_TRUE(app.wait(60000)) << "the program did not end: " << app.out() << app.err();
    EXPECT_EQ(app.code(), 0) << app.err();
    const std::string home = home_of(app.out());
    EXPECT_NE(home.find(c.english ? "button=Connect" : "button=连接设备"), std::string::npos) << home;
  }
  // A --lang it does not know: said on stderr, exit code 2, no window.
  const std::string files = here_ + "/files/bad";
  const run_t r = run_from(bin, program, {"--lang", "fr", "--show-home"}, files);
  ASSERT_TRUE(r.ended) << r.out << r.err;
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("tarnwick: --lang takes zh or en, not \"fr\""), std::string::npos) << r.err;
  EXPECT_EQ(home_of(r.out), "<not said>");
}

}  // namespace
