// bin/tarnwick-cli in both languages: the same commands under the default,
// --lang zh, --lang en and an English locale. English runs show no CJK
// character; Chinese runs show today's texts; exit codes, files, JSON and
// frame lines are the same in all four.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "cjk.h"
#include "cli_run.h"
#include "module_sim.h"
#include "tw_process.h"
#include "tw_test.h"

namespace {

constexpr int kBoundMs = tw_test::kCliBoundMs;

// How the language is chosen. The environment's locale is set for every run,
// so the machine's own LANG decides nothing.
enum class how_t { by_default, zh_flag, en_flag, en_locale };
const how_t kHows[] = {how_t::by_default, how_t::zh_flag, how_t::en_flag, how_t::en_locale};
const char* how_name(how_t h) {
  switch (h) {
    case how_t::by_default: return "default (C locale)";
    case how_t::zh_flag: return "--lang zh";
    case how_t::en_flag: return "--lang en";
    default: return "LANG=en_US.UTF-8";
  }
}
bool english(how_t h) { return h == how_t::en_flag || h == how_t::en_locale; }

// Moments differ between runs: frame lines and CSV lines compared without them.
std::string without_times(std::string text) {
  text = std::regex_replace(text, std::regex("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}(\\.\\d+)?"), "<date>");
  return std::regex_replace(text, std::regex("\\d{2}:\\d{2}:\\d{2}\\.\\d{3}"), "<time>");
}

struct CliLangTest : ::testing::Test, tw_test::cli_tree_t {
  void SetUp() override { make_tree(); }

  std::unique_ptr<tw_test::child_t> start(how_t how, const std::vector<std::string>& args,
                                          const std::string& program = tw_test::bin_path("tarnwick-cli")) {
    std::vector<std::string> all;
    if (how == how_t::zh_flag) all.insert(all.end(), {"--lang", "zh"});
    if (how == how_t::en_flag) all.insert(all.end(), {"--lang", "en"});
    all.insert(all.end(), args.begin(), args.end());
    const std::vector<std::string> env = {"LC_ALL=", "LC_MESSAGES=",
                                          how == how_t::en_locale ? "LANG=en_US.UTF-8" : "LANG=C"};
    return start_cli(all, "lang", env, program);
  }

  result_t run(how_t how, const std::vector<std::string>& args) { return ended(start(how, args)); }
};

struct lang_case_t {
  const char* name;
  const char* module;  // the simulated module on ttyLANG0, nullptr: none
  std::vector<std::string> args;
  int code;
  const char* zh;       // a line of today's output (stdout or stderr) under Chinese
  const char* en;       // the same line under English
  bool same_stdout;     // stdout is data (a configuration, JSON, frame lines, the help)
  bool file_values;     // stdout shows a file's values as the file holds them (Chinese ones too)
  const char* written;  // a file the command writes, the same in every run ("" none)
};

// {out}: a file of the run's own.
const lang_case_t kCases[] = {
    {"read QRN150E into a file", "QRN150E",
     {"read", "--model", "QRN150E", "--port", "ttyLANG0", "-o", "{out}"},
     0, "[100%] 读配置完成  (读取配置结束)", "[100%] Configuration read  (Read finished)", true, false, "{out}"},
    {"read QRN260F to stdout", "QRN260F",
     {"read", "--model", "QRN260F", "--port", "ttyLANG0"},
     0, "[100%] 连接成功  (连接设备状态)", "[100%] Connected  (Connection status)", true, true, ""},
    {"failed connect", nullptr,
     {"read", "--model", "QRN120E", "--port", "ttyLANG9"},
     4, "tarnwick-cli: 串口打开失败 (error log: ", "tarnwick-cli: The port could not be opened (error log: ", true, false,
     ""},
    {"bad option", nullptr, {"read", "--bogus"}, 2, "tarnwick-cli: unknown option --bogus",
     "tarnwick-cli: unknown option --bogus", true, false, ""},
    {"refused identifier", nullptr,
     {"send", "--port", "ttyLANG0", "--route", "1", "--id", "800", "11"},
     2, "当前can类型为标准帧，id不能超过0x7FF (800)", "Standard frame: the identifier cannot exceed 0x7FF (800)", true, false,
     ""},
    {"send", "QRN260F",
     {"send", "--port", "ttyLANG0", "--route", "1", "--id", "12", "AB"},
     0, "[ 20%] 转换为配置模式.....", "[ 20%] Switching to configuration mode.....", true, false, ""},
    {"monitor for a second", "QRN260F",
     {"monitor", "--port", "ttyLANG0", "--seconds", "1"},
     0, "[ 10%] 开始连接.....", "[ 10%] Connecting.....", true, false, ""},
    {"diff", nullptr, {"diff", "{a}", "{b}"}, 1, "change_err_check: \"否\" -> \"是\"",
     "change_err_check: \"No\" -> \"Yes\"", false, false, ""},
    {"diff --json", nullptr, {"diff", "--json", "{a}", "{b}"}, 1, "\"from\":\"\\\"否\\\"\"", "\"from\":\"\\\"否\\\"\"",
     true, true, ""},
    {"help", nullptr, {"--help"}, 0, "usage: tarnwick-cli", "usage: tarnwick-cli", true, false, ""},
};

std::string filled(const std::string& arg, const std::string& root, int run) {
  if (arg == "{out}") return root + "/written-" + std::to_string(run) + ".json";
  if (arg == "{a}") return root + "/a.json";
  if (arg == "{b}") return root + "/b.json";
  return arg;
}

TEST_F(CliLangTest, EnglishHasNoCjkChineseIsTodaysAndTheDataIsTheSame) {
  // Two QRN150E files that differ in a value the file keeps in Chinese.
  {
    module_sim::Simulator module("QRN150E");
    ASSERT_TRUE(module.start("ttyLANG0", sim_dir)) << module.error();
    const result_t r = run(how_t::by_default, {"-q", "read", "--model", "QRN150E", "--port", "ttyLANG0", "-o",
                                                root + "/a.json"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::string b = tw_test::read_file((root + "/a.json").c_str());
    const size_t at = b.find("\"change_err_check\": \"否\"");
    ASSERT_NE(at, std::string::npos) << b;
    b.replace(at, std::strlen("\"change_err_check\": \"否\""), "\"change_err_check\": \"是\"");
    write_text(root + "/b.json", b);
  }
  for (const lang_case_t& c : kCases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<module_sim::Simulator> module;
    if (c.module != nullptr) {
      module = std::make_unique<module_sim::Simulator>(c.module);
      ASSERT_TRUE(module->start("ttyLANG0", sim_dir)) << module->error();
    }
    result_t first;
    std::string first_written;
    for (how_t how : kHows) {
      SCOPED_TRACE(how_name(how));
      const int n = runs;
      std::vector<std::string> args;
      for (const std::string& a : c.args) args.push_back(filled(a, root, n));
      const result_t r = run(how, args);
      const std::string all = r.out + r.err;
      EXPECT_EQ(r.code, c.code) << r.err;
      EXPECT_NE(all.find(english(how) ? c.en : c.zh), std::string::npos) << all;
      if (english(how)) {
        const std::string shown = c.file_values ? r.err : all;
        EXPECT_EQ(tw_test::cjk_line(shown), "") << shown;
      }
      const std::string written = c.written[0] != '\0' ? tw_test::read_file(filled(c.written, root, n).c_str()) : "";
      if (how == how_t::by_default) {
        first = r;
        first_written = written;
        continue;
      }
      if (c.same_stdout) {
        EXPECT_EQ(without_times(r.out), without_times(first.out));
      }
      EXPECT_EQ(written, first_written);
      if (!english(how)) {
        EXPECT_EQ(without_times(r.err), without_times(first.err));
      }
    }
  }
}

// What monitor --record appends is the window's CSV line, the same bytes in
// both languages ("标准帧", "扩展帧" included), as are the frame lines.
TEST_F(CliLangTest, RecordedCsvAndFrameLinesAreTheSameInBothLanguages) {
  module_sim::Simulator module("QRN260F");
  ASSERT_TRUE(module.start("ttyLANG0", sim_dir)) << module.error();
  std::string outs[2], records[2];
  for (int i = 0; i < 2; i++) {
    const how_t how = i == 0 ? how_t::by_default : how_t::en_flag;
    SCOPED_TRACE(how_name(how));
    const std::string record = root + "/record-" + std::to_string(i) + ".csv";
    auto c = start(how, {"-q", "monitor", "--port", "ttyLANG0", "--count", "2", "--record", record});
    ASSERT_TRUE(tw_test::wait_until([&] { return module.transfer_mode(); }, 10000)) << c->err();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    module.send_frame(1, 0x00, 0x123, {0x11, 0x22});
    module.send_frame(2, 0x08, 0x1ABCDEF, {0x33});
    ASSERT_TRUE(c->wait(kBoundMs));
    ASSERT_EQ(c->code(), 0) << c->err();
    outs[i] = without_times(c->out());
    records[i] = without_times(tw_test::read_file(record.c_str()));
    ASSERT_TRUE(tw_test::wait_until([&] { return !module.transfer_mode(); }, 10000));
  }
  EXPECT_NE(records[0].find("标准帧"), std::string::npos) << records[0];
  EXPECT_NE(records[0].find("扩展帧"), std::string::npos) << records[0];
  EXPECT_EQ(records[1], records[0]);
  EXPECT_NE(outs[0].find("uart1-can1  rx  123  std can"), std::string::npos) << outs[0];
  EXPECT_EQ(outs[1], outs[0]);
}

// Without its catalogue the English tool says so once and goes on in
// Chinese, with the same exit code.
TEST_F(CliLangTest, AMissingCatalogueLeavesTheChineseTexts) {
  const std::string alone = root + "/alone/bin";
  std::filesystem::create_directories(alone);
  std::filesystem::copy_file(tw_test::bin_path("tarnwick-cli"), alone + "/tarnwick-cli");
  ::chmod((alone + "/tarnwick-cli").c_str(), 0755);
  auto c = start(how_t::en_flag, {"read", "--model", "QRN120E", "--port", "ttyLANG9"}, alone + "/tarnwick-cli");
  ASSERT_TRUE(c->wait(kBoundMs));
  EXPECT_EQ(c->code(), 4);
  const std::string err = c->err();
  const std::string notice = "tarnwick: no English texts (";
  const size_t at = err.find(notice);
  ASSERT_NE(at, std::string::npos) << err;
  EXPECT_EQ(err.find(notice, at + 1), std::string::npos) << err;
  EXPECT_NE(err.find("/alone/res/locale/en/LC_MESSAGES/tarnwick.mo"), std::string::npos) << err;
  EXPECT_NE(err.find("tarnwick-cli: 串口打开失败"), std::string::npos) << err;
}

TEST_F(CliLangTest, OnlyTheTwoLanguagesAreTaken) {
  for (const char* bad : {"fr", "EN", "", "zh_CN"}) {
    SCOPED_TRACE(bad);
    const result_t r = run(how_t::by_default, {"--lang", bad, "ports"});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("tarnwick-cli: --lang is zh or en"), std::string::npos) << r.err;
  }
  const result_t r = run(how_t::en_flag, {"--lang", "en", "ports"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("option --lang given twice"), std::string::npos) << r.err;
}

}  // namespace
