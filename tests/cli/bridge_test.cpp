// tarnwick-cli bridge against an in-process simulator, with python-can's
// slcan interface as the client (and a bare TCP client for the faults).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli_run.h"
#include "data_assistant/transfer_frame.h"
#include "module_sim.h"
#include "python_can.h"
#include "tcp_client.h"
#include "tw_process.h"
#include "tw_test.h"

namespace {

using tw_test::child_t;
using tw_test::tcp_client_t;

constexpr int kBoundMs = tw_test::kCliBoundMs;  // never reached when it works

// python-can as the client. "roundtrip CHANNEL N": sends N messages of the
// pattern below, then prints each message received back (its identifier,
// ext flag, data) until N came or 5 s of silence. "flood CHANNEL N": prints
// "ready" once the channel is open, then each of N messages received.
constexpr const char* kPythonClient = R"(import sys, can
mode, channel, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
bus = can.Bus(interface="slcan", channel=channel)
# A command answered: the bridge has taken the open before it.
print("version", bus.get_version(5), flush=True)
def message(i):
    ext = i % 3 == 0
    ident = (i * 0x1234567) & (0x1FFFFFFF if ext else 0x7FF)
    return can.Message(arbitration_id=ident, is_extended_id=ext, data=bytes((i * 7 + k) & 0xFF for k in range(i % 9)))
if mode == "roundtrip":
    for i in range(n):
        bus.send(message(i))
got = 0
while got < n:
    m = bus.recv(5 if mode == "roundtrip" else 30)
    if m is None:
        break
    print("%X %d %s" % (m.arbitration_id, m.is_extended_id, bytes(m.data).hex().upper() or "-"))
    got += 1
bus.shutdown()
)";

struct message_t {
  bool ext;
  uint32_t id;
  std::vector<uint8_t> data;
};
message_t pattern(int i) {
  message_t m;
  m.ext = i % 3 == 0;
  m.id = uint32_t(i) * 0x1234567u & (m.ext ? 0x1FFFFFFFu : 0x7FFu);
  for (int k = 0; k < i % 9; k++) m.data.push_back(uint8_t((i * 7 + k) & 0xFF));
  return m;
}
std::string printed(const message_t& m) {
  char head[32];
  std::snprintf(head, sizeof head, "%X %d ", m.id, m.ext ? 1 : 0);
  std::string out = head;
  char b[3];
  for (uint8_t v : m.data) {
    std::snprintf(b, sizeof b, "%02X", v);
    out += b;
  }
  return m.data.empty() ? out + "-" : out;
}

std::vector<std::string> frame_lines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);)
    if (l.rfind("version", 0) != 0 && l != "ready") lines.push_back(l);
  return lines;
}

struct BridgeTest : ::testing::Test, tw_test::cli_tree_t {
  module_sim::Simulator sim{"QRN260F"};
  std::unique_ptr<child_t> bridge;

  void SetUp() override {
    make_tree();
    ASSERT_TRUE(sim.start("ttyBR0", sim_dir)) << sim.error();
  }
  void TearDown() override {
    if (bridge) {
      bridge->signal(SIGTERM);
      bridge->wait(kBoundMs);
    }
  }

  // The bridge on `where` ("--slcan PATH" or "--slcan-tcp 0"); what a client
  // opens, from its ready line.
  std::string start_bridge(const std::vector<std::string>& where) {
    std::vector<std::string> args = {"-q", "bridge", "--port", "ttyBR0"};
    args.insert(args.end(), where.begin(), where.end());
    bridge = start_cli(args, "bridge");
    std::smatch m;
    const std::regex ready("slcan bridge ready on (\\S+)");
    std::string out;
    EXPECT_TRUE(tw_test::wait_until(
        [&] {
          out = bridge->out();
          return std::regex_search(out, m, ready) || !bridge->running();
        },
        kBoundMs))
        << "no ready line";
    if (!std::regex_search(out, m, ready)) {
      ADD_FAILURE() << "the bridge did not start: " << bridge->err();
      return "";
    }
    return m[1].str();
  }
  // The bridge on a TCP port of its own and a bare client of it that opened
  // the channel; nullptr (the failure said) where either did not happen.
  std::unique_ptr<tcp_client_t> opened_client() {
    const std::string where = start_bridge({"--slcan-tcp", "0"});
    if (where.empty()) return nullptr;
    auto c = std::make_unique<tcp_client_t>(where);
    std::string got;
    if (c->fd >= 0) c->send_text("O\r");
    if (c->fd < 0 || !c->read_until(&got, "\r", 5000)) {
      ADD_FAILURE() << "no client on " << where << ", or its open unanswered: " << got;
      return nullptr;
    }
    return c;
  }
  std::string channel_of(const std::string& where) const {
    return where.rfind("127.0.0.1:", 0) == 0 ? "socket://" + where : where;
  }

  // Stops the bridge as Ctrl-C does; its exit code.
  int stop_bridge() {
    bridge->signal(SIGTERM);
    EXPECT_TRUE(bridge->wait(kBoundMs)) << "the bridge did not end";
    return bridge->code();
  }

  std::unique_ptr<child_t> start_python(const std::string& mode, const std::string& channel, int n) {
    const std::string script = root + "/client.py";
    if (std::FILE* f = std::fopen(script.c_str(), "w")) {
      std::fputs(kPythonClient, f);
      std::fclose(f);
    }
    const std::string k = std::to_string(runs++);
    return std::make_unique<child_t>("/usr/bin/python3", std::vector<std::string>{script, mode, channel, std::to_string(n)},
                                     root + "/py" + k + ".out", root + "/py" + k + ".err");
  }
};

const std::vector<uint8_t> kTransfer = {'t', 'r', 'a', 'n', 's', 'f', 'e', 'r', 0};
const std::vector<uint8_t> kConfig = {'c', 'o', 'n', 'f', 'i', 'g', 0};

// python-can's messages reach the module as exactly the transfer builder's
// frames on the default route, and the module's echoes come back to it
// with the same identifiers and data, through either end; a second client
// after the first closed is served the same.
TEST_F(BridgeTest, PythonCanSendsAndReceivesThroughThePtyAndTcp) {
  if (const std::string why = tw_test::python_slcan_missing(); !why.empty()) GTEST_SKIP() << "skipped: " << why;
  const std::vector<std::string> ends[] = {{"--slcan", root + "/can0"}, {"--slcan-tcp", "0"}};
  for (const std::vector<std::string>& end : ends) {
    SCOPED_TRACE(end[0]);
    sim.clear_received();
    const std::string channel = channel_of(start_bridge(end));
    ASSERT_FALSE(channel.empty());
    std::vector<uint8_t> wanted = kTransfer;
    for (int run = 0; run < 2; run++) {
      const int n = run == 0 ? 200 : 20;
      auto py = start_python("roundtrip", channel, n);
      ASSERT_TRUE(py->wait(kBoundMs)) << "python-can did not end";
      ASSERT_EQ(py->code(), 0) << py->err();
      std::vector<std::string> expected;
      for (int i = 0; i < n; i++) {
        const message_t m = pattern(i);
        expected.push_back(printed(m));
        uint8_t frame[TRANSFER_MAX_FRAME];
        const uint32_t size = transfer_build_route(0, m.ext ? TRANSFER_FLAG_EXTENDED : 0, m.id, m.data.data(),
                                                   uint32_t(m.data.size()), 1, frame);
        wanted.insert(wanted.end(), frame, frame + size);
      }
      EXPECT_EQ(frame_lines(py->out()), expected);
    }
    EXPECT_EQ(stop_bridge(), 130) << bridge->err();
    wanted.insert(wanted.end(), kConfig.begin(), kConfig.end());
    // After the connect's exchanges: "transfer", the frames, "config".
    const std::vector<uint8_t> got = sim.received();
    ASSERT_GE(got.size(), wanted.size());
    EXPECT_EQ(std::vector<uint8_t>(got.end() - long(wanted.size()), got.end()), wanted);
    const std::string out = bridge->out();
    EXPECT_NE(out.find("client gone"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 5) << out;  // ready, two clients that came and went
  }
}

// A flood of the module's own frames reaches python-can whole and in order.
TEST_F(BridgeTest, AFloodReachesPythonCanCompleteAndInOrder) {
  if (const std::string why = tw_test::python_slcan_missing(); !why.empty()) GTEST_SKIP() << "skipped: " << why;
  constexpr int kFrames = 20000;
  const std::string channel = channel_of(start_bridge({"--slcan", root + "/can0"}));
  ASSERT_FALSE(channel.empty());
  auto py = start_python("flood", channel, kFrames);
  ASSERT_TRUE(tw_test::wait_until([&] { return py->out().find("version") != std::string::npos || !py->running(); },
                                  kBoundMs));
  sim.set_flood(true, kFrames);
  ASSERT_TRUE(py->wait(kBoundMs * 2)) << "python-can did not end";
  ASSERT_EQ(py->code(), 0) << py->err();
  const std::vector<std::string> lines = frame_lines(py->out());
  ASSERT_EQ(lines.size(), size_t(kFrames));
  for (int n = 0; n < kFrames; n++) {
    char want[40];
    const unsigned b0 = n & 0xFF, b1 = (n >> 8) & 0xFF;
    std::snprintf(want, sizeof want, "%X 0 %02X%02X0000%02X%02X0000", n % 0x800, b0, b1, b0, b1);
    ASSERT_EQ(lines[size_t(n)], want) << "frame " << n;
  }
  EXPECT_EQ(stop_bridge(), 130) << bridge->err();
}

// ---------------------------------------------------------------- a bare TCP client

// Garbage and remote frames get the error byte and the client stays; a
// second client while one is served is closed at once; a client that went
// leaves the bridge serving the next; long CAN FD frames are counted for F.
TEST_F(BridgeTest, GarbageRemoteFramesAndClientsThatComeAndGo) {
  const std::string where = start_bridge({"--slcan-tcp", "127.0.0.1:0"});
  ASSERT_FALSE(where.empty());
  {
    tcp_client_t c(where);
    ASSERT_GE(c.fd, 0);
    std::string got;
    c.send_text("xyz\r\x01\x02\xff garbage\rr1230\rR123456780\rt12\r" + std::string(500, '#') + "\rV\r");
    ASSERT_TRUE(c.read_until(&got, "V0201\r", 5000)) << got;
    EXPECT_EQ(got, "\a\a\a\a\a\aV0201\r");
    // Still served: it opens, sends, and gets the module's echo.
    got.clear();
    c.send_text("O\rt1232ABCD\r");
    ASSERT_TRUE(c.read_until(&got, "t1232ABCD\r", 5000)) << got;
    EXPECT_EQ(got, "\rz\rt1232ABCD\r");
    tcp_client_t second(where);
    ASSERT_GE(second.fd, 0);
    EXPECT_TRUE(second.closed_by_peer(5000));
    // A CAN FD frame of 12 bytes cannot be carried: counted, said by F.
    std::vector<uint8_t> fd12(12, 0x5A);
    sim.send_frame(1, TRANSFER_FLAG_FD, 0x321, fd12);
    sim.send_frame(1, 0, 0x322, {0x01});
    got.clear();
    ASSERT_TRUE(c.read_until(&got, "t3221", 5000)) << got;
    EXPECT_EQ(got, "t322101\r");
    got.clear();
    c.send_text("F\rF\r");
    ASSERT_TRUE(c.read_until(&got, "F00\r", 5000)) << got;
    EXPECT_EQ(got, "F08\rF00\r");
  }
  ASSERT_TRUE(tw_test::wait_until([&] { return bridge->out().find("client gone") != std::string::npos; }, 5000));
  tcp_client_t next(where);
  ASSERT_GE(next.fd, 0);
  std::string got;
  next.send_text("N\r");
  ASSERT_TRUE(next.read_until(&got, "N0260\r", 5000)) << got;
  EXPECT_TRUE(bridge->running());
}

// A client that reads nothing while the module floods: the module's frames
// are still all taken off the line (the simulator's flood ends), the
// client's queue stays bounded and drops the rest, counted and flagged;
// what it then reads is in order.
TEST_F(BridgeTest, ASlowClientLosesFramesButNeverHoldsUpTheModule) {
  // More than the bridge's queue and the loopback socket's buffers hold.
  constexpr uint64_t kFrames = 300000;
  const std::unique_ptr<tcp_client_t> c = opened_client();
  ASSERT_NE(c, nullptr);
  std::string got;
  sim.set_flood(true, kFrames);
  ASSERT_TRUE(tw_test::wait_until([&] { return sim.own_frames_sent() >= kFrames; }, kBoundMs))
      << sim.own_frames_sent() << " frames sent by the module";
  // Then drain what was queued and ask for the flags.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  got.clear();
  c->send_text("F\r");
  ASSERT_TRUE(c->read_until(&got, "\rF", 30000));
  ASSERT_TRUE(c->read_until(&got, "F01\r", 30000)) << got.substr(got.size() > 200 ? got.size() - 200 : 0);
  // Each frame whole, in the module's order: the count in its data goes up
  // by one but where frames were dropped, which happens in few long runs
  // (while the queue is full), not frame by frame.
  std::istringstream lines(got.substr(0, got.rfind('\r')));  // the last line may be cut short
  size_t frames = 0, gaps = 0;
  unsigned long last = 0xFFFF;
  bool whole = true;
  for (std::string l; std::getline(lines, l, '\r');) {
    if (l.empty() || l[0] != 't') continue;
    const unsigned long id = std::stoul(l.substr(1, 3), nullptr, 16);
    const unsigned long n = std::stoul(l.substr(7, 2) + l.substr(5, 2), nullptr, 16);  // the count mod 65536
    whole = whole && l.size() == 21 && id == n % 0x800;
    if (n != ((last + 1) & 0xFFFF)) gaps++;
    last = n;
    frames++;
  }
  EXPECT_TRUE(whole);
  EXPECT_LT(gaps, frames / 100) << frames << " frames";
  EXPECT_GT(frames, 1000u);
  EXPECT_LT(frames, kFrames);
  close(c->fd);
  c->fd = -1;
  ASSERT_TRUE(tw_test::wait_until([&] { return bridge->out().find("client gone") != std::string::npos; }, 5000));
  std::smatch m;
  const std::string out = bridge->out();
  ASSERT_TRUE(std::regex_search(out, m, std::regex("\\((\\d+) frames to it, 0 from it, (\\d+) dropped\\)"))) << out;
  EXPECT_EQ(std::stoull(m[1].str()) + std::stoull(m[2].str()), kFrames) << out;
  EXPECT_GT(std::stoull(m[2].str()), 0u);
}

// The module unplugged under a connected client: the client is told (F80,
// unasked and when asked), stderr says so, and the bridge ends with the
// port error after sending no more frames.
TEST_F(BridgeTest, ALostModuleIsReportedAndEndsTheBridgeWithThePortError) {
  const std::unique_ptr<tcp_client_t> c = opened_client();
  ASSERT_NE(c, nullptr);
  std::string got;
  sim.hang_up();
  got.clear();
  ASSERT_TRUE(c->read_until(&got, "F80\r", 10000)) << got;
  c->send_text("F\rt1230\r");
  ASSERT_TRUE(c->read_until(&got, "F80\rF80\r\a", 5000)) << got;
  ASSERT_TRUE(bridge->wait(kBoundMs));
  EXPECT_EQ(bridge->code(), 4);
  EXPECT_NE(bridge->err().find("the module is lost"), std::string::npos) << bridge->err();
  EXPECT_NE(bridge->err().find("ttyBR0: the port was lost"), std::string::npos) << bridge->err();
  EXPECT_TRUE(c->closed_by_peer(5000));
}

TEST_F(BridgeTest, UsageErrorsAndAnEndThatCannotOpen) {
  struct case_t {
    std::vector<std::string> args;
    int code;
    const char* says;
  } cases[] = {
      {{"bridge", "--port", "ttyBR0"}, 2, "bridge needs --slcan PATH or --slcan-tcp"},
      {{"bridge", "--port", "ttyBR0", "--slcan", "x", "--slcan-tcp", "0"}, 2, "bridge needs"},
      {{"bridge", "--port", "ttyBR0", "--slcan-tcp", "70000"}, 2, "--slcan-tcp takes [HOST:]PORT"},
      {{"bridge", "--port", "ttyBR0", "--slcan-tcp", "0", "--model", "QRN120E"}, 2, "bridge works only with the QRN260F family"},
      {{"monitor", "--port", "ttyBR0", "--slcan-tcp", "0"}, 2, "--slcan-tcp is for bridge, not monitor"},
      {{"bridge", "--port", "ttyBR0", "--slcan", "/nonexistent-folder/can0"}, 4, "link /nonexistent-folder/can0"},
      {{"bridge", "--port", "ttyBR0", "--slcan-tcp", "192.0.2.1:0"}, 4, "192.0.2.1:0"},
  };
  sim.clear_received();
  for (const case_t& c : cases) {
    const result_t r = ended(start_cli(c.args, "u"));
    EXPECT_EQ(r.code, c.code) << c.args.back();
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  // None of them touched the module.
  EXPECT_TRUE(sim.received().empty());
}

}  // namespace
