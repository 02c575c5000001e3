#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "hex_bytes.h"
#include "serial_fixture.h"
#include "stub_port.h"

using namespace serial_test;

namespace {

// Counts open attempts and hands everything else to the platform's backend.
struct counting_backend_t : serial_backend_t {
  std::atomic<int> opens{0};
  const char* name() const override { return "counting"; }
  serial_port_t* open(const char* path, int* err) override {
    opens++;
    return serial_backend_posix()->open(path, err);
  }
  void close(serial_port_t* port) override { serial_backend_posix()->close(port); }
  com_resolve_t resolve(const std::string& text, bool strict, std::string* path) override {
    return serial_backend_posix()->resolve(text, strict, path);
  }
};

bool wait_queued(serial_port_t* port, uint32_t count, int timeout_ms) {
  return pump_until(
      [&] {
        uint32_t in = 0;
        return port->clear_errors(&in, nullptr) == 0 && in == count;
      },
      timeout_ms);
}

}  // namespace

class ComChannelTest : public SerialTest {
 protected:
  // A started simulator that answers nothing.
  module_sim::Simulator& silent_sim() {
    module_sim::Simulator& s = sim();
    module_sim::Faults f;
    f.silent = true;
    s.set_faults(f);
    return s;
  }
};

TEST_F(ComChannelTest, ModeCommandsGoOnTheWireExactly) {
  auto& s = sim();
  serial_port_t* port = open_port(s);
  ASSERT_NE(port, nullptr);

  EXPECT_EQ(com_send_mode(port, COM_MODE_CONFIG).count, 7u);
  EXPECT_EQ(com_send_mode(port, COM_MODE_TRANSFER).count, 9u);
  work_mode_ctx_t ctx{port, COM_MODE_CONFIG};
  EXPECT_EQ(set_work_mode(&ctx, COM_MODE_TRANSFER), RET_OK);
  EXPECT_EQ(ctx.mode, COM_MODE_TRANSFER);
  ASSERT_TRUE(s.wait_received(25, 2000));
  EXPECT_EQ(hex_of(s.received().data(), s.received().size()),
            "63 6F 6E 66 69 67 00 74 72 61 6E 73 66 65 72 00 74 72 61 6E 73 66 65 72 00");
  EXPECT_EQ(set_work_mode(nullptr, COM_MODE_CONFIG), RET_BAD_PARAMS);

  // Closing the port at once waits for the command still being sent.
  EXPECT_EQ(set_work_mode(&ctx, COM_MODE_CONFIG), RET_OK);
  com_close(port);
  ASSERT_TRUE(s.wait_received(32, 2000));
  EXPECT_EQ(hex_of(s.received().data() + 25, 7), "63 6F 6E 66 69 67 00");
}

TEST_F(ComChannelTest, SilentModuleEndsReadsByTotalTimeOutOrWait) {
  auto& s = silent_sim();
  serial_port_t* port = open_port(s);
  ASSERT_NE(port, nullptr);

  // Total time-out 500 x n + 1000 ms below the 5000 ms wait: a short read
  // without failure; from 9 bytes on the wait expires first.
  struct {
    uint32_t n;
    com_fail_t fail;
    uint64_t min_ms;  // at the fixture's time-outs, a hundredth of the real ones
  } cases[] = {{6, COM_OK, 40}, {7, COM_OK, 45}, {9, COM_FAIL_WAIT, 50}, {146, COM_FAIL_WAIT, 50}};
  for (const auto& c : cases) {
    uint8_t buf[160];
    uint64_t t0 = now_ms();
    com_io_t io = com_read(port, buf, c.n);
    uint64_t took = now_ms() - t0;
    EXPECT_EQ(io.fail, c.fail) << c.n << " bytes";
    EXPECT_EQ(io.count, 0u) << c.n << " bytes";
    EXPECT_GE(took, c.min_ms) << c.n << " bytes";
  }
  com_close(port);
}

TEST_F(ComChannelTest, ReplyStoppingHalfWayEndsShortOnTheInterval) {
  auto& s = sim();
  serial_port_t* port = open_port(s);
  ASSERT_NE(port, nullptr);
  std::vector<uint8_t> half(73);
  for (size_t i = 0; i < half.size(); i++) half[i] = uint8_t(i * 7);
  s.send_raw(half);

  uint8_t buf[146];
  com_io_t io = com_read(port, buf, sizeof(buf));
  EXPECT_EQ(io.fail, COM_OK);  // the interval ended it, not the wait
  ASSERT_EQ(io.count, 73u);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 73), half);
  com_close(port);
}

TEST_F(ComChannelTest, RealTimeOuts) {
  timing = com_timing_base();
  auto& s = silent_sim();
  serial_port_t* port = open_port(s);
  ASSERT_NE(port, nullptr);
  uint8_t buf[146];

  uint64_t t0 = now_ms();
  com_io_t io = com_read(port, buf, 7);
  EXPECT_EQ(io.fail, COM_OK);
  EXPECT_EQ(io.count, 0u);
  EXPECT_GE(now_ms() - t0, 4500u);

  s.send_raw({1, 2, 3});
  t0 = now_ms();
  io = com_read(port, buf, 146);
  EXPECT_EQ(io.fail, COM_OK);
  EXPECT_EQ(io.count, 3u);
  EXPECT_GE(now_ms() - t0, 1000u);
  com_close(port);
}

TEST_F(ComChannelTest, HangUpFailsTheReadAtOnceAndThePortOpensAgain) {
  // A read that missed the hang-up would end on the interval time-out: 10 s
  // at these time-outs, which no stall of a loaded machine between the
  // read's bytes and the hang-up comes near.
  timing = tw_test::timing_scaled(10.0);
  auto& s = sim();
  tw_test::worker_port_set(s.published_link().c_str());
  serial_port_t* port = worker_open(FAMILY_QRN260F);
  ASSERT_NE(port, nullptr);

  // In this order: two bytes queued on the port, a read that has taken them
  // and waits for more, the hang-up. A pty drops what the reader has not
  // taken when its other end goes.
  s.send_raw({0xAA, 0x55});
  ASSERT_TRUE(wait_queued(port, 2, 5000));
  uint8_t buf[146];
  com_io_t io;
  std::atomic<uint64_t> ended{0};
  std::thread reader([&] {
    io = com_read(port, buf, sizeof(buf));
    ended = now_ms();
  });
  const bool taken = wait_queued(port, 0, 5000);
  const uint64_t hung_at = now_ms();
  s.hang_up();
  reader.join();
  ASSERT_TRUE(taken) << "the read never took the bytes";
  EXPECT_EQ(io.fail, COM_FAIL_RESULT);
  EXPECT_EQ(io.count, 2u);
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 2), (std::vector<uint8_t>{0xAA, 0x55}));
  EXPECT_LT(ended - hung_at, timing.read_interval_ms / 2) << "ended on the interval";
  EXPECT_NE(com_write(port, COM_CMD_CONFIG, 7).fail, COM_OK);
  EXPECT_NE(com_read(port, buf, 7).fail, COM_OK);

  com_close(port);
  family_record(FAMILY_QRN260F)->com_handle = nullptr;
  ASSERT_TRUE(s.reopen());
  s.clear_received();
  port = worker_open(FAMILY_QRN260F);
  ASSERT_NE(port, nullptr);
  EXPECT_TRUE(com_send_mode(port, COM_MODE_CONFIG).ok());
  EXPECT_TRUE(s.wait_received(7, 2000));
}

TEST_F(ComChannelTest, OpenFailuresReportTheirTexts) {
  counting_backend_t counting;
  serial_backend_install(&counting);
  struct {
    family_t family;
    const char* port_text;
    const char* step_text;
    int attempts;
    const char* log_start;  // the QRN151E entry has no model line
  } cases[] = {
      {FAMILY_QRN260F, "", "串口号有误", 0, "\n QRN260F \n["},
      {FAMILY_QRN151E, "", "串口号有误", 0, "\n["},
      {FAMILY_QRN260F, "/nonexistent/ttyX", "串口打开失败", 101, "\n QRN260F \n["},
      {FAMILY_QRN120E, "ttyNOPE", "串口打开失败", 101, "\n QRN120E \n["},
      {FAMILY_QRN151E, "/etc/hostname", "串口打开失败", 101, "\n["},  // not a terminal
  };
  for (const auto& c : cases) {
    counting.opens = 0;
    tw_test::report_steps_clear();
    tw_test::worker_port_set(c.port_text);
    EXPECT_EQ(worker_open(c.family), nullptr) << c.port_text;
    EXPECT_EQ(counting.opens.load(), c.attempts) << c.port_text;
    auto f = fails();
    ASSERT_EQ(f.size(), 1u) << c.port_text;
    EXPECT_EQ(f[0].text, c.step_text);
    EXPECT_EQ(f[0].kind, OP_CONNECT);
    EXPECT_EQ(f[0].log.rfind(c.log_start, 0), 0u) << f[0].log;
    EXPECT_NE(f[0].log.find("]open: open serial failed!\n\n"), std::string::npos) << f[0].log;
  }
  EXPECT_EQ(family_record(FAMILY_QRN260F)->com_handle, nullptr);
  EXPECT_EQ(family_holders(FAMILY_QRN151E).port_open, 0);
}

TEST_F(ComChannelTest, OpenConfiguresTheLineAndStoresTheHandle) {
  auto& s = sim();
  // Other line settings left by someone else: the open must replace them.
  int fd = ::open(s.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  termios tio{};
  ASSERT_EQ(tcgetattr(fd, &tio), 0);
  tio.c_cflag = (tio.c_cflag & ~(CSIZE | CSTOPB)) | CS7 | PARENB | CRTSCTS;
  tio.c_lflag |= ICANON | ECHO | ISIG;
  tio.c_iflag |= IXON | ICRNL;
  tio.c_oflag |= OPOST;
  cfsetspeed(&tio, B115200);
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &tio), 0);
  ::close(fd);

  com_port_map_set("sim0", s.published_link().c_str());
  tw_test::worker_port_set("sim0");
  serial_port_t* port = worker_open(FAMILY_QRN260F);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(family_record(FAMILY_QRN260F)->com_handle, port);
  EXPECT_EQ(family_record(FAMILY_QRN260F)->port_open, 1);

  std::vector<std::pair<uint32_t, std::string>> want = {
      {20, "串口参数配置....."}, {20, "SetupComm....."}, {21, "SetCommTimeouts....."},
      {22, "SetCommState....."}, {23, "PurgeComm....."}, {24, "ClearCommError....."}};
  auto p = progress();
  ASSERT_EQ(p.size(), want.size());
  for (size_t i = 0; i < p.size(); i++) {
    EXPECT_EQ(p[i].value, want[i].first);
    EXPECT_EQ(p[i].text, want[i].second);
    EXPECT_EQ(p[i].kind, PROGRESS_CONNECT);
  }

  // A second open of the same port is refused, even for a privileged user.
  EXPECT_EQ(worker_open(FAMILY_QRN120E), nullptr);
  ASSERT_EQ(fails().size(), 1u);
  EXPECT_EQ(fails()[0].text, "串口打开失败");

  // The line settings, seen from a second descriptor of the same terminal.
  fd = ::open(s.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) GTEST_SKIP() << "terminal kept exclusive: " << std::strerror(errno);
  tio = termios{};
  ASSERT_EQ(tcgetattr(fd, &tio), 0);
  ::close(fd);
  EXPECT_EQ(cfgetospeed(&tio), speed_t(B9600));
  EXPECT_EQ(cfgetispeed(&tio), speed_t(B9600));
  EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t(CS8));
  EXPECT_TRUE(tio.c_cflag & CSTOPB);
  EXPECT_FALSE(tio.c_cflag & (PARENB | CRTSCTS));
  EXPECT_FALSE(tio.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_FALSE(tio.c_iflag & (IXON | IXOFF | ICRNL));
  EXPECT_FALSE(tio.c_oflag & OPOST);
}

TEST_F(ComChannelTest, Qrn151eOpenHasItsOwnTextAndHolder) {
  auto& s = sim("QRN151E");
  tw_test::worker_port_set(s.published_link().c_str());
  serial_port_t* port = worker_open(FAMILY_QRN151E);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(family_holders(FAMILY_QRN151E).com_handle, port);
  EXPECT_EQ(family_holders(FAMILY_QRN151E).port_open, 1);
  auto p = progress();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].text, "串口参数配置（预计6s）.....");
}

TEST_F(ComChannelTest, DrainDiscardsLeftoverInput) {
  auto& s = sim();
  serial_port_t* port = open_port(s);
  ASSERT_NE(port, nullptr);
  s.send_raw(std::vector<uint8_t>(600, 0x5A));  // more than two drain chunks
  ASSERT_TRUE(wait_queued(port, 600, 2000));

  EXPECT_EQ(com_drain(port), 0);
  uint32_t in = 99;
  EXPECT_EQ(port->clear_errors(&in, nullptr), 0);
  EXPECT_EQ(in, 0u);

  s.send_raw({0x11, 0x22});
  uint8_t buf[2];
  com_io_t io = com_read(port, buf, 2);
  ASSERT_EQ(io.count, 2u);
  EXPECT_EQ(hex_of(buf, 2), "11 22");
  com_close(port);
}

// A port whose input never runs dry, or whose calls fail: the drain only
// prints and always ends.
struct endless_port_t : tw_test::null_port_t {
  int status_error = 0;
  serial_status_t read_status = SERIAL_OK;
  int reads = 0;
  endless_port_t() : null_port_t("endless") {}
  int clear_errors(uint32_t* in, uint32_t*) override {
    // Runs dry after about 5 s, so that a drain without a bound fails instead of hanging.
    if (in) *in = reads < 5000 ? COM_DRAIN_CHUNK : 0;
    return status_error;
  }
  serial_io_t read_available(uint8_t*, uint32_t max) override {
    reads++;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    serial_io_t io;
    io.status = read_status;
    io.count = read_status == SERIAL_OK ? max : 0;
    io.os_error = read_status == SERIAL_OK ? 0 : EIO;
    return io;
  }
};

TEST_F(ComChannelTest, DrainEndsOnEveryFailureAndOnInputThatNeverStops) {
  struct {
    int status_error;
    serial_status_t read_status;
    const char* printed;
  } cases[] = {
      {0, SERIAL_OK, "WaitForSingleObject failed with error 110\n"},  // bounded by the drain's wait
      {0, SERIAL_BROKEN, "ReadFile failed with error 5\n"},
      {EIO, SERIAL_OK, "ClearCommError failed with error 5\n"},
  };
  for (const auto& c : cases) {
    endless_port_t port;
    port.timing = timing;
    port.status_error = c.status_error;
    port.read_status = c.read_status;
    {
      std::lock_guard<std::mutex> g(rec().m);
      rec().log.clear();
    }
    uint64_t t0 = now_ms();
    EXPECT_EQ(com_drain(&port), -1) << c.printed;
    // The drain's wait at the port's time-outs is a few ms; one that
    // ignored them would last the real 5 s.
    EXPECT_LT(now_ms() - t0, com_timing_base().drain_wait_ms / 2) << c.printed;
    EXPECT_NE(log_text().find(c.printed), std::string::npos) << log_text();
  }
}

// The bound a write hands the backend and the time-outs of a read are the
// port's own: 500 ms a byte + 1000 ms, and the read's rules, at what the
// port was given.
TEST_F(ComChannelTest, WritesAndReadsAreBoundByThePortsTimeOuts) {
  struct bound_port_t : tw_test::null_port_t {
    uint64_t bound_us = 0;
    serial_read_timeouts_t read_with;
    serial_io_t write(const uint8_t*, uint32_t length, uint64_t bound) override {
      bound_us = bound;
      serial_io_t io;
      io.count = length;
      return io;
    }
    serial_io_t read(uint8_t*, uint32_t, const serial_read_timeouts_t& t) override {
      read_with = t;
      return {};
    }
  };
  for (const com_timing_t& t : {timing, com_timing_base()}) {
    bound_port_t port;
    port.timing = t;
    EXPECT_TRUE(com_send_mode(&port, COM_MODE_CONFIG).ok());
    EXPECT_EQ(port.bound_us, (7 * t.write_per_byte_ms + t.write_constant_ms) * 1000ull) << t.write_constant_ms;
    uint8_t buf[7];
    EXPECT_TRUE(com_read(&port, buf, 7).ok());
    EXPECT_EQ(port.read_with.interval_us, t.read_interval_ms * 1000ull);
    EXPECT_EQ(port.read_with.total_us, (7 * t.read_per_byte_ms + t.read_constant_ms) * 1000ull);
    EXPECT_EQ(port.read_with.wait_us, t.read_wait_ms * 1000ull);
  }
}

TEST_F(ComChannelTest, ConfigStepSendsConfigThenPausesWithProgress) {
  auto& s = sim();
  tw_test::worker_port_set(s.published_link().c_str());
  serial_port_t* port = worker_open(FAMILY_QRN260F);
  ASSERT_NE(port, nullptr);
  size_t before = progress().size();

  const uint64_t t0 = now_ms();
  EXPECT_EQ(worker_run(FAMILY_QRN260F, worker_args_t{nullptr, "QRN260F", "", timing}, OP_CONNECT, PROGRESS_CONNECT)
                .config_mode(port),
            0);
  // The run's pauses: 10 ms in all here, a second at the real time-outs.
  EXPECT_LT(now_ms() - t0, 5 * com_timing_base().mode_pause_ms / 2) << "paused at the real time-outs";
  ASSERT_TRUE(s.wait_received(7, 2000));
  EXPECT_EQ(hex_of(s.received().data(), s.received().size()), "63 6F 6E 66 69 67 00");
  auto p = progress();
  ASSERT_EQ(p.size(), before + 5);
  for (uint32_t i = 0; i < 5; i++) {
    EXPECT_EQ(p[before + i].value, 20 + i);
    EXPECT_EQ(p[before + i].text, "转换为配置模式.....");
    EXPECT_EQ(p[before + i].kind, PROGRESS_WRITE);
  }
  EXPECT_TRUE(fails().empty());

  // A module that has gone: the write fails and the connect ends.
  s.hang_up();
  worker_run run(FAMILY_QRN260F, worker_args_t{nullptr, "QRN260F", "", timing}, OP_CONNECT, PROGRESS_CONNECT);
  run.hold();
  EXPECT_EQ(run.config_mode(port), 1);
  EXPECT_FALSE(run.holding());
  auto f = fails();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].text, "转换为配置模式失败");
  EXPECT_EQ(f[0].log.rfind("\n QRN260F \nsend: write config info\n[", 0), 0u) << f[0].log;
  EXPECT_EQ(progress().size(), before + 5);  // no pauses after a failure
}

TEST_F(ComChannelTest, WorkModeFailurePrintsOnly) {
  auto& s = sim();
  serial_port_t* port = open_port(s);
  ASSERT_NE(port, nullptr);
  s.hang_up();
  work_mode_ctx_t ctx{port, COM_MODE_CONFIG};
  EXPECT_EQ(set_work_mode(&ctx, COM_MODE_CONFIG), RET_OK);
  EXPECT_TRUE(pump_until(
      [&] { return log_text().find("Async write operation failed with error code: 5\n") != std::string::npos; },
      2000))
      << log_text();
  EXPECT_TRUE(fails().empty());
  com_close(port);
}

TEST_F(ComChannelTest, PortNameResolution) {
  com_port_map_set("sim0", "/tmp/tarnwick-sim/sim0");
  struct {
    const char* text;
    com_resolve_t rc;
    const char* path;
  } posix[] = {
      {"", COM_RESOLVE_BAD_NAME, ""},
      {"sim0", COM_RESOLVE_OK, "/tmp/tarnwick-sim/sim0"},
      {"/dev/ttyUSB3", COM_RESOLVE_OK, "/dev/ttyUSB3"},
      {"ttyACM0", COM_RESOLVE_OK, "/dev/ttyACM0"},
  };
  for (const auto& c : posix) {
    std::string path;
    EXPECT_EQ(com_resolve_posix(c.text, &path), c.rc) << c.text;
    if (c.rc == COM_RESOLVE_OK) {
      EXPECT_EQ(path, c.path) << c.text;
    }
  }

  com_port_map_fill_com_names();
  EXPECT_EQ(com_port_map_size(), 501u);
  struct {
    family_t family;
    const char* text;
    com_resolve_t rc;
    const char* path;
  } windows[] = {
      {FAMILY_QRN260F, "COM3", COM_RESOLVE_OK, "\\\\.\\COM3"},
      {FAMILY_QRN151E, "COM499", COM_RESOLVE_OK, "\\\\.\\COM499"},
      {FAMILY_QRN260F, "COM500", COM_RESOLVE_BAD_NAME, ""},
      {FAMILY_QRN120E, "COM500", COM_RESOLVE_OK, "COM500"},
      {FAMILY_QRN151E, "COM500", COM_RESOLVE_OK, "COM500"},
      {FAMILY_QRN120E, "", COM_RESOLVE_BAD_NAME, ""},
      {FAMILY_QRN260F, "LPT1", COM_RESOLVE_OK, "LPT1"},
  };
  for (const auto& c : windows) {
    std::string path;
    EXPECT_EQ(com_resolve_windows(c.text, family_desc(c.family)->open.strict_com_names, &path), c.rc) << c.text;
    if (c.rc == COM_RESOLVE_OK) {
      EXPECT_EQ(path, c.path) << c.text;
    }
  }
}
