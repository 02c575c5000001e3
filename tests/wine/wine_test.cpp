// The cross-built Windows programs under Wine, against the simulator: each
// test links a COM name of a Wine prefix to the simulator's pty and runs
// win_serial_probe.exe or tarnwick-cli.exe on it. Skipped, saying why, where
// Wine or the cross build is missing (./test.sh builds it when it can).
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "device/config_file.h"
#include "family_qrn260f/qrn260f_regs.h"
#include "cjk.h"
#include "module_sim.h"
#include "monitor_lines.h"
#include "serial/com_channel.h"
#include "serial/com_discovery.h"
#include "tcp_client.h"
#include "tw_process.h"
#include "tw_test.h"
#include "wine_support.h"

namespace {

namespace fs = std::filesystem;

// Far beyond every module time-out: only ends a run that would hang.
constexpr int kBoundMs = 120000;

std::string find_wine() {
  for (const char* p : {"/usr/lib/wine/wine64", "/usr/bin/wine64", "/usr/bin/wine"})
    if (::access(p, X_OK) == 0) return p;
  return "";
}

std::string win_build() { return std::string(TARNWICK_SOURCE_DIR) + "/build-mingw"; }
std::string probe_exe() { return win_build() + "/tests/win32/win_serial_probe.exe"; }
std::string cli_exe() { return win_build() + "/bin/tarnwick-cli.exe"; }

// test.sh cross-builds whenever this compiler is installed: then a missing
// program is a broken build, not a machine without Windows tools.
bool cross_compiler_installed() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin"})
    if (::access((std::string(dir) + "/x86_64-w64-mingw32-g++-posix").c_str(), X_OK) == 0) return true;
  return false;
}

// "key=value key=value" of one output line.
std::map<std::string, std::string> fields(const std::string& line) {
  std::map<std::string, std::string> out;
  std::istringstream in(line);
  std::string word;
  while (in >> word) {
    size_t eq = word.find('=');
    if (eq != std::string::npos) out[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return out;
}

std::string hex(const std::vector<uint8_t>& bytes) {
  std::string s;
  char b[3];
  for (uint8_t v : bytes) {
    std::snprintf(b, sizeof b, "%02X", v);
    s += b;
  }
  return s;
}

std::string crlf_to_lf(std::string s) {
  for (size_t at; (at = s.find("\r\n")) != std::string::npos;) s.erase(at, 1);
  return s;
}

struct run_t {
  int code = -1;
  std::string out, err;
};

class WineTest : public ::testing::Test {
 protected:
  std::string wine, root, prefix;
  std::string com;        // "COM23"
  fs::path com_link;      // prefix/dosdevices/com23
  std::unique_ptr<module_sim::Simulator> sim;
  int runs = 0;

  void SetUp() override {
    const char* no_windows = std::getenv("TARNWICK_NO_WINDOWS");
    if (no_windows && std::string(no_windows) == "1")
      GTEST_SKIP() << "TARNWICK_NO_WINDOWS=1: Windows tests skipped";
    wine = find_wine();
    if (wine.empty()) GTEST_SKIP() << "Wine is not installed (Debian wine64): Windows tests skipped";
    if (::access(probe_exe().c_str(), F_OK) != 0 || ::access(cli_exe().c_str(), F_OK) != 0) {
      if (cross_compiler_installed())
        FAIL() << "the cross compiler is installed but " << probe_exe() << " or " << cli_exe() << " is missing";
      GTEST_SKIP() << "no cross build in build-mingw/ (Debian g++-mingw-w64-x86-64-posix): Windows tests skipped";
    }
    root = tw_test::tree_root();
    // One prefix for the Wine tests of this build: made once (under a lock,
    // tests run in parallel), each test with its own COM name in it.
    const std::string dir = win_build() + "/wine";
    prefix = dir + "/prefix";
    tw_wine::prefix_lock lock(dir);
    ASSERT_TRUE(lock.held());
    fs::create_directories(prefix);
    // The prefix's server, started here and kept a minute after its last
    // client: one started by a program run would write its diagnostics
    // into that program's output.
    {
      tw_test::child_t server(wineserver(), {"-p60"}, "/dev/null", "/dev/null", env());
      EXPECT_TRUE(server.wait(30000)) << "wineserver did not start";
    }
    if (!fs::exists(prefix + "/system.reg")) {
      run_t made = run(probe_exe(), {"wine"});
      ASSERT_EQ(fields(made.out)["wine"], "1") << made.out << made.err;
    }
  }

  void TearDown() override {
    if (!com_link.empty()) fs::remove(com_link);
    sim.reset();
  }

  std::string wineserver() const { return tw_wine::wineserver_of(wine); }

  std::vector<std::string> env() const {
    return {"WINEPREFIX=" + prefix, "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="};
  }

  run_t run(const std::string& exe, const std::vector<std::string>& args) {
    std::vector<std::string> all = {exe};
    all.insert(all.end(), args.begin(), args.end());
    const std::string n = std::to_string(runs++);
    tw_test::child_t c(wine, all, root + "/wine" + n + ".out", root + "/wine" + n + ".err", env());
    EXPECT_TRUE(c.wait(kBoundMs)) << exe << " did not end";
    return {c.code(), c.out(), c.err()};
  }

  std::map<std::string, std::string> probe(const std::vector<std::string>& args) {
    run_t r = run(probe_exe(), args);
    std::string line = r.out.substr(0, r.out.find('\n'));
    auto f = fields(line);
    f["output"] = r.out;
    return f;
  }

  // A simulated module behind a COM name of its own.
  void start_sim(const std::string& model) {
    const std::string error = tw_wine::sim_on_com(prefix, model, &sim, &com, &com_link);
    ASSERT_TRUE(error.empty()) << error;
  }

  void set_faults(const module_sim::Faults& f) { sim->set_faults(f); }
};

TEST_F(WineTest, ReadTimeOutsAreTheRealOnes) {
  start_sim("QRN260F");
  module_sim::Faults f;
  f.silent = true;
  set_faults(f);
  // A silent module: 7 bytes end on the total time-out (7 x 500 + 1000 ms)
  // without failing; for 146 bytes (74 s) the 5000 ms wait fails first.
  // Which one ended the read is its failure code; the time says it was the
  // real one: not scaled down (a little early at most, as Windows' timers
  // are), and not some longer one (twice as long is far above a loaded
  // machine's delays).
  const com_timing_t& t = com_timing_base();
  struct {
    const char* length;
    const char* fail;
    uint64_t want_ms;
  } cases[] = {{"7", "0", t.read_per_byte_ms * 7 + t.read_constant_ms}, {"146", "3", t.read_wait_ms}};
  for (const auto& c : cases) {
    auto r = probe({"read", com, c.length});
    EXPECT_EQ(r["fail"], c.fail) << c.length << ": " << r["output"];
    EXPECT_EQ(r["count"], "0") << r["output"];
    const uint64_t ms = std::strtoull(r["ms"].c_str(), nullptr, 10);
    EXPECT_GE(ms, c.want_ms - 100) << c.length << ": " << r["output"];
    EXPECT_LT(ms, 2 * c.want_ms) << c.length << ": " << r["output"];
  }
}

TEST_F(WineTest, ReplyStoppingHalfWayEndsOnTheIntervalTimeOut) {
  start_sim("QRN260F");
  module_sim::Faults f;
  f.short_reply = 3;
  set_faults(f);
  // One register write: the module acknowledges with 7 bytes, of which
  // only the first 3 come.
  uint8_t frame[QRN260F_WRITE_FRAME_SIZE];
  qrn260f_frame_write(qrn260f_lead(0), 5, 0x01020304, frame);
  auto r = probe({"exchange", com, hex({frame, frame + sizeof frame}), "7"});
  EXPECT_EQ(r["fail"], "0") << r["output"];
  EXPECT_EQ(r["count"], "3") << r["output"];
  std::vector<uint8_t> sent = sim->sent();
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(r["bytes"], hex({sent.begin(), sent.begin() + 3}));
  // 1000 ms after the third byte, long before the 4500 ms total that would
  // have ended the read without the interval.
  const com_timing_t& t = com_timing_base();
  const uint64_t ms = std::strtoull(r["ms"].c_str(), nullptr, 10);
  EXPECT_GE(ms, t.read_interval_ms - 50) << r["output"];
  EXPECT_LT(ms, t.read_per_byte_ms * 7 + t.read_constant_ms - 500) << "ended on the total: " << r["output"];
}

TEST_F(WineTest, ModeCommandsGoOutExactly) {
  start_sim("QRN260F");
  struct {
    const char* mode;
    std::vector<uint8_t> wire;
  } cases[] = {{"config", {0x63, 0x6F, 0x6E, 0x66, 0x69, 0x67, 0x00}},
               {"transfer", {0x74, 0x72, 0x61, 0x6E, 0x73, 0x66, 0x65, 0x72, 0x00}}};
  for (const auto& c : cases) {
    sim->clear_received();
    auto r = probe({"mode", com, c.mode});
    EXPECT_EQ(r["fail"], "0") << r["output"];
    ASSERT_TRUE(sim->wait_received(c.wire.size(), 5000)) << c.mode;
    EXPECT_EQ(sim->received(), c.wire) << c.mode;
  }
}

TEST_F(WineTest, ExclusiveOpenRefusesASecondOpener) {
  start_sim("QRN260F");
  auto r = probe({"exclusive", com});
  if (r["second"] == "opened" && probe({"wine"})["wine"] == "1")
    GTEST_SKIP() << "Wine opens a serial device again although the first handle shares nothing "
                    "(Windows refuses it with ERROR_ACCESS_DENIED); see README, Windows";
  EXPECT_EQ(r["second"], "refused") << r["output"];
  EXPECT_EQ(r["error"], "5") << r["output"];  // ERROR_ACCESS_DENIED
}

TEST_F(WineTest, PortNamesFollowTheWindowsRules) {
  start_sim("QRN260F");
  struct {
    std::vector<std::string> args;
    std::string resolve, path;
  } cases[] = {
      {{"COM3", "strict"}, "ok", "\\\\.\\COM3"},
      {{"COM12", "strict"}, "ok", "\\\\.\\COM12"},
      {{"COM500", "strict"}, "bad", ""},      // not in the map: the QRN260F family refuses
      {{"COM500", "lenient"}, "ok", "COM500"},  // the others open the text itself
      {{"ttyUSB0", "strict"}, "ok", "ttyUSB0"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"resolve"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = probe(args);
    EXPECT_EQ(r["resolve"], c.resolve) << c.args[0] << ": " << r["output"];
    EXPECT_EQ(r["path"], c.path) << c.args[0] << ": " << r["output"];
  }
  // Discovery: every port the system has, each line by the rule of the port
  // list file. The test's own COM name is linked into the prefix's
  // dosdevices, which no listing call of Wine shows: it is found all the same.
  auto ports = probe({"ports"});
  std::istringstream lines(ports["output"]);
  std::string line;
  bool own = false;
  while (std::getline(lines, line)) {
    auto f = fields(line);
    ASSERT_TRUE(f.count("port") && f.count("line")) << line;
    EXPECT_EQ(f["line"], com_dos_name_line(f["port"])) << line;
    EXPECT_TRUE(com_dos_name_is_port(f["port"])) << line;
    own = own || f["port"] == com;
  }
  EXPECT_TRUE(own) << com << " is not listed:\n" << ports["output"];
  // tarnwick-cli.exe ports: name and device path.
  run_t cli = run(cli_exe(), {"ports"});
  EXPECT_EQ(cli.code, 0) << cli.err;
  EXPECT_NE(crlf_to_lf(cli.out).find(com + "\t\\\\.\\" + com + "\n"), std::string::npos) << cli.out;
}

// The Windows build's help names the COM forms, not the Linux ones; its
// version is the build's.
TEST_F(WineTest, HelpNamesTheWindowsPortFormsAndTheVersion) {
  run_t help = run(cli_exe(), {"--help"});
  ASSERT_EQ(help.code, 0) << help.err;
  for (const char* form : {"COM3", "\\\\.\\COM12"}) EXPECT_NE(help.out.find(form), std::string::npos) << form;
  for (const char* form : {"ttyUSB0", "/dev/"}) EXPECT_EQ(help.out.find(form), std::string::npos) << form;
  run_t version = run(cli_exe(), {"--version"});
  EXPECT_EQ(version.code, 0) << version.err;
  EXPECT_EQ(crlf_to_lf(version.out), std::string("tarnwick-cli ") + TARNWICK_VERSION + "\n");
}

// The tool's exit code is the one it ended with, also when the host side of
// Wine is slow to exit: Wine's server kills a process it was told is gone
// and that is still there half a second later (SIGKILL, code 137), which
// once happened on a loaded machine.
TEST_F(WineTest, ExitCodeSurvivesASlowHostExit) {
  std::vector<std::string> slow = env();
  slow.push_back(std::string("LD_PRELOAD=") + TW_SLOW_HOST_EXIT);
  struct {
    std::vector<std::string> args;
    int code;
  } cases[] = {{{"--version"}, 0}, {{"--no-such-option"}, 2}};
  for (const auto& c : cases) {
    std::vector<std::string> all = {cli_exe()};
    all.insert(all.end(), c.args.begin(), c.args.end());
    const std::string n = std::to_string(runs++);
    tw_test::child_t p(wine, all, root + "/wine" + n + ".out", root + "/wine" + n + ".err", slow);
    ASSERT_TRUE(p.wait(kBoundMs));
    EXPECT_EQ(p.code(), c.code) << c.args[0] << ": " << p.err();
  }
}

// On a console (here Wine's, on a pseudo-terminal that script(1) holds), the
// Chinese texts of stdout and stderr read as they are, not as mojibake of
// their UTF-8 bytes. What the console draws is cut down to its text: the
// cursor and erase sequences out, each cursor step right a blank.
TEST_F(WineTest, ConsoleShowsTheChineseTexts) {
  tk_object_ptr props(object_default_create());
  qrn260f_write_defaults(props.get(), true);
  const std::string file = root + "/defaults.json";
  {
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string text = config_doc_render("QRN260F", props.get());
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  auto quoted = [](const std::string& s) { return "'" + s + "'"; };
  const std::string command = quoted(wine) + " " + quoted(cli_exe()) + " --workdir " + quoted(root + "/bin-win") +
                              " code " + quoted(file) + "; " + quoted(wine) + " " + quoted(cli_exe()) +
                              " --workdir " + quoted(root + "/bin-win") + " write --port COM499 " + quoted(file);
  const std::string n = std::to_string(runs++);
  tw_test::child_t console("/usr/bin/script", {"-qec", command, "/dev/null"}, root + "/console" + n + ".out",
                           root + "/console" + n + ".err", env());
  ASSERT_TRUE(console.wait(kBoundMs)) << "script did not end";
  std::string raw = console.out(), text;
  for (size_t i = 0; i < raw.size(); i++) {
    if (raw[i] == '\r') continue;
    if (raw[i] != '\x1b' || i + 1 >= raw.size() || raw[i + 1] != '[') {
      text += raw[i];
      continue;
    }
    size_t end = raw.find_first_not_of("0123456789;?", i + 2);
    if (end == std::string::npos) break;
    if (raw[end] == 'C') text += ' ';
    i = end;
  }
  EXPECT_NE(text.find("寄存器 00 的配置指令: AA0702FF00010000001D2C\n"), std::string::npos) << text;
  EXPECT_NE(text.find("寄存器 21 的配置指令"), std::string::npos) << text;  // the last, 33
  EXPECT_NE(text.find("tarnwick-cli: 串口打开失败 (error log: "), std::string::npos) << text;
}

// tarnwick-cli.exe finds and reads the catalogue the Linux build reads
// (no libintl on Windows): English under --lang en, Chinese under zh.
TEST_F(WineTest, LanguageFromTheSameCatalogue) {
  const std::vector<std::string> failed_connect = {"read", "--model", "QRN120E", "--port", "COM499"};
  for (const char* lang : {"en", "zh"}) {
    SCOPED_TRACE(lang);
    std::vector<std::string> args = {"--workdir", root + "/bin-win", "--lang", lang};
    args.insert(args.end(), failed_connect.begin(), failed_connect.end());
    const run_t r = run(cli_exe(), args);
    EXPECT_EQ(r.code, 4) << r.err;
    const std::string& want = std::string(lang) == "en" ? "tarnwick-cli: The port could not be opened (error log: "
                                                        : "tarnwick-cli: 串口打开失败 (error log: ";
    EXPECT_NE(r.err.find(want), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::string(lang) == "en" ? "Connecting....." : "开始连接....."), std::string::npos) << r.err;
    if (std::string(lang) == "en") {
      EXPECT_EQ(tw_test::cjk_line(r.err), "") << r.err;
    }
  }
}

// tarnwick-cli.exe under Wine and bin/tarnwick-cli on Linux, one after the
// other against the same simulated module: the same bytes on the wire, the
// same files, texts and exit codes.
class WineCliTest : public WineTest, public ::testing::WithParamInterface<const char*> {
 protected:
  run_t cli(bool windows, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--workdir", root + (windows ? "/bin-win" : "/bin-linux")};
    all.insert(all.end(), args.begin(), args.end());
    if (windows) {
      // The console texts of a Windows program end their lines with CR LF.
      run_t r = run(cli_exe(), all);
      r.out = crlf_to_lf(r.out);
      r.err = crlf_to_lf(r.err);
      return r;
    }
    const std::string n = std::to_string(runs++);
    tw_test::child_t c(tw_test::bin_path("tarnwick-cli"), all, root + "/linux" + n + ".out", root + "/linux" + n + ".err");
    EXPECT_TRUE(c.wait(kBoundMs)) << "tarnwick-cli did not end";
    return {c.code(), c.out(), c.err()};
  }
  std::string port(bool windows) const { return windows ? com : sim->slave_path(); }
};

TEST_P(WineCliTest, ReadAndWriteAsTheLinuxBuild) {
  const std::string model = GetParam();
  start_sim(model);
  // Read: the same configuration file from both.
  run_t read[2];
  for (int w = 0; w < 2; w++) {
    read[w] = cli(w, {"read", "--model", model, "--port", port(w), "-o", root + "/read" + std::to_string(w) + ".json"});
    EXPECT_EQ(read[w].code, 0) << (w ? "windows: " : "linux: ") << read[w].err;
  }
  EXPECT_EQ(read[1].out, read[0].out);
  EXPECT_EQ(read[1].err, read[0].err);
  const std::string file = tw_test::read_file((root + "/read0.json").c_str());
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(tw_test::read_file((root + "/read1.json").c_str()), file);

  // Write a configuration that differs from the module's: the same bytes
  // reach the module, and it ends with the same configuration.
  std::string wanted = file;
  const std::string key = model == "QRN260F" ? "\"uart1_bps_qrn260f\": " : "\"uart_bps_qrn120e\": ";
  size_t at = wanted.find(key);
  ASSERT_NE(at, std::string::npos) << file;
  at += key.size();
  wanted.replace(at, wanted.find_first_of(",\n", at) - at, "3");
  {
    FILE* f = std::fopen((root + "/wanted.json").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(wanted.data(), 1, wanted.size(), f);
    std::fclose(f);
  }
  const auto regs0 = sim->regs();
  const auto block0 = sim->block();
  run_t write[2];
  std::vector<uint8_t> wire[2];
  std::array<uint32_t, module_sim::kRegCount> regs[2];
  std::array<uint8_t, module_sim::kBlockSize> block[2];
  for (int w = 0; w < 2; w++) {
    sim->set_regs(regs0);
    sim->set_block(block0);
    sim->clear_received();
    write[w] = cli(w, {"write", "--port", port(w), root + "/wanted.json"});
    EXPECT_EQ(write[w].code, 0) << (w ? "windows: " : "linux: ") << write[w].err;
    wire[w] = sim->received();
    regs[w] = sim->regs();
    block[w] = sim->block();
  }
  EXPECT_EQ(write[1].out, write[0].out);
  EXPECT_EQ(write[1].err, write[0].err);
  EXPECT_FALSE(wire[0].empty());
  EXPECT_EQ(hex(wire[1]), hex(wire[0]));
  EXPECT_EQ(regs[1], regs[0]);
  EXPECT_EQ(block[1], block[0]);
  EXPECT_TRUE(regs[0] != regs0 || block[0] != block0) << "the write changed nothing";
}

// Transfer mode: a flood of frames, every one printed in order, under Wine
// as on Linux. The simulator numbers its frames on from run to run: the
// Linux run sees frames 0..199, the Windows one 200..399.
TEST_F(WineCliTest, MonitorPrintsEveryFrameAsTheLinuxBuild) {
  start_sim("QRN260F");
  constexpr int kFrames = 200;
  run_t m[2];
  for (int w = 0; w < 2; w++) {
    sim->set_flood(true, kFrames);
    m[w] = cli(w, {"-q", "monitor", "--port", port(w), "--count", std::to_string(kFrames)});
    ASSERT_EQ(m[w].code, 0) << (w ? "windows: " : "linux: ") << m[w].err;
    int n = 0;
    tw_test::expect_flood_lines(m[w].out, w * kFrames, &n);
    EXPECT_EQ(n, kFrames) << (w ? "windows" : "linux");
  }
  EXPECT_EQ(m[1].err, m[0].err);
}

// A module that never answers: the same failure texts and exit
// code. Only the error log's folder differs (each run has its own), so the
// path in the message is cut before comparing.
TEST_F(WineCliTest, SilentModuleFailsAsOnLinux) {
  start_sim("QRN120E");
  module_sim::Faults f;
  f.silent = true;
  set_faults(f);
  run_t r[2];
  for (int w = 0; w < 2; w++) {
    r[w] = cli(w, {"-q", "read", "--model", "QRN120E", "--port", port(w)});
    const size_t at = r[w].err.find(" (error log: ");
    ASSERT_NE(at, std::string::npos) << r[w].err;
    // A full path of the platform's kind, normalised: no "bin/.." and, on
    // Windows, no '/' among the '\\'.
    const std::string path = r[w].err.substr(at + 13, r[w].err.find(')', at) - at - 13);
    EXPECT_EQ(path.find(w ? "\\bin\\.." : "/bin/.."), std::string::npos) << path;
    if (w) {
      EXPECT_EQ(path.find('/'), std::string::npos) << path;
      EXPECT_NE(path.find(":\\"), std::string::npos) << path;
    }
    r[w].err.erase(at, r[w].err.find(')', at) + 1 - at);
  }
  EXPECT_EQ(r[0].code, 5);  // the module failed
  EXPECT_EQ(r[1].code, r[0].code);
  EXPECT_EQ(r[1].out, r[0].out);
  EXPECT_EQ(r[1].err, r[0].err);
}

INSTANTIATE_TEST_SUITE_P(Families, WineCliTest, ::testing::Values("QRN260F", "QRN120E"));

}  // namespace

namespace {

// The bridge of the Windows build on TCP: a client on this machine opens
// the channel, its frame reaches the module and the echo comes back; the
// module unplugged ends it with the port error. The pseudo-terminal end
// says it is Linux-only.
TEST_F(WineCliTest, BridgeServesTcpAndRefusesThePseudoTerminal) {
  start_sim("QRN260F");
  run_t pty = cli(true, {"bridge", "--port", com, "--slcan", root + "/can0"});
  EXPECT_EQ(pty.code, 4);
  EXPECT_NE(pty.err.find("Linux-only"), std::string::npos) << pty.err;
  EXPECT_TRUE(sim->received().empty());

  std::vector<std::string> args = {cli_exe(), "--workdir", root + "/bin-win", "-q", "bridge", "--port", com,
                                   "--slcan-tcp", "0"};
  tw_test::child_t bridge(wine, args, root + "/bridge.out", root + "/bridge.err", env());
  std::string where;
  ASSERT_TRUE(tw_test::wait_until(
      [&] {
        const std::string out = bridge.out();
        const size_t at = out.find("ready on ");
        if (at != std::string::npos && out.find(' ', at + 9) != std::string::npos)
          where = out.substr(at + 9, out.find(' ', at + 9) - at - 9);
        return !where.empty() || !bridge.running();
      },
      kBoundMs))
      << bridge.err();
  ASSERT_FALSE(where.empty()) << bridge.out() << bridge.err();
  tw_test::tcp_client_t c(where);
  ASSERT_GE(c.fd, 0) << where;
  std::string got;
  c.send_text("V\rO\rt1232ABCD\rT1FFFFFFF0\r");
  ASSERT_TRUE(c.read_until(&got, "T1FFFFFFF0\r", 10000)) << got;
  EXPECT_EQ(got, "V0201\r\rz\rZ\rt1232ABCD\rT1FFFFFFF0\r");
  sim->hang_up();
  ASSERT_TRUE(c.read_until(&got, "F80\r", 10000)) << got;
  ASSERT_TRUE(bridge.wait(kBoundMs));
  EXPECT_EQ(bridge.code(), 4) << bridge.err();
  EXPECT_NE(bridge.out().find("client connected: 127.0.0.1:"), std::string::npos) << bridge.out();
}

}  // namespace
