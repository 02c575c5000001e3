// bin/tarnwick-cli against bin/module_sim, both as child processes in the
// test's own tree (links, logs and files stay inside it).
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data_assistant/can_log.h"
#include "data_assistant/transfer_frame.h"
#include "device/config_file.h"
#include "family_qrn260f/qrn260f_regs.h"
#include "serial/com_channel.h"
#include "module_sim.h"
#include "cli_run.h"
#include "monitor_lines.h"
#include "python_can.h"
#include "tw_process.h"
#include "tw_test.h"

namespace {

using json = nlohmann::ordered_json;
using tw_test::child_t;

// Every wait here is far beyond the module time-outs: it only ends a test
// that would otherwise hang.
constexpr int kBoundMs = tw_test::kCliBoundMs;

struct CliTest : ::testing::Test, tw_test::cli_tree_t {
  std::unique_ptr<child_t> sim;

  void SetUp() override { make_tree(); }

  // A simulated module published as sim_dir/ttyCLI0.
  void start_sim(const std::vector<std::string>& extra) {
    const std::string link = sim_dir + "/ttyCLI0";
    // The one before ends first: killed, it leaves its link behind, which
    // would pass for the new one's.
    sim.reset();
    ::unlink(link.c_str());
    std::vector<std::string> args = {"--dir", sim_dir, "--name", "ttyCLI0"};
    args.insert(args.end(), extra.begin(), extra.end());
    sim = std::make_unique<child_t>(tw_test::bin_path("module_sim"), args, root + "/sim.out", root + "/sim.err");
    ASSERT_TRUE(tw_test::wait_until([&] { return ::access(link.c_str(), F_OK) == 0; }, 10000)) << "no simulator";
  }

  std::string error_log() const {
    std::string all;
    if (DIR* d = ::opendir((root + "/log").c_str())) {
      while (struct dirent* e = ::readdir(d))
        if (std::string(e->d_name).rfind("err-", 0) == 0) all += tw_test::read_file((root + "/log/" + e->d_name).c_str());
      ::closedir(d);
    }
    return all;
  }
};

// One model of each family, with values away from what the module holds.
struct round_trip_t {
  const char* model;
  void (*edit)(json& config);
  bool same_text;  // false: a read gives hexadecimal texts back in lower case
};
const round_trip_t ROUND_TRIPS[] = {
    {"QRN290F",
     [](json& c) {
       c["uart2_bps_qrn260f"] = 3;
       c["change_protcol_qrn260f"] = 2;
       c["canfd1_check2_e_qrn260f"] = 0x1ABCDEF;
       c["canfd_bps_do_brp_z_qrn260f"] = 0x20003;
     },
     true},
    {"QRN120E",
     [](json& c) {
       c["change_mode_qrn120e"] = 3;
       c["uart_bps_qrn120e"] = 12;
       c["can_send_shield_qrn120e"] = 0x12345678;
     },
     true},
    {"QRN150E",
     [](json& c) {
       c["change_err_check"] = "是";
       c["can_check"] = true;
       c["change_fh"] = "A5";  // as the pages keep it
       c["can_check2"] = "ab CD 00 01";
       c["uart_baud_rate"] = 19;
     },
     false},
};

TEST_F(CliTest, WriteThenReadGivesBackTheSameFileForEachFamily) {
  for (const round_trip_t& t : ROUND_TRIPS) {
    SCOPED_TRACE(t.model);
    start_sim({"--model", t.model});
    result_t first = cli({"read", "--model", t.model, "--port", "ttyCLI0", "-o", root + "/first.json"});
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_NE(first.err.find("[100%] 读配置完成"), std::string::npos) << first.err;

    json doc = json::parse(tw_test::read_file((root + "/first.json").c_str()));
    t.edit(doc["config"]);
    const std::string wanted = doc.dump(2) + "\n";
    write_text(root + "/wanted.json", wanted);

    ASSERT_EQ(::chdir(root.c_str()), 0);
    result_t w = cli({"write", "--port", "ttyCLI0", "wanted.json"});  // relative to the caller's folder
    ASSERT_EQ(w.code, 0) << w.err;
    EXPECT_NE(w.err.find("[100%] 写配置完成"), std::string::npos) << w.err;

    result_t r = cli({"read", "--model", t.model, "--port", "ttyCLI0", "-o", root + "/back.json"});
    ASSERT_EQ(r.code, 0) << r.err;
    result_t same = cli({"diff", root + "/wanted.json", root + "/back.json"});
    EXPECT_EQ(same.code, 0) << same.out;
    EXPECT_EQ(same.out, "");
    // Without -o the file goes to stdout.
    result_t out = cli({"--quiet", "read", "--model", t.model, "--port", "ttyCLI0"});
    EXPECT_EQ(out.code, 0);
    EXPECT_EQ(out.out, tw_test::read_file((root + "/back.json").c_str()));
    EXPECT_EQ(out.err, "");
    if (t.same_text) {
      EXPECT_EQ(out.out, wanted);
    }
    sim.reset();
  }
}

TEST_F(CliTest, SilentModuleFailsWithTheWorkersTextAndLogEntry) {
  start_sim({"--model", "QRN260F", "--silent"});
  tk_object_ptr defaults(object_default_create());
  qrn260f_write_defaults(defaults.get(), true);
  write_text(root + "/defaults.json", config_doc_render("QRN260F", defaults.get()));

  result_t open = cli({"write", "--port", "missing0", root + "/defaults.json"});
  EXPECT_EQ(open.code, 4) << open.err;
  EXPECT_NE(open.err.find("串口打开失败  (连接失败)"), std::string::npos) << open.err;

  // Nothing answers the connect's read-all: no module, though the port opened.
  result_t none = cli({"write", "--port", "ttyCLI0", root + "/defaults.json"});
  EXPECT_EQ(none.code, 5) << none.err;
  EXPECT_NE(none.err.find("设备无应答，请检查串口与设备  (连接失败)"), std::string::npos) << none.err;

  // A module that answers the connect and then falls silent. The first
  // acknowledgement never comes: the read of its 7 bytes ends on the total
  // time-out, and the empty reply fails its check.
  sim.reset();
  start_sim({"--model", "QRN260F", "--answer-first", "1"});
  result_t w = cli({"write", "--port", "ttyCLI0", root + "/defaults.json"});
  EXPECT_EQ(w.code, 5) << w.err;
  EXPECT_NE(w.err.find("应答帧校验失败  (连接失败)"), std::string::npos) << w.err;

  // 146 bytes would take longer than the outer wait of 5 s: a wait failure.
  sim.reset();
  start_sim({"--model", "QRN260F", "--answer-first", "1"});
  result_t r = cli({"read", "--model", "QRN260F", "--port", "ttyCLI0", "-o", root + "/never.json"});
  EXPECT_EQ(r.code, 5) << r.err;
  EXPECT_NE(r.err.find("等待读操作完成失败  (连接失败)"), std::string::npos) << r.err;
  EXPECT_EQ(tw_test::read_file((root + "/never.json").c_str()), "<missing>");

  // The error log holds the entries as the window writes them.
  const std::string log = error_log();
  EXPECT_NE(log.find("]open: open serial failed!"), std::string::npos) << log;
  EXPECT_NE(log.find("\n QRN260F \nsend:  connect read all\n ["), std::string::npos) << log;
  EXPECT_NE(log.find("]connect: no module answered!"), std::string::npos) << log;
  EXPECT_NE(log.find("\n QRN260F \nsend:  write product info\n ["), std::string::npos) << log;
  EXPECT_NE(log.find("]read: read check failed!\n send:AA 07 02 FF 00 01 00 00 00 1D 2C\n read:00 00 00 00 00 00 00"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("]read: wait read failed!"), std::string::npos) << log;
}

// The other families find out at their connect: the verification is never answered.
TEST_F(CliTest, SilentModulesOfTheOtherFamiliesFailTheirConnect) {
  for (const char* model : {"QRN120E", "QRN150E"}) {
    SCOPED_TRACE(model);
    start_sim({"--model", model, "--silent"});
    const config_family_t* fam = config_family(model_family(model));
    tk_object_ptr defaults(object_default_create());
    prop_defaults_write(defaults.get(), fam->defaults, fam->default_count);
    write_text(root + "/defaults.json", config_doc_render(model, defaults.get()));
    result_t w = cli({"write", "--port", "ttyCLI0", root + "/defaults.json"});
    EXPECT_EQ(w.code, 5) << w.err;
    EXPECT_NE(w.err.find("验证产品标识失败  (连接失败)"), std::string::npos) << w.err;
    EXPECT_EQ(w.err.find("写配置"), std::string::npos) << w.err;
    sim.reset();
  }
}

TEST_F(CliTest, InterruptEndsAWriteBetweenExchangesAndFreesThePort) {
  // Slow replies: the write of 34 registers takes seconds.
  start_sim({"--model", "QRN260F", "--delay", "150"});
  result_t first = cli({"read", "--model", "QRN260F", "--port", "ttyCLI0", "-o", root + "/cfg.json"});
  ASSERT_EQ(first.code, 0) << first.err;

  auto w = start_cli({"write", "--port", "ttyCLI0", root + "/cfg.json"});
  ASSERT_TRUE(tw_test::wait_until([&] { return w->err().find("[ 37%] 写配置") != std::string::npos; }, kBoundMs))
      << w->err();
  w->signal(SIGINT);
  ASSERT_TRUE(w->wait(kBoundMs));
  EXPECT_EQ(w->code(), 130) << w->err();
  EXPECT_NE(w->err().find("tarnwick-cli: interrupted"), std::string::npos) << w->err();
  EXPECT_EQ(w->err().find("[100%] 写配置完成"), std::string::npos) << w->err();
  EXPECT_NE(error_log().find("]interrupt: operation interrupted!"), std::string::npos);

  // The port was closed and the module left between two frames: the next
  // command works.
  result_t next = cli({"write", "--port", "ttyCLI0", root + "/cfg.json"});
  EXPECT_EQ(next.code, 0) << next.err;

  // A module that falls silent after the connect: the read of the whole
  // configuration waits up to 5 s for its reply. Ctrl-C wakes it: no hang.
  sim.reset();
  start_sim({"--model", "QRN260F", "--answer-first", "1"});
  auto r = start_cli({"read", "--model", "QRN260F", "--port", "ttyCLI0", "-o", root + "/never.json"});
  ASSERT_TRUE(tw_test::wait_until([&] { return r->err().find("[ 50%] 读配置") != std::string::npos; }, kBoundMs))
      << r->err();
  const auto reading = std::chrono::steady_clock::now();  // the wait began before this
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // inside the read's wait
  const auto signalled = std::chrono::steady_clock::now();
  r->signal(SIGINT);
  ASSERT_TRUE(r->wait(kBoundMs));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled);
  // Not woken, it would end only with the wait: at least this much later.
  const auto rest = std::chrono::milliseconds(com_timing_base().read_wait_ms) -
                    std::chrono::duration_cast<std::chrono::milliseconds>(signalled - reading);
  EXPECT_LT(took, rest / 2) << "the interrupt waited for the read's time-out";
  EXPECT_EQ(r->code(), 130) << r->err();
  EXPECT_NE(r->err().find("tarnwick-cli: interrupted"), std::string::npos) << r->err();
  EXPECT_EQ(tw_test::read_file((root + "/never.json").c_str()), "<missing>");

  sim.reset();
  start_sim({"--model", "QRN260F"});
  result_t again = cli({"read", "--model", "QRN260F", "--port", "ttyCLI0", "-o", root + "/again.json"});
  EXPECT_EQ(again.code, 0) << again.err;
}

TEST_F(CliTest, UsageAndFileErrorsHaveTheirOwnExitCodes) {
  write_text(root + "/bad.json", "{\"format_version\": 1, \"model\": \"QRN120E\", \"config\": {}}");
  write_text(root + "/empty.json", "");
  struct case_t {
    std::vector<std::string> args;
    int code;
    const char* err;
  };
  const case_t cases[] = {
      {{}, 2, "no command"},
      {{"frobnicate"}, 2, "unknown command frobnicate"},
      {{"read", "--port", "ttyCLI0"}, 2, "read needs --model and --port"},
      {{"read", "--model", "QRN999X", "--port", "x"}, 2, "unknown model QRN999X"},
      {{"read", "--model", "QRN260F", "--port", "x", "--form", "array"}, 2, "unknown --form array for QRN260F"},
      {{"read", "--model"}, 2, "option --model needs a value"},
      {{"write", "--port", "ttyCLI0"}, 2, "write needs --port and FILE"},
      {{"write", "--port", "ttyCLI0", "bad.json"}, 3, "bad.json: \"config\": missing key \"change_mode_qrn120e\""},
      {{"code", "none.json"}, 3, "none.json: no such file"},
      {{"code", "empty.json"}, 3, "empty.json: not a JSON document"},
      {{"diff", "bad.json"}, 2, "diff needs FILE1 and FILE2"},
      // The last of two would win without a word.
      {{"read", "--model", "QRN260F", "--port", "x", "-o", "a.json", "--output", "b.json"}, 2,
       "option --output given twice"},
      {{"-q", "monitor", "--port", "x", "--quiet"}, 2, "option --quiet given twice"},
      // An odd digit or "-" made an empty frame.
      {{"send", "--port", "x", "--route", "1", "--id", "1", "1"}, 2, "数据有误"},
      {{"send", "--port", "x", "--route", "1", "--id", "1", "123"}, 2, "数据有误"},
      {{"send", "--port", "x", "--route", "1", "--id", "1", "11 2"}, 2, "数据有误"},
      {{"send", "--port", "x", "--route", "1", "--id", "1", "-"}, 2, "数据有误"},
      {{"read", "--model", "\x1b[2Jqrn", "--port", "x"}, 2, "unknown model \\x1b[2Jqrn"},
      {{"send", "--port", "x", "--route", "\x1b[2J", "--id", "1", "11"}, 2, "unknown route \\x1b[2J ("},
      {{"send", "--port", "x", "--route", "1", "--id", "\x1b[2J", "11"}, 2, "(\\x1b[2J)"},
      {{"send", "--port", "x", "--route", "1", "--id", "1", "\x1b[2J11"}, 2, "(\\x1b[2J11)"},
      {{"read", "--model", "QRN260F", "--port", "x", "--json"}, 2, "--json is for ports and diff"},
      {{"monitor", "--port", "x", "--format", "xml"}, 2, "--format is text, candump or json"},
      {{"monitor", "--port", "x", "--format", "json", "--stats"}, 2, "--stats is for the text and candump formats"},
  };
  for (const case_t& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    // Relative file names are the caller's: run from the tree's root.
    ASSERT_EQ(::chdir(root.c_str()), 0);
    result_t r = cli(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
  }
  result_t help = cli({"--help"});
  EXPECT_EQ(help.code, 0);
  for (const char* line : {"  2    usage error", "  3    file error", "  4    port error", "  5    module error"})
    EXPECT_NE(help.out.find(line), std::string::npos) << line;
}

// --version answers the build's one version; the help names the port forms
// of Linux, and none of Windows'.
TEST_F(CliTest, VersionAndHelpNameThisPlatformsPortForms) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--version"}, {"-q", "--version", "read"}}) {
    SCOPED_TRACE(args.size());
    result_t r = cli(args);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, std::string("tarnwick-cli ") + TARNWICK_VERSION + "\n");
  }
  result_t help = cli({"--help"});
  ASSERT_EQ(help.code, 0);
  for (const char* form : {"ttyUSB0", "/dev/ttyUSB0", "/dev/serial/by-id/"})
    EXPECT_NE(help.out.find(form), std::string::npos) << form;
  for (const char* form : {"COM3", "\\\\.\\"}) EXPECT_EQ(help.out.find(form), std::string::npos) << form;
}

TEST_F(CliTest, DiffAndCodeWorkOffline) {
  start_sim({"--model", "QRN260F"});
  ASSERT_EQ(cli({"-q", "read", "--model", "QRN260F", "--port", "ttyCLI0", "-o", root + "/a.json"}).code, 0);
  json doc = json::parse(tw_test::read_file((root + "/a.json").c_str()));
  doc["config"]["spi_time_qrn260f"] = 200;
  write_text(root + "/b.json", doc.dump(2));

  result_t same = cli({"diff", root + "/a.json", root + "/a.json"});
  EXPECT_EQ(same.code, 0);
  EXPECT_EQ(same.out, "");
  result_t differ = cli({"diff", root + "/a.json", root + "/b.json"});
  EXPECT_EQ(differ.code, 1);
  EXPECT_EQ(differ.out, "spi_time_qrn260f: 9 -> 200\n");

  // --json: the same answer and exit codes as one document; a model that
  // differs too comes first, its texts escaped by the JSON writer.
  doc["model"] = "QRN290F";
  write_text(root + "/c.json", doc.dump(2));
  struct json_case_t {
    std::string second;
    int code;
    json differences;
  };
  const json_case_t json_cases[] = {
      {"a.json", 0, json::array()},
      {"b.json", 1, json::array({{{"key", "spi_time_qrn260f"}, {"from", "9"}, {"to", "200"}}})},
      {"c.json", 1,
       json::array({{{"key", "model"}, {"from", "QRN260F"}, {"to", "QRN290F"}},
                    {{"key", "spi_time_qrn260f"}, {"from", "9"}, {"to", "200"}}})},
  };
  for (const json_case_t& c : json_cases) {
    SCOPED_TRACE(c.second);
    result_t r = cli({"diff", "--json", root + "/a.json", root + "/" + c.second});
    EXPECT_EQ(r.code, c.code) << r.err;
    ASSERT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    const json got = json::parse(r.out);
    EXPECT_EQ(got["same"], c.code == 0);
    EXPECT_EQ(got["differences"], c.differences) << r.out;
  }

  // Register 4 holds SPI number 9 and time 200: 0x0000C809.
  result_t code = cli({"code", root + "/b.json", "--form", "spi"});
  EXPECT_EQ(code.code, 0);
  EXPECT_EQ(code.out.rfind("寄存器 00 的配置指令: AC0702FF00", 0), 0u) << code.out.substr(0, 60);
  EXPECT_NE(code.out.find("寄存器 04 的配置指令: AC0702FF0409C80000"), std::string::npos);
}

// Only the QRN260F family has a transfer mode: a module of the others sent
// "transfer" would answer nothing again, as their connect sends no "config".
TEST_F(CliTest, TransferModeIsRefusedToModelsWithoutIt) {
  const std::pair<const char*, const char*> models[] = {{"QRN120E", "QRN120E"}, {"QRN151E", "QRN151E"},
                                                         {"qrn150e", "QRN150E"}};
  for (const auto& [model, module_model] : models) {
    SCOPED_TRACE(model);
    module_sim::Simulator module(module_model);
    ASSERT_TRUE(module.start("ttyCLI2", sim_dir)) << module.error();
    const std::vector<std::string> commands[] = {
        {"monitor", "--port", "ttyCLI2", "--model", std::string(model), "--seconds", "1"},
        {"send", "--port", "ttyCLI2", "--model", std::string(model), "--route", "1", "--id", "1", "11"},
    };
    for (const std::vector<std::string>& args : commands) {
      result_t r = cli(args);
      EXPECT_EQ(r.code, 2) << r.err;
      EXPECT_NE(r.err.find(args[0] + " works only with the QRN260F family (QRN260F, QRN290F, QRN291F)"),
                std::string::npos)
          << r.err;
    }
    EXPECT_TRUE(module.received().empty());
    EXPECT_FALSE(module.transfer_mode());
  }
  // The family's models, in any case.
  module_sim::Simulator module("QRN260F");
  ASSERT_TRUE(module.start("ttyCLI2", sim_dir)) << module.error();
  result_t r = cli({"-q", "send", "--port", "ttyCLI2", "--model", "qrn291F", "--route", "1", "--id", "1", "11"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("  uart1-can1  tx  001  std can  [1]  11"), std::string::npos) << r.out;
  result_t read = cli({"-q", "read", "--model", "Qrn260f", "--port", "ttyCLI2"});
  EXPECT_EQ(read.code, 0) << read.err;
  EXPECT_NE(read.out.find("\"model\": \"QRN260F\""), std::string::npos) << read.out;
}

// Every way a monitor is stopped puts the module back into configuration
// mode and closes the port: the module got "config" last, and the next
// command finds the port free.
TEST_F(CliTest, MonitorStoppedBySignalOrClosedOutputLeavesTransferMode) {
  module_sim::Simulator module("QRN260F");
  module.set_beat_ms(20);
  ASSERT_TRUE(module.start("ttyCLI3", sim_dir)) << module.error();
  auto ended_in_config_mode = [&module] {
    // The simulator takes bytes at the line's pace, after the program may
    // have ended: "config" may still be on its way.
    tw_test::wait_until([&module] { return !module.transfer_mode(); }, kBoundMs);
    const std::vector<module_sim::Request> requests = module.requests();
    EXPECT_FALSE(requests.empty());
    if (!requests.empty()) {
      EXPECT_EQ(requests.back().kind, module_sim::RequestKind::ModeConfig);
    }
    EXPECT_FALSE(module.transfer_mode());
  };
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    module.clear_requests();
    auto m = start_cli({"-q", "monitor", "--port", "ttyCLI3"});
    ASSERT_TRUE(tw_test::wait_until([&] { return m->out().find(" rx ") != std::string::npos; }, kBoundMs));
    m->signal(sig);
    ASSERT_TRUE(m->wait(kBoundMs));
    EXPECT_EQ(m->code(), 130) << m->err();
    EXPECT_NE(m->err().find("tarnwick-cli: interrupted"), std::string::npos) << m->err();
    ended_in_config_mode();
  }
  // monitor | head: the reader goes away after three lines.
  module.clear_requests();
  const std::string line = "'" + tw_test::bin_path("tarnwick-cli") + "' --workdir '" + work +
                           "' -q monitor --port ttyCLI3 | head -n 3 >'" + root + "/head.out'";
  child_t pipeline("/bin/sh", {"-c", line}, root + "/sh.out", root + "/sh.err", {"TARNWICK_SIM_DIR=" + sim_dir});
  ASSERT_TRUE(pipeline.wait(kBoundMs)) << "the monitor did not end when its reader went away";
  const std::string head = tw_test::read_file((root + "/head.out").c_str());
  EXPECT_EQ(std::count(head.begin(), head.end(), '\n'), 3) << head;
  EXPECT_NE(pipeline.err().find("tarnwick-cli: interrupted"), std::string::npos) << pipeline.err();
  ended_in_config_mode();
  result_t next = cli({"-q", "send", "--port", "ttyCLI3", "--route", "1", "--id", "1"});
  EXPECT_EQ(next.code, 0) << next.err;
}

// Ctrl-C in the second the QRN260F connect gives the module to switch
// ends the run at once, not after the last pause.
TEST_F(CliTest, InterruptDuringTheConnectsPausesEndsAtOnce) {
  start_sim({"--model", "QRN260F"});
  auto r = start_cli({"read", "--model", "QRN260F", "--port", "ttyCLI0"});
  const char* pause = "转换为配置模式.....";
  ASSERT_TRUE(tw_test::wait_until([&] { return r->err().find(pause) != std::string::npos; }, kBoundMs)) << r->err();
  const auto signalled = std::chrono::steady_clock::now();
  r->signal(SIGINT);
  ASSERT_TRUE(tw_test::wait_until([&] { return r->err().find("tarnwick-cli: interrupted") != std::string::npos; },
                                  kBoundMs))
      << r->err();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled);
  std::printf("[ figure ] Ctrl-C in the connect's pauses: interrupted after %lld ms (the five pauses: 1000 ms)\n",
              static_cast<long long>(took.count()));
  ASSERT_TRUE(r->wait(kBoundMs));
  EXPECT_EQ(r->code(), 130) << r->err();
  // The five pauses of 200 ms did not all run: the run ended in one of the first.
  const std::string err = r->err();
  size_t pauses = 0;
  for (size_t at = err.find(pause); at != std::string::npos; at = err.find(pause, at + 1)) pauses++;
  EXPECT_LT(pauses, 5u) << err;
  EXPECT_EQ(r->out(), "");
}

// Transfer mode: every frame of a flood printed, in order, none lost.
TEST_F(CliTest, MonitorPrintsEveryFrameOfAFlood) {
  start_sim({"--model", "QRN260F", "--flood"});
  result_t m = cli({"-q", "monitor", "--port", "ttyCLI0", "--count", "3000"});
  ASSERT_EQ(m.code, 0) << m.err;
  EXPECT_EQ(m.err.find("lost"), std::string::npos) << m.err;
  int n = 0;
  tw_test::expect_flood_lines(m.out, 0, &n);
  EXPECT_EQ(n, 3000);
}

// A module unplugged under monitor: the frames that came before are printed,
// then the port error, also while it waits for a count never reached.
TEST_F(CliTest, MonitorEndsWithThePortErrorWhenTheModuleGoes) {
  const std::vector<std::string> limits[] = {{"--seconds", "5"}, {"--count", "100000"}};
  for (const std::vector<std::string>& limit : limits) {
    SCOPED_TRACE(limit[0]);
    start_sim({"--model", "QRN260F", "--beat", "50"});
    std::vector<std::string> args = {"-q", "monitor", "--port", "ttyCLI0"};
    args.insert(args.end(), limit.begin(), limit.end());
    auto c = start_cli(args);
    ASSERT_TRUE(tw_test::wait_until([&] { return c->out().find("  rx  ") != std::string::npos; }, 10000))
        << "no frame before the module went";
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    sim->signal(SIGKILL);
    ASSERT_TRUE(c->wait(15000)) << "monitor did not end";
    EXPECT_EQ(c->code(), 4) << c->err();
    EXPECT_NE(c->err().find("tarnwick-cli: ttyCLI0: the port was lost"), std::string::npos) << c->err();
    size_t frames = 0;
    for (size_t at = 0; (at = c->out().find("  rx  ", at)) != std::string::npos; at++) frames++;
    EXPECT_GE(frames, 5u) << c->out();
  }
}

// The frames of the transfer-frame examples, byte for byte, between
// "transfer" and "config".
TEST_F(CliTest, SendPutsTheExactTransferFrameOnTheWire) {
  module_sim::Simulator sim("QRN260F");
  ASSERT_TRUE(sim.start("ttyCLI1", sim_dir)) << sim.error();
  struct send_t {
    std::vector<std::string> args;
    std::vector<uint8_t> frame;
    const char* printed;
  };
  const send_t cases[] = {
      {{"--route", "uart1-can1", "--id", "123", "11 22 33"},
       {0xAA, 0x0A, 0x04, 0x01, 0x00, 0x23, 0x01, 0x00, 0x00, 0x11, 0x22, 0x33, 0x04, 0x04},
       "  uart1-can1  tx  123  std can  [3]  11 22 33"},
      {{"--route", "uart1-can1", "--id", "0x123", "--crc", "0", "112233"},
       {0xAA, 0x08, 0x04, 0x01, 0x00, 0x23, 0x01, 0x00, 0x00, 0x11, 0x22, 0x33},
       "  uart1-can1  tx  123  std can  [3]  11 22 33"},
      {{"--route", "5", "--id", "12345678", "--ext", "--fd", "--crc", "0"},
       {0xAC, 0x05, 0x04, 0x05, 0x88, 0x78, 0x56, 0x34, 0x12},
       "  spi1-can2  tx  12345678  ext fd   [0]"},
  };
  const std::vector<uint8_t> transfer = {'t', 'r', 'a', 'n', 's', 'f', 'e', 'r', 0};
  const std::vector<uint8_t> config = {'c', 'o', 'n', 'f', 'i', 'g', 0};
  const std::vector<uint8_t> read_all = {0xAA, 0x02, 0x05, 0xFF, 0x35, 0x46};
  for (const send_t& c : cases) {
    sim.clear_received();
    std::vector<std::string> args = {"-q", "send", "--port", "ttyCLI1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    result_t r = cli(args);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(c.printed), std::string::npos) << r.out;
    ASSERT_TRUE(sim.wait_received(config.size() * 2 + read_all.size() + transfer.size() + c.frame.size(), 5000));
    // The connect's "config" and read-all, "transfer", the frame, "config" again.
    std::vector<uint8_t> wanted = config;
    wanted.insert(wanted.end(), read_all.begin(), read_all.end());
    wanted.insert(wanted.end(), transfer.begin(), transfer.end());
    wanted.insert(wanted.end(), c.frame.begin(), c.frame.end());
    wanted.insert(wanted.end(), config.begin(), config.end());
    EXPECT_EQ(sim.received(), wanted);
  }
  // A frame a CAN bus cannot carry is refused before anything is sent.
  sim.clear_received();
  result_t bad = cli({"send", "--port", "ttyCLI1", "--route", "1", "--id", "800", "11"});
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("当前can类型为标准帧，id不能超过0x7FF"), std::string::npos) << bad.err;
  result_t longer = cli({"send", "--port", "ttyCLI1", "--route", "1", "--id", "1", "00 11 22 33 44 55 66 77 88"});
  EXPECT_EQ(longer.code, 2);
  EXPECT_TRUE(sim.received().empty());
}

}  // namespace

namespace {

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

std::string hex_upper(const std::vector<uint8_t>& bytes) {
  std::string out;
  char b[3];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02X", v);
    out += b;
  }
  return out.empty() ? "-" : out;
}

// The frames the module sends in the candump and python-can tests.
struct module_frame_t {
  uint8_t route, flags;
  uint32_t id;
  std::vector<uint8_t> data;
};
std::vector<module_frame_t> module_frames() {
  std::vector<uint8_t> fd64(64), fd12(12);
  for (size_t i = 0; i < fd64.size(); i++) fd64[i] = uint8_t(255 - i);
  for (size_t i = 0; i < fd12.size(); i++) fd12[i] = uint8_t(i);
  return {{1, 0x00, 0x123, {0x11, 0x22, 0x33}}, {2, 0x08, 0x1ABCDEF, {0xDE, 0xAD, 0xBE, 0xEF, 0, 1, 2, 3}},
          {3, 0x80, 0x7FF, fd64},               {5, 0x88, 0x1FFFFFFF, fd12},
          {4, 0x00, 0x000, {}}};
}

}  // namespace

// monitor --format candump: the module's classic, extended and CAN FD frames
// as log lines python-can reads back with the same identifiers, flags,
// lengths and data.
TEST_F(CliTest, MonitorCandumpLogIsReadByPythonCan) {
  module_sim::Simulator sim("QRN260F");
  ASSERT_TRUE(sim.start("ttyCLI2", sim_dir)) << sim.error();
  const std::vector<module_frame_t> frames = module_frames();
  auto c = start_cli({"-q", "monitor", "--port", "ttyCLI2", "--format", "candump", "--count",
                      std::to_string(frames.size())});
  ASSERT_TRUE(tw_test::wait_until([&] { return sim.transfer_mode(); }, 10000)) << c->err();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (const module_frame_t& f : frames) sim.send_frame(f.route, f.flags, f.id, f.data);
  ASSERT_TRUE(c->wait(kBoundMs));
  ASSERT_EQ(c->code(), 0) << c->err();
  const std::vector<std::string> lines = split_lines(c->out());
  ASSERT_EQ(lines.size(), frames.size()) << c->out();
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("\\(\\d{10}\\.\\d{6}\\) uart1-can1 123#112233"))) << lines[0];
  EXPECT_EQ(lines[1].substr(lines[1].find(')')), ") uart1-can2 01ABCDEF#DEADBEEF00010203");
  EXPECT_EQ(lines[2].substr(lines[2].find(')')), ") uart2-can2 7FF##0" + hex_upper(frames[2].data));
  EXPECT_EQ(lines[4].substr(lines[4].find(')')), ") spi1-can1 000#");
  // Nothing is recorded without --record.
  EXPECT_NE(::access((work + "/can_record_data.csv").c_str(), F_OK), 0);

  if (const std::string why = tw_test::python_can_missing(); !why.empty()) {
    GTEST_SKIP() << "python-can check skipped: " << why;
  }
  const std::string log = root + "/monitor.log";
  write_text(log, c->out());
  int rc = 0;
  const std::vector<std::string> read = split_lines(tw_test::run_python(tw_test::kPythonReadLog, log, &rc));
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(read.size(), frames.size());
  for (size_t i = 0; i < frames.size(); i++) {
    const module_frame_t& f = frames[i];
    char want[256];
    std::snprintf(want, sizeof want, "%X %d %d %zu %s", f.id, (f.flags & 0x08) ? 1 : 0, (f.flags & 0x80) ? 1 : 0,
                  f.data.size(), hex_upper(f.data).c_str());
    EXPECT_EQ(read[i].substr(0, std::strlen(want)), want) << read[i];
  }
}

// ports --json: the ports of the text form, the simulator's among them, as
// an array of objects with every field, strings all.
TEST_F(CliTest, PortsJsonListsWhatTheTextFormLists) {
  start_sim({"--model", "QRN260F"});
  result_t text = cli({"ports"});
  result_t js = cli({"ports", "--json"});
  ASSERT_EQ(text.code, 0) << text.err;
  ASSERT_EQ(js.code, 0) << js.err;
  const json list = json::parse(js.out);
  ASSERT_TRUE(list.is_array()) << js.out;
  const std::vector<std::string> keys = {"name",    "path",   "kind",   "vendor_id", "product_id", "manufacturer",
                                         "product", "serial", "driver", "by_id",     "friendly",   "description"};
  std::string rebuilt;
  const json* sim_port = nullptr;
  for (const json& p : list) {
    std::vector<std::string> got;
    for (const auto& item : p.items()) {
      got.push_back(item.key());
      EXPECT_TRUE(item.value().is_string()) << item.key();
    }
    EXPECT_EQ(got, keys);
    const std::string desc = p["description"];
    rebuilt += p["name"].get<std::string>() + "\t" + p["path"].get<std::string>() + (desc.empty() ? "" : "\t" + desc) + "\n";
    if (p["name"] == "ttyCLI0") sim_port = &p;
  }
  EXPECT_EQ(rebuilt, text.out);
  ASSERT_NE(sim_port, nullptr) << js.out;
  EXPECT_EQ((*sim_port)["kind"], "simulated");
  EXPECT_EQ((*sim_port)["path"], sim_dir + "/ttyCLI0");
}

// monitor --format json: one object a line that a JSON parser reads, with
// the frame's fields as numbers, booleans and hexadecimal text.
TEST_F(CliTest, MonitorJsonLinesCarryEveryFieldOfTheFrame) {
  module_sim::Simulator sim("QRN260F");
  ASSERT_TRUE(sim.start("ttyCLI4", sim_dir)) << sim.error();
  const std::vector<module_frame_t> frames = module_frames();
  auto c = start_cli({"-q", "monitor", "--port", "ttyCLI4", "--format", "json", "--count",
                      std::to_string(frames.size())});
  ASSERT_TRUE(tw_test::wait_until([&] { return sim.transfer_mode(); }, 10000)) << c->err();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto before = std::chrono::system_clock::now();
  for (const module_frame_t& f : frames) sim.send_frame(f.route, f.flags, f.id, f.data);
  ASSERT_TRUE(c->wait(kBoundMs));
  ASSERT_EQ(c->code(), 0) << c->err();
  const std::vector<std::string> lines = split_lines(c->out());
  ASSERT_EQ(lines.size(), frames.size()) << c->out();
  const char* const routes[] = {"uart1-can1", "uart1-can2", "uart2-can2", "spi1-can1", "spi1-can2"};
  const uint64_t since_us =
      uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(before.time_since_epoch()).count()) - 1000000;
  for (size_t i = 0; i < frames.size(); i++) {
    SCOPED_TRACE(lines[i]);
    const module_frame_t& f = frames[i];
    const json j = json::parse(lines[i]);
    std::vector<std::string> keys;
    for (const auto& item : j.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"time", "time_us", "route", "direction", "identifier", "extended", "fd",
                                              "length", "data"}));
    EXPECT_TRUE(std::regex_match(j["time"].get<std::string>(),
                                 std::regex("\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}")));
    ASSERT_TRUE(j["time_us"].is_number_unsigned());
    EXPECT_GE(j["time_us"].get<uint64_t>(), since_us);
    EXPECT_EQ(j["route"], routes[f.route - 1]);
    EXPECT_EQ(j["direction"], "rx");
    ASSERT_TRUE(j["identifier"].is_number_unsigned());
    EXPECT_EQ(j["identifier"].get<uint32_t>(), f.id);
    EXPECT_EQ(j["extended"], (f.flags & 0x08) != 0);
    EXPECT_EQ(j["fd"], (f.flags & 0x80) != 0);
    EXPECT_EQ(j["length"], f.data.size());
    EXPECT_EQ(j["data"], f.data.empty() ? "" : hex_upper(f.data));
  }
}

// The filter, the per-identifier table and the record file only when asked
// for; the frame line begins with the time to the millisecond.
TEST_F(CliTest, MonitorFiltersCountsPerIdentifierAndRecordsOnlyWhenAsked) {
  module_sim::Simulator sim("QRN260F");
  ASSERT_TRUE(sim.start("ttyCLI3", sim_dir)) << sim.error();
  const std::string record = root + "/rec.csv";
  auto c = start_cli({"-q", "monitor", "--port", "ttyCLI3", "--filter", "10:7FF, ~0:700", "--count", "4", "--stats",
                      "--record", record});
  ASSERT_TRUE(tw_test::wait_until([&] { return sim.transfer_mode(); }, 10000)) << c->err();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const uint32_t ids[] = {0x10, 0x20, 0x10, 0x20, 0x10, 0x7FF};
  for (uint32_t id : ids) {
    sim.send_frame(1, 0, id, {uint8_t(id)});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(c->wait(kBoundMs));
  ASSERT_EQ(c->code(), 0) << c->err();
  const std::vector<std::string> lines = split_lines(c->out());
  ASSERT_EQ(lines.size(), 4u + 1 + 2) << c->out();  // the frames, the table's heading and rows
  const std::regex frame_line("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}  uart1-can1  rx  (010|7FF)  std can  \\[1\\]  .*");
  for (size_t i = 0; i < 4; i++) EXPECT_TRUE(std::regex_match(lines[i], frame_line)) << lines[i];
  EXPECT_NE(lines[3].find("  7FF  "), std::string::npos);
  EXPECT_EQ(lines[4].rfind("route", 0), 0u) << lines[4];
  // route, direction, identifier, format, type, count, mean period, last data
  auto fields = [](const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> f;
    for (std::string w; in >> w;) f.push_back(w);
    return f;
  };
  const std::vector<std::string> row10 = fields(lines[5]), row7ff = fields(lines[6]);
  ASSERT_EQ(row10.size(), 8u) << lines[5];
  EXPECT_EQ(std::vector<std::string>(row10.begin(), row10.begin() + 6),
            (std::vector<std::string>{"uart1-can1", "rx", "010", "std", "can", "3"}));
  EXPECT_GT(std::stod(row10[6]), 20.0) << lines[5];
  EXPECT_EQ(row10[7], "10");
  ASSERT_EQ(row7ff.size(), 8u) << lines[6];
  EXPECT_EQ(std::vector<std::string>(row7ff.begin(), row7ff.begin() + 7),
            (std::vector<std::string>{"uart1-can1", "rx", "7FF", "std", "can", "1", "0.000"}));
  // The record file holds every frame, as the window's lines.
  const std::vector<std::string> recorded = split_lines(tw_test::read_file(record.c_str()));
  ASSERT_EQ(recorded.size(), 6u);
  EXPECT_EQ(recorded[1].substr(19), ",uart1-can1,0x20,标准帧-can,rx,1,0x20 \r");
  EXPECT_NE(::access((work + "/can_record_data.csv").c_str(), F_OK), 0);

  result_t bad = cli({"monitor", "--port", "ttyCLI3", "--filter", "10:7FF,x"});
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("ID:MASK"), std::string::npos) << bad.err;
  EXPECT_EQ(cli({"send", "--port", "ttyCLI3", "--route", "1", "--id", "1", "--stats"}).code, 2);
}

namespace {

// python-can writes the log: its channel names the route (or not: can0).
constexpr const char* kPythonWriteLog = R"(import sys, can
w = can.CanutilsLogWriter(sys.argv[1], channel="can0")
msgs = [
    can.Message(timestamp=1000.000, arbitration_id=0x123, is_extended_id=False, data=b"\x11\x22\x33"),
    can.Message(timestamp=1000.300, arbitration_id=0x1ABCDEF, is_extended_id=True, data=b"\x01\x02",
                channel="uart2-can2"),
    can.Message(timestamp=1000.450, arbitration_id=0x7FF, is_extended_id=False, is_fd=True, bitrate_switch=True,
                data=bytes(range(16)), channel="spi1-can2"),
    can.Message(timestamp=1000.500, arbitration_id=0x10, is_extended_id=True, is_fd=True, data=b"", is_rx=False),
]
# A tail of short gaps: gaps added up would take several times the log's span.
for i, t in enumerate((1000.550, 1000.600, 1000.650, 1000.700)):
    msgs.append(can.Message(timestamp=t, arbitration_id=0x200 + i, is_extended_id=False, data=bytes([i])))
for m in msgs:
    w.on_message_received(m)
w.stop()
)";

}  // namespace

// A log python-can wrote, replayed: on the wire exactly the transfer frames
// of its messages, in order, with the gaps of their time stamps.
TEST_F(CliTest, ReplaySendsAPythonCanLogWithItsGaps) {
  if (const std::string why = tw_test::python_can_missing(); !why.empty()) {
    GTEST_SKIP() << "skipped: " << why;
  }
  const std::string log = root + "/python.log";
  int rc = 0;
  const std::string written = tw_test::run_python(kPythonWriteLog, log, &rc);
  ASSERT_EQ(rc, 0) << written;
  module_sim::Simulator sim("QRN260F");
  ASSERT_TRUE(sim.start("ttyCLI4", sim_dir)) << sim.error();
  sim.set_loopback(false);
  result_t r = cli({"-q", "replay", "--port", "ttyCLI4", "--route", "uart1-can2", log});
  ASSERT_EQ(r.code, 0) << r.err;
  // The simulator takes bytes at the line's pace, after the program may have
  // ended: the connect's two requests, "transfer", the eight frames and
  // "config" are all taken first.
  EXPECT_TRUE(sim.wait_requests(12, kBoundMs));

  std::vector<uint8_t> fd16(16);
  for (size_t i = 0; i < fd16.size(); i++) fd16[i] = uint8_t(i);
  struct want_t {
    uint32_t route;
    uint8_t flags;
    uint32_t id;
    std::vector<uint8_t> data;
    int at_ms;
  } const wants[] = {{1, 0x00, 0x123, {0x11, 0x22, 0x33}, 0},  // can0: --route
                     {2, 0x08, 0x1ABCDEF, {0x01, 0x02}, 300},
                     {4, 0x80, 0x7FF, fd16, 450},
                     {1, 0x88, 0x10, {}, 500},
                     {1, 0x00, 0x200, {0}, 550},
                     {1, 0x00, 0x201, {1}, 600},
                     {1, 0x00, 0x202, {2}, 650},
                     {1, 0x00, 0x203, {3}, 700}};
  std::vector<module_sim::Request> sent;
  std::string kinds;  // what the simulator took, in order
  for (const module_sim::Request& q : sim.requests()) {
    kinds += std::string(module_sim::kind_name(q.kind)) + " ";
    if (q.kind == module_sim::RequestKind::TransferFrame) sent.push_back(q);
  }
  ASSERT_EQ(sent.size(), std::size(wants)) << kinds;
  // The frames in the log's order (their bytes below), none before its time
  // in the log, as measured from the simulator's reading of the first frame,
  // which a loaded machine may run late. A replay that does not wait has
  // every frame in within the line's time, a few ms a frame: far earlier
  // than the tolerance, half the first gap. A loaded machine only sends
  // later: the bound on the whole run is what gaps added up would take at
  // the least (each frame its time since the first; in the wrong unit, far
  // longer). Two frames may be read at once by a late simulator.
  constexpr int kEarlyMs = 150;
  using ms_t = std::chrono::milliseconds;
  for (size_t i = 0; i < sent.size(); i++) {
    const want_t& w = wants[i];
    uint8_t frame[TRANSFER_MAX_FRAME];
    const uint32_t n = transfer_build_route(w.route, w.flags, w.id, w.data.data(), uint32_t(w.data.size()), 1, frame);
    EXPECT_EQ(sent[i].bytes, std::vector<uint8_t>(frame, frame + n)) << i;
    const auto at = std::chrono::duration_cast<ms_t>(sent[i].first_read - sent[0].first_read);
    EXPECT_GE(at.count(), w.at_ms - kEarlyMs) << i;
  }
  int added_up_ms = 0;
  for (const want_t& w : wants) added_up_ms += w.at_ms;
  const auto span = std::chrono::duration_cast<ms_t>(sent.back().first_read - sent[0].first_read);
  EXPECT_LT(span.count(), added_up_ms - kEarlyMs) << "the gaps added up";
  std::printf("[ figure ] replay: the log's %d ms took %lld ms on the wire (gaps added up: %d ms)\n",
              wants[std::size(wants) - 1].at_ms, static_cast<long long>(span.count()), added_up_ms);
  // Then configuration mode, and nothing after it.
  EXPECT_EQ(sim.requests().back().kind, module_sim::RequestKind::ModeConfig) << kinds;
}

// A log with a line replay cannot read sends nothing; --gap sets the pace;
// Ctrl-C stops between frames.
TEST_F(CliTest, ReplayRefusesABadLogAndStopsOnCtrlC) {
  module_sim::Simulator sim("QRN260F");
  ASSERT_TRUE(sim.start("ttyCLI5", sim_dir)) << sim.error();
  const std::string bad = root + "/bad.log";
  write_text(bad, "(1.0) uart1-can1 123#11\n\n(1.1) uart1-can1 1234#11\n(1.2) uart1-can1 123#R\n(1.3) can0 7FF#00\n");
  result_t r = cli({"replay", "--port", "ttyCLI5", bad});
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find(bad + ":3: "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(bad + ":4: a remote frame"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(bad + ":1:"), std::string::npos) << r.err;
  EXPECT_TRUE(sim.received().empty()) << "nothing sent, not even \"transfer\"";
  EXPECT_EQ(cli({"replay", "--port", "ttyCLI5", root + "/none.log"}).code, 3);
  EXPECT_EQ(cli({"replay", "--port", "ttyCLI5", bad, "--gap", "x"}).code, 2);

  const std::string slow = root + "/slow.log";
  std::string text;
  for (int i = 0; i < 20; i++) text += "(1.0) uart1-can1 1" + std::to_string(i % 10) + "0#00\n";
  write_text(slow, text);
  sim.set_loopback(false);
  auto c = start_cli({"replay", "--port", "ttyCLI5", "--gap", "200", slow});
  auto frames = [&] {
    size_t n = 0;
    for (const module_sim::Request& q : sim.requests()) n += q.kind == module_sim::RequestKind::TransferFrame;
    return n;
  };
  ASSERT_TRUE(tw_test::wait_until([&] { return frames() >= 3; }, 20000)) << c->err();
  c->signal(SIGINT);
  ASSERT_TRUE(c->wait(kBoundMs));
  EXPECT_EQ(c->code(), 130) << c->err();
  EXPECT_LT(frames(), 20u);
  // "config" may still be on its way through the simulator's paced line.
  tw_test::wait_until([&] { return !sim.transfer_mode(); }, kBoundMs);
  EXPECT_EQ(sim.requests().back().kind, module_sim::RequestKind::ModeConfig) << "back to configuration mode";
}
