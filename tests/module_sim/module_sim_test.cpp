// The simulator seen from the program's side of the pty: raw bytes written
// and read with plain POSIX calls, replies judged by the program's own checks.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "device/checks.h"
#include "block_frames/block_frames.h"
#include "family_qrn260f/qrn260f_regs.h"
#include "module_sim.h"
#include "tw_test.h"

using module_sim::Faults;
using module_sim::RequestKind;
using module_sim::Simulator;
using Bytes = std::vector<uint8_t>;

namespace {

// Turns a string such as "AA 03" into the bytes AA 03. Spaces are skipped wherever they stand and
// each two digits make one byte, so an odd digit left at the end is dropped silently. strtoul
// reports nothing for a character that is not a digit, so a typing error shows up as a wrong byte,
// not as a failure.
Bytes hex(const char* text) {
  Bytes out;
  std::string pair;
  for (const char* p = text; *p; p++) {
    if (*p == ' ') continue;
    pair += *p;
    if (pair.size() == 2) {
      out.push_back(static_cast<uint8_t>(strtoul(pair.c_str(), nullptr, 16)));
      pair.clear();
    }
  }
  return out;
}

// The + 1 takes the closing zero byte along, because the mode commands are sent with it:
// "transfer" makes 9 bytes and "config" 7. The byte total at the end of the mode command test
// counts on that.
Bytes str_bytes(const char* text) { return Bytes(text, text + strlen(text) + 1); }

// The program's end of the line.
class Port {
 public:
  // Raw mode keeps the tty from echoing, translating or acting on bytes, without which binary
  // frames would not pass unchanged. The open is non-blocking, so recv() does its waiting in
  // poll(). A failed open leaves fd_ negative, which ok() tells and the destructor respects.
  explicit Port(const std::string& path) {
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ >= 0) {
      termios t{};
      tcgetattr(fd_, &t);
      cfmakeraw(&t);
      tcsetattr(fd_, TCSANOW, &t);
    }
  }
  ~Port() {
    if (fd_ >= 0) close(fd_);
  }
  int fd() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

  // The whole frame has to go in one write; a short or refused write on the non-blocking
  // descriptor fails the test. ASSERT leaves only this function, so the calling test runs on after
  // such a failure.
  void send(const Bytes& b) const { ASSERT_EQ(write(fd_, b.data(), b.size()), (ssize_t)b.size()); }

  // Up to n bytes, or whatever came when timeout_ms passed; hung_up tells
  // whether the far end went away.
  Bytes recv(size_t n, int timeout_ms, bool* hung_up = nullptr) const {
    Bytes out;
    // One deadline for the whole call, not for each piece: a far end that keeps sending cannot
    // stretch it. A test that expects silence or a short reply therefore waits the full
    // timeout_ms.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // Cleared on entry, so one flag can be passed to several calls and tells only about the
    // latest.
    if (hung_up) *hung_up = false;
    while (out.size() < n) {
      // Cut down to whole milliseconds, so less than 1 ms left counts as time over.
      int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) break;
      if (p.revents & POLLIN) {
        uint8_t buf[512];
        // Reads no more than is still wanted. Bytes beyond n stay in the tty for the next call,
        // which lets a test take frames off the line one after another.
        ssize_t r = read(fd_, buf, std::min(sizeof buf, n - out.size()));
        if (r > 0) {
          out.insert(out.end(), buf, buf + r);
          continue;
        }
      }
      // Looked at only when no data could be read in this round, since a successful read goes back
      // to the top of the loop. Bytes sent just before a hang-up are thus handed over before the
      // hang-up is reported; the test that gets 3 bytes of a reply and then a hang-up needs this
      // order.
      if (p.revents & (POLLHUP | POLLERR)) {
        if (hung_up) *hung_up = true;
        break;
      }
    }
    return out;
  }

 private:
  int fd_ = -1;
};

// Holds one simulator and the program's end of its line. Each test starts them itself, by begin()
// or, where it needs a link name and folder of its own, by hand.
class SimTest : public ::testing::Test {
 protected:
  // Starts a simulator for the model and opens its slave side. The simulator must be running
  // before slave_path() is asked for. Called again within a test, it replaces both objects.
  void begin(const char* model) {
    sim_ = std::make_unique<Simulator>(model);
    ASSERT_TRUE(sim_->start()) << sim_->error();
    port_ = std::make_unique<Port>(sim_->slave_path());
    ASSERT_TRUE(port_->ok());
  }
  // Sends the request and waits for up to reply_size bytes. It returns as soon as that many are
  // there, so surplus bytes go unnoticed unless a test asks for more than it expects.
  Bytes exchange(const Bytes& request, size_t reply_size, int timeout_ms = 1000) {
    port_->send(request);
    return port_->recv(reply_size, timeout_ms);
  }
  // Declared before port_, so it is destroyed after it: at the end of a test the port closes while
  // the simulator still exists.
  std::unique_ptr<Simulator> sim_;
  std::unique_ptr<Port> port_;
};

// A whole register write frame as the program's own code builds it. For register 0 and value 1
// with the lead AA it is AA 07 02 FF 00 01 00 00 00 1D 2C: the value goes low byte first, and the
// second byte is the frame's size less 4 (11 - 4 = 7).
Bytes reg_write(uint8_t lead, uint8_t reg, uint32_t value) {
  Bytes f(QRN260F_WRITE_FRAME_SIZE);
  qrn260f_frame_write(lead, reg, value, f.data());
  return f;
}

Bytes read_all(uint8_t lead) {
  Bytes f(QRN260F_READ_REQUEST_SIZE);
  qrn260f_frame_read_all(lead, f.data());
  return f;
}

// Appends the CRC of all the bytes given, lead included, low byte first. The length byte must
// already count these two: a frame of 14 bytes with its CRC carries 0A, which is 14 - 4.
Bytes with_crc(Bytes f) {
  uint16_t c = crc16_x25(f.data(), f.size());
  f.push_back(c & 0xFF);
  f.push_back(c >> 8);
  return f;
}

}  // namespace

// ------------------------------------------------------------ QRN260F family

TEST_F(SimTest, RegisterWriteIsAcknowledgedWithTheRequestsLead) {
  // The ack names neither register nor value, so further tests expect the same seven bytes after a
  // write with the lead AA. What was stored has to be asked of the simulator.
  begin("QRN260F");
  // The documented first frame of the default code text and its ack.
  EXPECT_EQ(exchange(hex("AA 07 02 FF 00 01 00 00 00 1D 2C"), 7), hex("AA 03 02 FF 80 A6 82"));

  Bytes ack = exchange(reg_write(QRN260F_LEAD_SPI, 7, 0x7FF), 7);
  ASSERT_EQ(ack.size(), 7u);
  EXPECT_EQ(ack[0], QRN260F_LEAD_SPI);
  EXPECT_EQ(qrn260f_ack_check(ack.data()), FRAME_OK);
  EXPECT_EQ(sim_->reg(7), 0x7FFu);

  auto reqs = sim_->requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].kind, RequestKind::RegWrite);
  // Requests are numbered from 1, so the second entry of the list has number 2. The faults that
  // name a request use the same numbers.
  EXPECT_EQ(reqs[1].number, 2);
  EXPECT_EQ(reqs[1].reg, 7);
  EXPECT_EQ(reqs[1].value, 0x7FFu);
}

// Writes two registers and reads everything back, comparing the image with the values sent and
// then word by word with the simulator's own registers. The version is no register write: it is
// set on the simulator and appears in its own word of the image.
TEST_F(SimTest, WriteThenReadAllReturnsTheValueWritten) {
  begin("QRN291F");
  sim_->set_version(0x0C170201);
  ASSERT_EQ(qrn260f_ack_check(exchange(reg_write(QRN260F_LEAD_UART, 5, 0x12345678), 7).data()), FRAME_OK);
  ASSERT_EQ(qrn260f_ack_check(exchange(reg_write(QRN260F_LEAD_UART, 33, 0xCAFEF00D), 7).data()), FRAME_OK);

  EXPECT_EQ(read_all(QRN260F_LEAD_UART), hex("AA 02 05 FF 35 46"));
  Bytes reply = exchange(read_all(QRN260F_LEAD_UART), QRN260F_READ_REPLY_SIZE);
  ASSERT_EQ(reply.size(), QRN260F_READ_REPLY_SIZE);
  EXPECT_EQ(qrn260f_read_reply_check(reply.data()), FRAME_OK);
  uint32_t image[QRN260F_IMAGE_WORDS];
  qrn260f_read_reply_image(reply.data(), image);
  EXPECT_EQ(image[5], 0x12345678u);
  EXPECT_EQ(image[33], 0xCAFEF00Du);
  EXPECT_EQ(image[QRN260F_VERSION_WORD], 0x0C170201u);
  auto regs = sim_->regs();
  for (size_t r = 0; r < QRN260F_REG_COUNT; r++) EXPECT_EQ(image[r], regs[r]) << r;
}

TEST_F(SimTest, RequestsInPiecesAndAfterGarbageAreFound) {
  begin("QRN260F");
  Bytes frame = reg_write(QRN260F_LEAD_UART, 2, 14);
  Bytes bad = reg_write(QRN260F_LEAD_UART, 3, 99);
  bad[9] ^= 1;  // a corrupt request is not answered and must not hide the next one
  // The last three bytes, AA 07 02, look like the start of a write frame, and the corrupt frame
  // follows directly. The simulator has to give up this false start and the corrupt frame before
  // it can find the good one, which comes in pieces of 3, 5 and 3 bytes.
  port_->send(hex("00 FF 55 AA 07 02"));
  port_->send(bad);
  port_->send(Bytes(frame.begin(), frame.begin() + 3));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  port_->send(Bytes(frame.begin() + 3, frame.begin() + 8));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  port_->send(Bytes(frame.begin() + 8, frame.end()));
  // Asks for 14 bytes, room for two acks, and so waits the full 300 ms. A second ack would make
  // the size 14 and fail the next line.
  Bytes ack = port_->recv(14, 300);
  ASSERT_EQ(ack.size(), 7u);  // exactly one ack
  EXPECT_EQ(qrn260f_ack_check(ack.data()), FRAME_OK);
  EXPECT_EQ(sim_->reg(2), 14u);
  EXPECT_EQ(sim_->reg(3), 10u);  // the corrupt write changed nothing
  EXPECT_EQ(sim_->requests().size(), 1u);
}

TEST_F(SimTest, StatusAndCheckFaultsHitTheirRequest) {
  begin("QRN260F");
  const uint32_t factory_reg2 = sim_->reg(2);
  // The loop below writes the value 2 to register 2. Were that the factory value too, the check
  // that the refused write was not stored would prove nothing.
  ASSERT_NE(factory_reg2, 2u);
  Faults f;
  // Request numbers count from 1 and the loop's registers from 0: request 3 writes register 2 and
  // request 5 writes register 4. Hence the bad status is third and the bad check fifth in the
  // expected list.
  f.bad_status_on = 3;
  f.bad_check_on = 5;
  sim_->set_faults(f);
  std::vector<frame_check_t> seen;
  for (uint8_t r = 0; r < 6; r++) {
    Bytes ack = exchange(reg_write(QRN260F_LEAD_UART, r, r), 7);
    ASSERT_EQ(ack.size(), 7u);
    seen.push_back(qrn260f_ack_check(ack.data()));
    if (r == 2) {
      EXPECT_EQ(ack[4], 0x81);
    }
  }
  EXPECT_EQ(seen, (std::vector<frame_check_t>{FRAME_OK, FRAME_OK, FRAME_BAD_STATUS, FRAME_OK, FRAME_BAD_CHECK, FRAME_OK}));
  EXPECT_EQ(sim_->reg(1), 1u);
  EXPECT_EQ(sim_->reg(2), factory_reg2) << "the refused register was stored";
  EXPECT_EQ(sim_->reg(3), 3u);

  f = Faults();
  // In place of one request number, this spoils the check of whichever request comes next, here a
  // read of all registers.
  f.bad_check_on = Faults::kEvery;
  sim_->set_faults(f);
  Bytes reply = exchange(read_all(QRN260F_LEAD_SPI), QRN260F_READ_REPLY_SIZE);
  ASSERT_EQ(reply.size(), QRN260F_READ_REPLY_SIZE);
  EXPECT_EQ(qrn260f_read_reply_check(reply.data()), FRAME_BAD_CHECK);
}

// Goes through faults that withhold, cut or surround a reply, on one running simulator. Each step
// starts from a fresh Faults, so none carries over into the next.
TEST_F(SimTest, SilenceAnswerLimitShortRepliesAndJunk) {
  begin("QRN260F");
  Faults f;
  f.silent = true;
  sim_->set_faults(f);
  EXPECT_TRUE(exchange(reg_write(QRN260F_LEAD_UART, 0, 1), 7, 150).empty());
  ASSERT_TRUE(sim_->wait_requests(1, 500));  // heard, just not answered

  f = Faults();
  f.answer_first = 2;
  sim_->set_faults(f);
  // The silent write above is already in the log, so the log is emptied before the two answered
  // writes and the unanswered third.
  sim_->clear_requests();
  EXPECT_EQ(exchange(reg_write(QRN260F_LEAD_UART, 0, 1), 7).size(), 7u);
  EXPECT_EQ(exchange(reg_write(QRN260F_LEAD_UART, 1, 3), 7).size(), 7u);
  EXPECT_TRUE(exchange(reg_write(QRN260F_LEAD_UART, 2, 10), 7, 150).empty());

  Bytes ack = hex("AA 03 02 FF 80 A6 82");
  f = Faults();
  f.short_reply = 3;
  sim_->set_faults(f);
  EXPECT_EQ(exchange(reg_write(QRN260F_LEAD_UART, 0, 1), 7, 150), Bytes(ack.begin(), ack.begin() + 3));

  f = Faults();
  f.junk_before = hex("00 55");
  f.junk_after = hex("FF");
  sim_->set_faults(f);
  Bytes expect = hex("00 55");
  expect.insert(expect.end(), ack.begin(), ack.end());
  expect.push_back(0xFF);
  // Ten bytes are two of junk, the ack of seven and one of junk. Asking for seven would hide the
  // byte after the ack.
  EXPECT_EQ(exchange(reg_write(QRN260F_LEAD_UART, 0, 1), 10), expect);
}

// A module that never stops talking in configuration mode: its bytes come
// without end, a reply still goes out in the middle of them, and the stream
// stops with the fault and in transfer mode.
TEST_F(SimTest, BabbleNeverPausesAndCarriesTheReplies) {
  begin("QRN260F");
  sim_->set_record_limit(1 << 16);
  const Bytes pattern = hex("5A A5 C3");
  Faults f;
  f.babble = pattern;
  sim_->set_faults(f);
  Bytes got = port_->recv(20000, 3000);
  ASSERT_EQ(got.size(), 20000u);
  // In order, from wherever the pattern stood when reading began.
  size_t at = size_t(std::find(pattern.begin(), pattern.end(), got[0]) - pattern.begin());
  for (size_t i = 0; i < got.size(); i++) ASSERT_EQ(got[i], pattern[(at + i) % 3]) << i;

  const Bytes ack = hex("AA 03 02 FF 80 A6 82");
  port_->send(reg_write(QRN260F_LEAD_UART, 0, 1));
  ASSERT_TRUE(sim_->wait_requests(1, 1000));
  got = port_->recv(64 * 1024, 300);
  // The ack and the pattern have no byte in common, so a match cannot come from the babble itself.
  // It also shows that the ack went out in one piece.
  auto reply = std::search(got.begin(), got.end(), ack.begin(), ack.end());
  ASSERT_NE(reply, got.end()) << "no reply in the stream";
  EXPECT_GT(got.end() - (reply + 7), 64) << "the stream stopped after the reply";

  // Empties what was sent before the babble was stopped, until 100 ms pass without a byte, then
  // wants 200 ms more of silence. The limit of 50 rounds ends the loop when the babble goes on,
  // and the last read then makes the result false.
  auto drained = [&] {
    for (int i = 0; i < 50 && !port_->recv(64 * 1024, 100).empty(); i++) {
    }
    return port_->recv(1, 200).empty();
  };
  sim_->set_transfer_mode(true);
  EXPECT_TRUE(drained()) << "babble in transfer mode";
  sim_->set_transfer_mode(false);
  EXPECT_EQ(port_->recv(100, 1000).size(), 100u);
  sim_->set_faults(Faults());
  EXPECT_TRUE(drained()) << "babble after the fault was cleared";
}

TEST_F(SimTest, ReplyHookReplacesTheReplyToOneRequest) {
  begin("QRN260F");
  // The hook gets the request and may change the reply in place. Only request 2 is touched, so the
  // first write still gets its normal ack. The 4 bytes are far fewer than the 146 asked for, so
  // the second exchange runs its full 200 ms.
  sim_->set_reply_hook([](const module_sim::Request& q, Bytes& reply) {
    if (q.number == 2) reply = hex("55 8D 05 FF");
  });
  EXPECT_EQ(exchange(reg_write(QRN260F_LEAD_UART, 0, 1), 7).size(), 7u);
  EXPECT_EQ(exchange(read_all(QRN260F_LEAD_UART), 146, 200), hex("55 8D 05 FF"));
}

TEST_F(SimTest, HangUpAfterNBytesThenReopenAtTheSameLink) {
  std::string dir = tw_test::tree_root() + "/sim";
  sim_ = std::make_unique<Simulator>("QRN260F");
  Faults f;
  // The limit counts bytes received since the start: one whole write frame of 11 and the first 4
  // of the next. The first write is therefore still answered, and received() ends at 15 although
  // 22 were sent.
  f.hang_up_after_rx = 11 + 4;  // the second request stops after 4 bytes
  sim_->set_faults(f);
  ASSERT_TRUE(sim_->start("ttySIM7", dir)) << sim_->error();
  ASSERT_EQ(sim_->published_link(), dir + "/ttySIM7");
  {
    Port port(sim_->published_link());
    ASSERT_TRUE(port.ok());
    port.send(reg_write(QRN260F_LEAD_UART, 0, 1));
    ASSERT_EQ(port.recv(7, 1000).size(), 7u);
    port.send(reg_write(QRN260F_LEAD_UART, 1, 3));
    bool hung = false;
    constexpr int kRecvMs = 10000;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(port.recv(7, kRecvMs, &hung).empty());
    EXPECT_TRUE(hung);
    // At once, not by the time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(kRecvMs / 2));
    EXPECT_TRUE(sim_->hung_up());
    EXPECT_EQ(sim_->received().size(), 15u);
  }
  // The fault is cleared before the line is opened again, as the write that follows must go
  // through whole.
  sim_->set_faults(Faults());
  ASSERT_TRUE(sim_->reopen()) << sim_->error();
  EXPECT_FALSE(sim_->hung_up());
  char target[256] = {};
  // readlink writes no closing zero. The zeroed array and the size less one leave a zero at the
  // end, so target can be read as a string.
  ASSERT_GT(readlink(sim_->published_link().c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), sim_->slave_path());
  Port again(sim_->published_link());
  ASSERT_TRUE(again.ok());
  again.send(reg_write(QRN260F_LEAD_UART, 1, 3));
  Bytes ack = again.recv(7, 1000);
  ASSERT_EQ(ack.size(), 7u);
  EXPECT_EQ(qrn260f_ack_check(ack.data()), FRAME_OK);
  EXPECT_EQ(sim_->requests().back().number, 1);  // numbering restarted

  std::string link = sim_->published_link();
  sim_->stop();
  struct stat st;
  // lstat looks at the link itself. stat would also fail for a link left behind whose target is
  // gone, and could not tell the two apart.
  EXPECT_NE(lstat(link.c_str(), &st), 0);  // removed on stop
}

TEST_F(SimTest, HangUpWhileReplyingAndOnRequest) {
  begin("QRN260F");
  Faults f;
  f.hang_up_after_tx = 3;
  sim_->set_faults(f);
  bool hung = false;
  port_->send(read_all(QRN260F_LEAD_UART));
  Bytes got = port_->recv(146, 2000, &hung);
  // The start of a normal reply: 8E is 142, the 146 bytes of the whole less 4.
  EXPECT_EQ(got, hex("AA 8E 05"));
  EXPECT_TRUE(hung);

  ASSERT_TRUE(sim_->reopen());
  // Opened by the path as it is after reopen(); port_ still holds the line that was hung up.
  Port port(sim_->slave_path());
  sim_->hang_up();
  EXPECT_TRUE(port.recv(1, 2000, &hung).empty());
  EXPECT_TRUE(hung);
}

// While the exclusive flag is set on a tty, another open by an ordinary user fails with EBUSY. The
// test sets the flag, closes the port, and waits up to a second for the flag to be gone.
TEST_F(SimTest, ClosedPortCanBeOpenedAgainAfterAnExclusiveOpen) {
  begin("QRN260F");
  ASSERT_EQ(ioctl(port_->fd(), TIOCEXCL), 0);
  port_.reset();
  // Root ignores the flag on open, so ask the tty whether it is still set.
  Port probe(sim_->slave_path());
  ASSERT_TRUE(probe.ok());
  EXPECT_TRUE(tw_test::wait_until([&] {
    int excl = 1;
    return ioctl(probe.fd(), TIOCGEXCL, &excl) == 0 && excl == 0;
  }, 1000));
}

// ------------------------------------------------------------ QRN120E / QRN151E

TEST_F(SimTest, BlockWriteThenReadReturnsItWithACorrectXor) {
  for (const char* model : {"QRN120E", "QRN150E"}) {
    SCOPED_TRACE(model);
    begin(model);
    uint8_t block[QRN120E_BLOCK_SIZE];
    // Since 7 is odd, the low 8 bits do not repeat within 256 bytes: 3, 10, 17 and so on, with 255
    // at i = 36 and 6 at i = 37. A block stored one place off would not compare equal.
    for (size_t i = 0; i < sizeof block; i++) block[i] = static_cast<uint8_t>(i * 7 + 3);
    Bytes frame(QRN120E_WRITE_FRAME_SIZE);
    qrn120e_frame_write_config(block, frame.data());
    Bytes ack = exchange(frame, 5);
    // The last byte is the XOR of those before it: F7 ^ F8 = 0F, ^ 01 = 0E, ^ 13 = 1D. The fourth
    // byte is the status, 13 for accepted; a refused verification has 14 there.
    EXPECT_EQ(ack, hex("F7 F8 01 13 1D"));
    ack.resize(QRN120E_ACK_READ_SIZE);  // the program reads 6 into a cleared buffer
    EXPECT_EQ(qrn120e_ack_check(ack.data(), QRN120E_CMD_WRITE_CONFIG), FRAME_OK);

    Bytes request(QRN120E_REQUEST_READ_CONFIG, QRN120E_REQUEST_READ_CONFIG + QRN120E_REQUEST_SIZE);
    Bytes reply = exchange(request, QRN120E_CONFIG_REPLY_SIZE);
    ASSERT_EQ(reply.size(), QRN120E_CONFIG_REPLY_SIZE);
    uint8_t back[QRN120E_BLOCK_SIZE] = {};
    EXPECT_EQ(qrn120e_config_reply_take(reply.data(), back), FRAME_OK);
    EXPECT_EQ(0, memcmp(back, block, sizeof block));
    EXPECT_EQ(sim_->block()[10], block[10]);
    sim_.reset();
  }
}

// Request 1 is refused and must leave the stored block as it was. The same frame sent again is
// request 2, which the fault does not name, and is stored; so the refusal came from the fault and
// not from the frame.
TEST_F(SimTest, ARefusedConfigurationBlockIsNotStored) {
  begin("QRN120E");
  const auto before = sim_->block();
  Faults f;
  f.bad_status_on = 1;
  f.bad_status = 0x14;
  sim_->set_faults(f);
  uint8_t block[QRN120E_BLOCK_SIZE];
  for (size_t i = 0; i < sizeof block; i++) block[i] = static_cast<uint8_t>(0xA0 ^ i);
  Bytes frame(QRN120E_WRITE_FRAME_SIZE);
  qrn120e_frame_write_config(block, frame.data());
  Bytes ack = exchange(frame, 5);
  ack.resize(QRN120E_ACK_READ_SIZE);
  EXPECT_EQ(qrn120e_ack_check(ack.data(), QRN120E_CMD_WRITE_CONFIG), FRAME_BAD_STATUS);
  EXPECT_EQ(sim_->block(), before);

  exchange(frame, 5);  // request 2 is accepted
  EXPECT_EQ(sim_->block()[7], block[7]);
}

TEST_F(SimTest, VerificationAndProductInformation) {
  begin("QRN151E");
  Bytes verify(QRN120E_VERIFY_FRAME_SIZE);
  qrn120e_frame_verify(verify.data());
  EXPECT_EQ(exchange(verify, 5), hex("F7 F8 02 13 1E"));
  Bytes wrong = verify;
  // The same bit is flipped in two bytes, which cancels out in the XOR, so the check still holds
  // and the simulator has to judge the value itself.
  wrong[4] ^= 0x01;
  wrong[8] ^= 0x01;  // still a well-formed frame, with another value
  EXPECT_EQ(exchange(wrong, 5), hex("F7 F8 02 14 19"));

  Bytes info_req(QRN120E_REQUEST_PRODUCT_INFO, QRN120E_REQUEST_PRODUCT_INFO + QRN120E_REQUEST_SIZE);
  // After F7 F8 04 comes 05, the number of information bytes, then those five and the XOR 1B. The
  // first information byte is thus at index 4, where the changed 9 is looked for below.
  EXPECT_EQ(exchange(info_req, 10), hex("F7 F8 04 05 01 05 18 03 0A 1B"));
  sim_->set_product_info({9, 8, 7, 6, 5});
  Bytes info = exchange(info_req, 10);
  info.resize(QRN120E_INFO_READ_SIZE);
  EXPECT_EQ(qrn120e_info_reply_check(info.data()), FRAME_OK);
  EXPECT_EQ(info[4], 9);

  // Four requests have been counted so far, the refused verification among them, and set_faults()
  // does not restart the numbers. The verification below is request 5 and the configuration read
  // request 6.
  Faults f;
  f.bad_status_on = 5;  // the next verification
  f.bad_check_on = 6;
  sim_->set_faults(f);
  Bytes ack = exchange(verify, 5);
  ack.resize(6);
  EXPECT_EQ(qrn120e_ack_check(ack.data(), QRN120E_CMD_VERIFY), FRAME_BAD_STATUS);
  Bytes cfg = exchange(Bytes(QRN120E_REQUEST_READ_CONFIG, QRN120E_REQUEST_READ_CONFIG + 5), 65);
  ASSERT_EQ(cfg.size(), 65u);
  EXPECT_EQ(qrn120e_config_reply_check(cfg.data()), FRAME_BAD_CHECK);
}

// ------------------------------------------------------------ modes and transfer frames

TEST_F(SimTest, ModeCommandsSwitchAndTransferFramesLoopBack) {
  begin("QRN260F");
  sim_->set_transfer_crc(false);
  EXPECT_FALSE(sim_->transfer_mode());
  port_->send(str_bytes("transfer"));
  ASSERT_TRUE(tw_test::wait_until([&] { return sim_->transfer_mode(); }, 1000));

  // A register frame means nothing in transfer mode.
  EXPECT_TRUE(exchange(reg_write(QRN260F_LEAD_UART, 0, 1), 7, 100).empty());

  struct Case { const char* host; const char* echo; };
  const Case cases[] = {
      {"AA 08 04 01 00 23 01 00 00 11 22 33", "AA 08 03 01 00 23 01 00 00 11 22 33"},
      {"AC 05 04 05 88 78 56 34 12", "AC 05 03 05 88 78 56 34 12"},
  };
  // The echo is the host's frame with 04 in the third byte turned into 03; the rest comes back as
  // sent.
  for (const Case& c : cases) EXPECT_EQ(exchange(hex(c.host), hex(c.echo).size()), hex(c.echo)) << c.host;

  // With a CRC the echo carries its own, correct one.
  sim_->set_transfer_crc(true);
  Bytes host = hex("AA 0A 04 01 00 23 01 00 00 11 22 33 04 04");
  Bytes echo = exchange(host, host.size());
  // The length byte stays 0A because the echo has a CRC as well. The CRC has to be worked out
  // anew, as the third byte it covers has changed from 04 to 03.
  Bytes body = hex("AA 0A 03 01 00 23 01 00 00 11 22 33");
  EXPECT_EQ(echo, with_crc(body));

  auto reqs = sim_->requests();
  ASSERT_FALSE(reqs.empty());
  EXPECT_EQ(reqs.front().kind, RequestKind::ModeTransfer);
  EXPECT_TRUE(reqs.back().crc);

  port_->send(str_bytes("config"));
  ASSERT_TRUE(tw_test::wait_until([&] { return !sim_->transfer_mode(); }, 1000));
  EXPECT_EQ(exchange(reg_write(QRN260F_LEAD_UART, 0, 1), 7), hex("AA 03 02 FF 80 A6 82"));
  // In the order sent: "transfer" with its zero, the register write that got no answer, the two
  // frames without CRC, the one with CRC, "config" with its zero, and the last register write.
  // Bytes that were ignored count as received too.
  EXPECT_EQ(sim_->received().size(), 9 + 11 + 12 + 9 + 14 + 7 + 11u);
}

// The frame does not say whether it carries a CRC; the mode does. These 14
// bytes are a 5-byte frame without CRC and the 3-byte one with CRC alike.
TEST_F(SimTest, TransferCrcModeIsTheSettingNotAGuess) {
  begin("QRN260F");
  sim_->set_transfer_mode(true);
  const Bytes ambiguous = hex("AA 0A 04 01 00 23 01 00 00 11 22 33 04 04");
  Bytes spoiled = ambiguous;
  // Turns the last byte from 04 into FB. Without CRC mode that is just another data byte and is
  // echoed; with it the CRC no longer matches.
  spoiled[13] ^= 0xFF;
  struct Case {
    const char* name;
    bool crc;
    Bytes host;
    Bytes echo;  // empty: not answered
  };
  const Case cases[] = {
      {"off, last data bytes look like a CRC", false, ambiguous, hex("AA 0A 03 01 00 23 01 00 00 11 22 33 04 04")},
      {"off, the same with other data", false, spoiled, hex("AA 0A 03 01 00 23 01 00 00 11 22 33 04 FB")},
      {"on, matching CRC", true, ambiguous, with_crc(hex("AA 0A 03 01 00 23 01 00 00 11 22 33"))},
      {"on, wrong CRC", true, spoiled, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim_->set_transfer_crc(c.crc);
    sim_->clear_requests();
    // A frame with a wrong CRC is neither answered nor entered as a request. This case is the last
    // in the table, so whatever the simulator keeps of the frame meets no later case.
    if (c.echo.empty()) {
      EXPECT_TRUE(exchange(c.host, c.host.size(), 200).empty());
      EXPECT_TRUE(sim_->requests().empty());
    } else {
      EXPECT_EQ(exchange(c.host, c.echo.size()), c.echo);
      ASSERT_EQ(sim_->requests().size(), 1u);
      EXPECT_EQ(sim_->requests()[0].crc, c.crc);
    }
  }
}

TEST_F(SimTest, StaleHeadIsDroppedSoTheNextFrameIsSeen) {
  begin("QRN260F");
  Faults f;
  f.stale_ms = 30;
  sim_->set_faults(f);
  sim_->set_transfer_mode(true);
  sim_->set_transfer_crc(false);
  // 45 is 69, and 69 + 4 makes the 73. The pause of 80 ms is well over stale_ms; without it the
  // next 9 bytes would be taken as part of this frame.
  port_->send(hex("AA 45 04 00 80"));  // claims 73 bytes that never come
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  EXPECT_EQ(exchange(hex("AB 05 04 03 08 01 00 00 00"), 9), hex("AB 05 03 03 08 01 00 00 00"));
}

TEST_F(SimTest, OwnFramesSingleAndFlood) {
  begin("QRN260F");
  sim_->set_transfer_mode(true);
  sim_->set_transfer_crc(false);
  // With no data the frame has 9 bytes and the length 05. The 32-bit number goes low byte first,
  // 0x12345678 as 78 56 34 12. In the second frame one data byte and the CRC bring the size to 12
  // and the length to 08.
  sim_->send_frame(5, 0x88, 0x12345678, {});
  EXPECT_EQ(port_->recv(9, 1000), hex("AC 05 03 05 88 78 56 34 12"));
  sim_->set_transfer_crc(true);
  sim_->send_frame(3, 0x00, 0x123, {0x11});
  EXPECT_EQ(port_->recv(12, 1000), with_crc(hex("AB 08 03 03 00 23 01 00 00 11")));

  sim_->clear_received();
  sim_->set_flood(true);
  // Waits until 8192 bytes have gone out, more than the 1900 read next. The reads above took their
  // frames exactly, so the first flood byte starts a frame and steps of 19 stay in line: 17 bytes,
  // then the CRC, and 19 - 4 = 15 in the length byte.
  ASSERT_TRUE(sim_->wait_sent(8 * 1024, 5000));
  Bytes got = port_->recv(19 * 100, 1000);
  sim_->set_flood(false);
  ASSERT_EQ(got.size(), 19u * 100);
  for (size_t i = 0; i < got.size(); i += 19) {  // every one a well-formed kind-3 frame with CRC
    ASSERT_EQ(got[i + 1], 15) << i;
    EXPECT_EQ(got[i + 2], 3);
    uint16_t c = crc16_x25(&got[i], 17);
    EXPECT_EQ(got[i + 17] | got[i + 18] << 8, c);
  }
}

TEST_F(SimTest, PacingMakesTheWireTimeHonest) {
  begin("QRN260F");
  Faults f;
  f.pace_baud = 9600;
  sim_->set_faults(f);
  // Also with the simulator's thread held up while it answers, as on a
  // loaded machine: the first reply bytes then fall due together, the rest
  // must still wait for their wire time.
  for (int late_ms : {0, 3}) {
    SCOPED_TRACE(late_ms);
    // The hook only delays the simulator's thread and leaves the reply as it is.
    sim_->set_reply_hook([late_ms](const module_sim::Request&, Bytes&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(late_ms));
    });
    // Taken before the send, so the wire time of the request is measured along with that of the
    // reply.
    auto t0 = std::chrono::steady_clock::now();
    Bytes ack = exchange(reg_write(QRN260F_LEAD_UART, 0, 1), 7, 2000);
    auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_EQ(ack.size(), 7u);
    // 11 bytes in and 7 out at 11 bits a byte are 20.6 ms of wire time;
    // unpaced the exchange takes well under 1 ms, and pacing one direction
    // only would give 12.8 ms at most. No margin: however late its thread
    // runs, the simulator sends no byte before its wire time is over.
    EXPECT_GE(took, std::chrono::microseconds(18 * 11 * 1000000LL / 9600));
  }
}

// Without a folder argument, start() publishes the link in the folder TARNWICK_SIM_DIR names, so
// the variable is set before the simulator is made.
TEST(SimPublish, DefaultFolderComesFromTheEnvironment) {
  std::string dir = tw_test::tree_root() + "/env-sim";
  setenv("TARNWICK_SIM_DIR", dir.c_str(), 1);
  Simulator sim("QRN120E");
  ASSERT_TRUE(sim.start("ttySIM3")) << sim.error();
  EXPECT_EQ(sim.published_link(), dir + "/ttySIM3");
  char target[256] = {};
  ASSERT_GT(readlink((dir + "/ttySIM3").c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(std::string(target), sim.slave_path());
  unsetenv("TARNWICK_SIM_DIR");
  // An unknown model is refused by the constructor, before start() can be called.
  EXPECT_THROW(Simulator("QRN999X"), std::invalid_argument);
}
