// A port shared by several users: counted references, a close that wakes
// every blocked call at once, and a reader, a writer and a mode command on
// one port at the same time. Run under the ASan and TSan presets too: a
// port freed while a call is inside would show there.
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "serial_fixture.h"
#include "stub_port.h"
#include "tw_test.h"

using namespace serial_test;

namespace {

// Counts the ports it frees.
struct freeing_backend_t : serial_backend_t {
  std::atomic<int> frees{0};
  const char* name() const override { return "freeing"; }
  serial_port_t* open(const char* path, int* err) override { return serial_backend_posix()->open(path, err); }
  void close(serial_port_t* port) override {
    frees++;
    serial_backend_posix()->close(port);
  }
  com_resolve_t resolve(const std::string& text, bool strict, std::string* path) override {
    return serial_backend_posix()->resolve(text, strict, path);
  }
};

class ComShareTest : public SerialTest {
 protected:
  void SetUp() override {
    SerialTest::SetUp();
    serial_backend_install(&backend);
  }
  void TearDown() override {
    serial_backend_install(nullptr);
    SerialTest::TearDown();
  }
  serial_port_t* open(module_sim::Simulator& s) {
    com_open_t o = com_open(s.published_link(), false, timing);
    EXPECT_EQ(o.status, COM_OPEN_OK) << o.os_error;
    if (o.port) o.port->configure(serial_line_t{});
    return o.port;
  }
  freeing_backend_t backend;
};

TEST_F(ComShareTest, CloseWakesABlockedReadAtOnceAndFreesOnlyAtTheLastRelease) {
  timing = com_timing_base();  // a read that is not woken would wait 5 s
  auto& s = sim();
  serial_port_t* port = open(s);
  ASSERT_NE(port, nullptr);

  std::atomic<bool> reading{false}, may_release{false};
  com_io_t io, after;
  std::atomic<uint64_t> returned_at{0};  // published last: io and after are set by then
  std::thread reader([&, mine = com_port_ref(port)] {
    uint8_t buf[146];
    reading = true;
    io = com_read(mine, buf, sizeof(buf));
    const uint64_t at = now_ms();
    after = com_read(mine, buf, 1);  // a closed port refuses at once
    returned_at = at;
    while (!may_release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    com_port_unref(mine);
  });
  ASSERT_TRUE(tw_test::wait_until([&] { return reading.load(); }, 2000));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // inside its wait now
  EXPECT_EQ(com_port_refs(port), 2u);

  // Either wait, had it not been cut short, would last the rest of the read's
  // 5 s: half of it is far above what a loaded machine adds.
  const uint64_t bound = com_timing_base().read_wait_ms / 2;
  const uint64_t closed_at = now_ms();
  com_close(port);
  EXPECT_LT(now_ms() - closed_at, bound) << "the close waited for the read";
  const bool woken = tw_test::wait_until([&] { return returned_at.load() != 0; }, int(bound));
  EXPECT_TRUE(woken) << "the read was not woken";
  if (!woken) {
    may_release = true;
    reader.join();
    return;
  }
  EXPECT_LT(returned_at.load() - closed_at, bound);
  EXPECT_EQ(io.fail, COM_FAIL_RESULT);  // as a hang-up
  EXPECT_EQ(io.os_error, EIO);
  EXPECT_EQ(after.fail, COM_FAIL_START);
  EXPECT_EQ(after.os_error, EBADF);

  // The device is back at once: another connect opens it while the reader
  // still holds its reference, which keeps the old port's memory alive.
  EXPECT_EQ(backend.frees.load(), 0);
  serial_port_t* again = open(s);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(com_send_mode(again, COM_MODE_CONFIG).ok());
  EXPECT_TRUE(s.wait_received(7, 2000));
  com_close(again);
  EXPECT_EQ(backend.frees.load(), 1);

  may_release = true;
  reader.join();
  EXPECT_EQ(backend.frees.load(), 2);
}

TEST_F(ComShareTest, AReaderAWriterAndAModeCommandShareOnePort) {
  auto& s = sim();
  s.set_transfer_mode(true);
  s.set_loopback(false);  // the module only listens; its own bytes come from the test
  serial_port_t* port = open(s);
  ASSERT_NE(port, nullptr);

  constexpr uint32_t kFrames = 200, kFrameSize = 8;
  std::atomic<uint32_t> got{0};
  std::atomic<bool> write_failed{false};
  std::thread reader([&, mine = com_port_ref(port)] {
    serial_read_timeouts_t t;
    t.interval_us = 10000;
    t.total_us = 20000;
    uint8_t buf[64];
    for (;;) {
      com_io_t io = com_read_timed(mine, buf, sizeof(buf), t);
      got += io.count;
      if (!io.ok()) break;  // the close ends it
    }
    com_port_unref(mine);
  });
  std::thread writer([&, mine = com_port_ref(port)] {
    const uint8_t frame[kFrameSize] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (uint32_t i = 0; i < kFrames; i++)
      if (!com_write(mine, frame, sizeof(frame)).ok()) write_failed = true;
    com_port_unref(mine);
  });
  work_mode_ctx_t mode{port, COM_MODE_CONFIG};
  EXPECT_EQ(set_work_mode(&mode, COM_MODE_TRANSFER), RET_OK);
  const std::vector<uint8_t> burst(64, 0x5A);
  for (int i = 0; i < 4; i++) s.send_raw(burst);

  writer.join();
  EXPECT_FALSE(write_failed.load());
  EXPECT_TRUE(s.wait_received(kFrames * kFrameSize + sizeof(COM_CMD_TRANSFER), 3000)) << s.received().size();
  EXPECT_TRUE(tw_test::wait_until([&] { return got.load() == 4 * burst.size(); }, 3000)) << got.load();

  com_close(port);  // after the mode command is out; wakes the reader
  reader.join();
  EXPECT_EQ(backend.frees.load(), 1);
  // The command went out whole between the frames.
  const std::vector<uint8_t> rx = s.received();
  const std::vector<uint8_t> transfer(COM_CMD_TRANSFER, COM_CMD_TRANSFER + sizeof(COM_CMD_TRANSFER));
  EXPECT_NE(std::search(rx.begin(), rx.end(), transfer.begin(), transfer.end()), rx.end());
}

TEST_F(ComShareTest, ACloseLetsAPendingModeCommandGoOutFirst) {
  auto& s = sim();
  serial_port_t* port = open(s);
  ASSERT_NE(port, nullptr);
  work_mode_ctx_t mode{port, COM_MODE_CONFIG};
  ASSERT_EQ(set_work_mode(&mode, COM_MODE_TRANSFER), RET_OK);
  com_close(port);  // at once, as the mode switch does
  EXPECT_TRUE(s.wait_received(sizeof(COM_CMD_TRANSFER), 2000));
  EXPECT_TRUE(tw_test::wait_until([&] { return backend.frees.load() == 1; }, 2000)) << "the command's reference";
}

// A port whose writes wait until the test lets them go.
struct held_write_port_t : tw_test::null_port_t {
  std::atomic<bool> go{false};
  std::atomic<int> writes{0};
  held_write_port_t() : null_port_t("held") {}
  serial_io_t write(const uint8_t*, uint32_t length, uint64_t) override {
    writes++;
    tw_test::wait_until([&] { return go.load(); }, 10000);
    serial_io_t io;
    io.count = length;
    return io;
  }
};

TEST_F(ComShareTest, WaitingForModeCommandsEndsOnlyOnceEveryOneIsWritten) {
  held_write_port_t port;
  work_mode_ctx_t mode{&port, COM_MODE_CONFIG};
  ASSERT_EQ(set_work_mode(&mode, COM_MODE_TRANSFER), RET_OK);
  ASSERT_EQ(set_work_mode(&mode, COM_MODE_CONFIG), RET_OK);
  EXPECT_FALSE(com_mode_commands_wait(&port, 100));
  port.go = true;
  EXPECT_TRUE(com_mode_commands_wait(&port, 10000));
  EXPECT_EQ(port.writes.load(), 2);
  EXPECT_TRUE(com_mode_commands_wait(nullptr, 0));
  // The commands' own references go right after; the port lives on the stack.
  EXPECT_TRUE(tw_test::wait_until([&] { return com_port_refs(&port) == 1; }, 10000));
}

TEST_F(ComShareTest, InterruptClosesEveryOpenPortAndLeavesTheHoldersTheirReference) {
  timing = com_timing_base();  // a read that is not woken would wait 5 s
  auto& s = sim();
  serial_port_t* port = open(s);
  ASSERT_NE(port, nullptr);
  std::atomic<uint64_t> returned_at{0};
  com_io_t io;
  std::thread reader([&, mine = com_port_ref(port)] {
    uint8_t buf[146];
    io = com_read(mine, buf, sizeof(buf));
    returned_at = now_ms();
    com_port_unref(mine);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // inside its wait now
  const uint64_t bound = com_timing_base().read_wait_ms / 2;  // as in the close's test
  const uint64_t at = now_ms();
  EXPECT_EQ(com_ports_interrupt(), 1u);
  EXPECT_TRUE(tw_test::wait_until([&] { return returned_at.load() != 0; }, int(bound))) << "the read was not woken";
  reader.join();
  EXPECT_LT(returned_at.load() - at, bound);
  EXPECT_EQ(io.fail, COM_FAIL_RESULT);
  EXPECT_TRUE(com_port_closed(port));
  EXPECT_EQ(backend.frees.load(), 0) << "the opener's reference is still held";
  EXPECT_EQ(com_ports_interrupt(), 0u) << "closed already";

  // The device is back: it opens again; the holder's close frees the old port.
  serial_port_t* again = open(s);
  ASSERT_NE(again, nullptr);
  com_close(port);
  EXPECT_EQ(backend.frees.load(), 1);
  EXPECT_TRUE(com_send_mode(again, COM_MODE_CONFIG).ok());
  com_close(again);
  EXPECT_EQ(backend.frees.load(), 2);
}

}  // namespace
