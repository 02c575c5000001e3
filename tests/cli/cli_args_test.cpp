// What the option parser gives bin/tarnwick-cli: --opt=value, combined
// short flags, each command's own help, and usage errors that say what was
// meant.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "device/config_file.h"
#include "family_qrn260f/qrn260f_regs.h"
#include "module_sim.h"
#include "tw_process.h"
#include "tw_test.h"

namespace {

constexpr int kBoundMs = 60000;  // only ends a run that would hang

struct CliArgs : ::testing::Test {
  std::string root, sim_dir;
  int runs = 0;

  void SetUp() override {
    root = tw_test::tree_root();
    sim_dir = root + "/args-sim";
    ::mkdir(sim_dir.c_str(), 0755);
    tk_object_ptr defaults(object_default_create());
    qrn260f_write_defaults(defaults.get(), true);
    write_text(root + "/a.json", config_doc_render("QRN260F", defaults.get()));
  }

  struct result_t {
    int code;
    std::string out, err;
  };
  result_t cli(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--workdir", root + "/bin"};
    all.insert(all.end(), args.begin(), args.end());
    const std::string n = root + "/args" + std::to_string(runs++);
    tw_test::child_t c(tw_test::bin_path("tarnwick-cli"), all, n + ".out", n + ".err",
                       {"TARNWICK_SIM_DIR=" + sim_dir});
    EXPECT_TRUE(c.wait(kBoundMs)) << "tarnwick-cli did not end";
    return {c.code(), c.out(), c.err()};
  }

  void write_text(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
};

std::string joined(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) out += a + " ";
  return out;
}

// Whether the help lists `name` as an option, argument or command: a line
// of a list ("Options:" to the next blank line) that begins with it
// ("  -m,--model M", "  FILE"). The notes below the lists do not count.
bool help_lists(const std::string& help, const std::string& name) {
  std::istringstream in(help);
  bool in_list = false;
  for (std::string line; std::getline(in, line);) {
    if (line == "Options:" || line == "Positionals:" || line == "Commands:") in_list = true;
    if (line.empty()) in_list = false;
    if (!in_list || line.rfind("  ", 0) != 0) continue;
    std::istringstream words(line);
    std::string first;
    words >> first;
    std::istringstream names(first);
    for (std::string n; std::getline(names, n, ',');)
      if (n == name) return true;
  }
  return false;
}

// The same run written with --opt=value, with attached short values and
// with the flags combined: the same answer.
TEST_F(CliArgs, ValuesAfterAnEqualsSignAndCombinedShortFlags) {
  // The code text of a file, offline: one form spelled three ways.
  const std::string file = root + "/a.json";
  const result_t spaced = cli({"code", "--form", "spi", file});
  ASSERT_EQ(spaced.code, 0) << spaced.err;
  ASSERT_EQ(spaced.out.rfind("寄存器 00 的配置指令: AC", 0), 0u) << spaced.out.substr(0, 60);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"code", "--form=spi", file},
                                               {"code", file, "--form=spi"}, {"-q", "code", "--form=spi", file}}) {
    SCOPED_TRACE(joined(args));
    const result_t r = cli(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, spaced.out);
  }

  // A read from a module: the program's flag combined with a command's
  // short option, values attached, and --opt=value.
  module_sim::Simulator sim("QRN260F");
  ASSERT_TRUE(sim.start("ttyARG0", sim_dir)) << sim.error();
  struct case_t {
    std::vector<std::string> args;
    const char* file;
  } const cases[] = {
      {{"read", "-qmQRN260F", "-pttyARG0", "-o", root + "/short.json"}, "/short.json"},
      {{"-q", "read", "--model=qrn260f", "--port=ttyARG0", "--output=" + root + "/long.json"}, "/long.json"},
      {{"read", "-qo", root + "/mixed.json", "--port", "ttyARG0", "-m", "QRN260F"}, "/mixed.json"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const result_t r = cli(c.args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "") << "-q was not taken";
    const nlohmann::json doc = nlohmann::json::parse(tw_test::read_file((root + c.file).c_str()), nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.err;
    EXPECT_EQ(doc["model"], "QRN260F");
    EXPECT_TRUE(doc["config"].contains("spi_time_qrn260f"));
  }
}

// COMMAND --help: that command's options and arguments, none of another's,
// on stdout with exit 0, even without the options the command needs.
TEST_F(CliArgs, EachCommandsHelpListsItsOwnOptions) {
  struct case_t {
    const char* command;
    std::vector<std::string> listed, not_listed;
  } const cases[] = {
      {"ports", {"--json"}, {"--port", "--model"}},
      {"read", {"-m", "--model", "-p", "--port", "-o", "--output", "--form"}, {"--json", "--route", "FILE"}},
      {"write", {"--port", "FILE", "--form"}, {"--model", "--output"}},
      {"code", {"FILE", "--form"}, {"--port"}},
      {"diff", {"FILE1", "FILE2", "--json"}, {"--port", "--form"}},
      {"monitor",
       {"--port", "--model", "--crc", "--count", "--seconds", "--format", "--filter", "--stats", "--record"},
       {"--id", "--gap", "--slcan"}},
      {"send", {"--port", "--model", "--crc", "--route", "--id", "--ext", "--fd", "DATA"}, {"--count", "--format"}},
      {"replay", {"--port", "--model", "--crc", "--route", "--gap", "FILE"}, {"--id", "--stats"}},
      {"bridge", {"--port", "--model", "--crc", "--route", "--slcan", "--slcan-tcp"}, {"--count", "--id", "FILE"}},
  };
  const result_t main_help = cli({"--help"});
  ASSERT_EQ(main_help.code, 0);
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_TRUE(help_lists(main_help.out, c.command)) << main_help.out;
    for (const char* help : {"--help", "-h"}) {
      const result_t r = cli({c.command, help});
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_EQ(r.err, "");
      EXPECT_NE(r.out.find(std::string("usage: tarnwick-cli ") + c.command + " "), std::string::npos) << r.out;
      for (const std::string& name : c.listed) EXPECT_TRUE(help_lists(r.out, name)) << name << "\n" << r.out;
      for (const std::string& name : c.not_listed) EXPECT_FALSE(help_lists(r.out, name)) << name << "\n" << r.out;
      EXPECT_NE(r.out.find("  2    usage error"), std::string::npos) << "the exit codes";
    }
  }
  // The commands' options are not the program's.
  for (const char* name : {"--workdir", "--quiet", "--version"}) EXPECT_TRUE(help_lists(main_help.out, name)) << name;
  for (const char* name : {"--port", "--model", "--json"}) EXPECT_FALSE(help_lists(main_help.out, name)) << name;
  // Asked for among a command's options, it is still the command's help.
  const result_t asked = cli({"send", "--port", "x", "--help", "--id", "1"});
  EXPECT_EQ(asked.code, 0) << asked.err;
  EXPECT_TRUE(help_lists(asked.out, "--route"));
}

// A usage error: exit 2, nothing on stdout, one line that says what was
// wrong (and what was likely meant), then the help to read.
TEST_F(CliArgs, UsageErrorsSayWhatWasMeant) {
  struct case_t {
    std::vector<std::string> args;
    const char* error;  // the whole first line after "tarnwick-cli: "
    const char* help;   // the help it points to
  } const cases[] = {
      // A mistyped command or option: the closest name.
      {{"monitr", "--port", "x"}, "unknown command monitr (did you mean monitor?)", ""},
      {{"raed", "-m", "QRN260F"}, "unknown command raed (did you mean read?)", ""},
      {{"frobnicate"}, "unknown command frobnicate", ""},
      {{"read", "--modle", "QRN260F", "--port", "x"}, "unknown option --modle (did you mean --model?)", "read "},
      {{"read", "--mod=QRN260F", "--port", "x"}, "unknown option --mod (did you mean --model?)", "read "},
      {{"monitor", "--port", "x", "--stat"}, "unknown option --stat (did you mean --stats?)", "monitor "},
      {{"--quite", "ports"}, "unknown option --quite (did you mean --quiet?)", "ports "},
      {{"ports", "--frobnicate"}, "unknown option --frobnicate", "ports "},
      {{"ports", "-x"}, "unknown option -x", "ports "},
      // An option of another command, or before its command.
      {{"ports", "--port", "x"}, "--port is for read, write, monitor, send, replay and bridge, not ports", "ports "},
      {{"--port", "x", "read", "--model", "QRN260F"}, "option --port goes after the command read", "read "},
      // What a command needs, all of it named.
      {{"send", "--port", "x", "--id", "1"}, "send needs --port, --route and --id", "send "},
      {{"replay", "--port", "x"}, "replay needs --port and FILE", "replay "},
      {{"read", "--port"}, "option --port needs a value", "read "},
      {{"-q", "--workdir"}, "option --workdir needs a value", ""},
      // A word no command takes.
      {{"write", "--port", "x", "a.json", "b.json"}, "unexpected argument b.json", "write "},
      {{"diff", "a.json", "a.json", "c.json"}, "unexpected argument c.json", "diff "},
      {{"ports", "read"}, "unexpected argument read", "ports "},
      {{"read", "-m", "QRN260F", "-p", "x", "-o", "a.json", "write"}, "unexpected argument write", "read "},
      {{"-q", "ports", "-q"}, "option --quiet given twice", "ports "},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(joined(c.args));
    const result_t r = cli(c.args);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("tarnwick-cli: ") + c.error + "\nTry 'tarnwick-cli " + c.help + "--help'.\n");
  }
}

}  // namespace
