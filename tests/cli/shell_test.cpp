// tarnwick-cli in the shell: the bash completion, run by a bash that sources
// it and calls it as bash's completion does, and the manual page, rendered.
#include <gtest/gtest.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "module_sim.h"
#include "tw_process.h"
#include "tw_test.h"

namespace {

constexpr int kBoundMs = 60000;  // only ends a run that would hang
const std::string kCompletion = std::string(TARNWICK_SOURCE_DIR) + "/src/cli/tarnwick-cli.bash-completion";
const std::string kCli = tw_test::bin_path("tarnwick-cli");
using names_t = std::set<std::string>;

struct Shell : ::testing::Test {
  std::string root, sim_dir;
  int runs = 0;

  void SetUp() override {
    root = tw_test::tree_root();
    sim_dir = root + "/shell-sim";
    ::mkdir(sim_dir.c_str(), 0755);
  }

  struct result_t {
    int code;
    std::string out, err;
  };
  result_t run(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env = {}) {
    const std::string n = root + "/shell" + std::to_string(runs++);
    tw_test::child_t c(program, args, n + ".out", n + ".err", env);
    EXPECT_TRUE(c.wait(kBoundMs)) << program << " did not end";
    return {c.code(), c.out(), c.err()};
  }

  // What the completion offers for the command line `words`, the last word
  // the one being completed (COMP_WORDS and COMP_CWORD as bash sets them).
  names_t complete(const std::vector<std::string>& words) {
    const char* script =
        "source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _tarnwick_cli;"
        " ((${#COMPREPLY[@]} == 0)) || printf '%s\\n' \"${COMPREPLY[@]}\"";
    std::vector<std::string> args = {"--norc", "--noprofile", "-c", script, "bash", kCompletion};
    args.insert(args.end(), words.begin(), words.end());
    const result_t r = run("/bin/bash", args, {"TARNWICK_SIM_DIR=" + sim_dir});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return lines(r.out);
  }

  static names_t lines(const std::string& text) {
    names_t out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.insert(l);
    return out;
  }

  // The options a help lists ("  -m,--model M  ..." in "Options:").
  names_t help_options(const std::vector<std::string>& args) {
    const result_t r = run(kCli, args);
    EXPECT_EQ(r.code, 0) << r.err;
    names_t names;
    std::istringstream in(r.out);
    bool in_options = false;
    for (std::string line; std::getline(in, line);) {
      if (line == "Options:") in_options = true;
      if (line.empty()) in_options = false;
      if (!in_options || line.rfind("  -", 0) != 0) continue;
      std::istringstream words(line);
      std::string first;
      words >> first;
      std::istringstream each(first);
      for (std::string n; std::getline(each, n, ',');) names.insert(n);
    }
    return names;
  }

  void write_text(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
};

std::string joined(const names_t& names) {
  std::string out;
  for (const std::string& n : names) out += n + " ";
  return out;
}

const char* const kCommands[] = {"ports", "read", "write", "code", "diff", "monitor", "send", "replay", "bridge"};

TEST_F(Shell, CompletionOffersCommandsValuesAndFiles) {
  const std::string files = root + "/comp-files";
  ::mkdir(files.c_str(), 0755);
  write_text(files + "/a.json", "{}");
  write_text(files + "/another.log", "");
  const names_t all_models = {"QRN120E", "QRN151E", "QRN150E", "QRN260F", "QRN290F", "QRN291F"};
  struct case_t {
    std::vector<std::string> words;
    names_t offered;
  } const cases[] = {
      {{"tarnwick-cli", ""}, names_t(std::begin(kCommands), std::end(kCommands))},
      {{"tarnwick-cli", "re"}, {"read", "replay"}},
      {{"tarnwick-cli", "-q", "mon"}, {"monitor"}},
      {{"tarnwick-cli", "--workdir", "read", "wr"}, {"write"}},  // a folder named read is no command
      {{"tarnwick-cli", "--lang", ""}, {"zh", "en"}},
      {{"tarnwick-cli", "read", "--model", ""}, all_models},
      {{"tarnwick-cli", "code", "--form", ""}, {"hex", "array", "uart", "spi"}},
      // Transfer mode: the QRN260F family only.
      {{"tarnwick-cli", "send", "-m", "QRN29"}, {"QRN290F", "QRN291F"}},
      {{"tarnwick-cli", "monitor", "--model", "=", ""}, {"QRN260F", "QRN290F", "QRN291F"}},
      {{"tarnwick-cli", "monitor", "--format", ""}, {"text", "candump", "json"}},
      {{"tarnwick-cli", "send", "--route", "spi"}, {"spi1-can1", "spi1-can2"}},
      {{"tarnwick-cli", "replay", "--crc", ""}, {"0", "1"}},
      {{"tarnwick-cli", "monitor", "--count", ""}, {}},  // a number: no options offered
      {{"tarnwick-cli", "send", "--port", "x", ""}, {}},  // DATA
      {{"tarnwick-cli", "diff", files + "/a"}, {files + "/a.json", files + "/another.log"}},
      {{"tarnwick-cli", "replay", "--port", "x", files + "/a."}, {files + "/a.json"}},
      {{"tarnwick-cli", "read", "-o", files + "/an"}, {files + "/another.log"}},
      {{"tarnwick-cli", "monitor", "--record", "=", files + "/an"}, {files + "/another.log"}},
      {{"tarnwick-cli", "read", "--output=" + files + "/an"}, {"--output=" + files + "/another.log"}},
  };
  for (const case_t& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += w + " ";
    SCOPED_TRACE(line);
    const names_t got = complete(c.words);
    EXPECT_EQ(got, c.offered) << joined(got);
  }
}

// After a command, the options its help lists and the program's own; before
// one, the program's: the completion's lists follow the parser's.
TEST_F(Shell, CompletionOffersTheOptionsTheHelpLists) {
  const names_t program = help_options({"--help"});
  ASSERT_TRUE(program.count("--workdir")) << joined(program);
  EXPECT_EQ(complete({"tarnwick-cli", "-"}), program);
  for (const char* command : kCommands) {
    SCOPED_TRACE(command);
    names_t wanted = help_options({command, "--help"});
    ASSERT_TRUE(wanted.count("--help")) << joined(wanted);
    wanted.insert(program.begin(), program.end());
    EXPECT_EQ(complete({"tarnwick-cli", command, "-"}), wanted);
    EXPECT_EQ(complete({"tarnwick-cli", "-q", command, "--port", "x", "-"}), wanted);
  }
}

// Port names from the program's own list (a simulated module's among them),
// else the serial devices under /dev; running the program for them leaves
// nothing in the folder the shell is in or beside it.
TEST_F(Shell, CompletionOffersThePortsTheProgramFinds) {
  module_sim::Simulator sim("QRN260F");
  ASSERT_TRUE(sim.start("ttyCOMP0", sim_dir)) << sim.error();
  const std::string here = root + "/shell-cwd/here";
  ASSERT_EQ(::system(("mkdir -p '" + here + "'").c_str()), 0);
  ASSERT_EQ(::chdir(here.c_str()), 0);
  EXPECT_EQ(complete({kCli, "read", "--port", "ttyCOMP"}), names_t{"ttyCOMP0"});
  EXPECT_EQ(complete({kCli, "monitor", "-p", "ttyCOMP"}), names_t{"ttyCOMP0"});
  EXPECT_EQ(complete({kCli, "send", "--port=ttyCOMP"}), names_t{"--port=ttyCOMP0"});
  const bool nothing_beside = ::access((root + "/shell-cwd/log").c_str(), F_OK) != 0;
  const bool nothing_here = ::rmdir(here.c_str()) == 0;  // only an empty folder goes
  ASSERT_EQ(::chdir(root.c_str()), 0);
  EXPECT_TRUE(nothing_beside) << "the port list made a log folder beside the shell's folder";
  EXPECT_TRUE(nothing_here) << "the port list left files in the shell's folder";

  // Without the program: the devices.
  names_t devices;
  for (const char* pattern : {"/dev/tty[A-Z]*", "/dev/serial/by-id/*"}) {
    glob_t g{};
    if (::glob(pattern, 0, nullptr, &g) == 0)
      for (size_t i = 0; i < g.gl_pathc; i++) {
        const std::string p = g.gl_pathv[i];
        devices.insert(p.rfind("/dev/tty", 0) == 0 ? p.substr(5) : p);
      }
    ::globfree(&g);
  }
  if (devices.empty()) {
    GTEST_SKIP() << "no /dev/tty[A-Z]* or /dev/serial/by-id/* here: the fallback list is not checked";
  }
  EXPECT_EQ(complete({"/nonexistent/tarnwick-cli", "read", "--port", ""}), devices);
}

// The manual page renders without a warning, with the build's version, and
// describes every command and every option the help lists.
TEST_F(Shell, ManualPageRendersAndNamesEveryCommandAndOption) {
  const result_t warnings = run("/usr/bin/groff", {"-man", "-ww", "-z", "-Tutf8", TW_CLI_MAN_PAGE});
  ASSERT_EQ(warnings.code, 0) << warnings.err;
  EXPECT_EQ(warnings.err, "");
  // Wide lines and no hyphenation: every name stays whole on its line.
  const result_t page = run("/usr/bin/groff", {"-man", "-Tascii", "-P-cbou", "-rLL=300n", "-rHY=0", TW_CLI_MAN_PAGE});
  ASSERT_EQ(page.code, 0) << page.err;
  const std::string& text = page.out;
  EXPECT_NE(text.find(std::string("tarnwick ") + TARNWICK_VERSION), std::string::npos) << text.substr(0, 400);
  const names_t program = help_options({"--help"});
  for (const std::string& option : program) EXPECT_NE(text.find(option), std::string::npos) << option;
  // Each command under its own heading in COMMANDS, with its options.
  std::vector<size_t> starts;
  for (const char* command : kCommands) starts.push_back(text.find(std::string("\n   ") + command + " "));
  const size_t end = text.find("\nPORTS");
  for (size_t i = 0; i < std::size(kCommands); i++) {
    SCOPED_TRACE(kCommands[i]);
    ASSERT_NE(starts[i], std::string::npos);
    const size_t next = i + 1 < starts.size() ? starts[i + 1] : end;
    ASSERT_LT(starts[i], next) << "the commands in the help's order";
    const std::string section = text.substr(starts[i], next - starts[i]);
    for (const std::string& option : help_options({kCommands[i], "--help"})) {
      if (option != "-h" && option != "--help") {
        EXPECT_NE(section.find(option), std::string::npos) << option;
      }
    }
  }
}

}  // namespace
