// The QRN260F workers against the in-process module simulator: the bytes the
// module received, the steps queued for the GUI thread (captured by recorder
// steps), the log entries and the record's state afterwards.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "device/report.h"
#include "device/exchange_workers.h"
#include "family_qrn260f/qrn260f_regs.h"
#include "family_qrn260f/qrn260f_workers.h"
#include "fake_code_view.h"
#include "hex_bytes.h"
#include "module_sim.h"
#include "report_recorder.h"
#include "serial/com_channel.h"
#include "sim_workers_fixture.h"
#include "tw_test.h"
#include "worker_expect.h"

namespace {

// ------------------------------------------------------------ recorded steps

using step_t = tw_test::report_step_t;
using tw_test::expect_entry;
using tw_test::find_step;
using tw_test::progress_values;

using tw_test::expect_failure;
using tw_test::expect_success_tail;

// Upper-case digits without separators, the form a frame has in the code text, so a captured frame
// compares with a rendered line as a plain string: the bytes AA 07 give "AA07".
std::string hex_compact(const uint8_t* bytes, size_t n) {
  std::string s;
  // Room for two digits and the terminating zero that snprintf adds.
  char b[3];
  for (size_t i = 0; i < n; i++) {
    snprintf(b, sizeof(b), "%02X", bytes[i]);
    s += b;
  }
  return s;
}

// The 22 hexadecimal digits of each line of a code text.
std::vector<std::string> code_text_frames(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  // The digits start after the last ": " of the line, so an earlier colon does not matter. The
  // line has to hold that separator: without it rfind gives npos, and npos + 2 wraps to 1.
  for (std::string line; std::getline(in, line);) out.push_back(line.substr(line.rfind(": ") + 2));
  return out;
}

// Packs a fresh property object instead of the record's, so the result stays the image of the
// created values even after a test has changed a property of the device.
std::array<uint32_t, QRN260F_IMAGE_WORDS> image_of_created_values() {
  tk_object_t* props = object_default_create();
  qrn260f_write_defaults(props, true);
  std::array<uint32_t, QRN260F_IMAGE_WORDS> regs{};
  qrn260f_regs_pack(props, regs.data());
  tk_object_unref(props);
  return regs;
}

// The values follow the order of QRN260F_DEFAULTS, so two snapshots compare index by index. A
// missing property reads as 0xDEADBEEF and so differs from one that is present and zero.
std::vector<uint32_t> props_snapshot(tk_object_t* props) {
  std::vector<uint32_t> v;
  for (size_t i = 0; i < QRN260F_DEFAULT_COUNT; i++)
    v.push_back(tk_object_get_prop_uint32(props, QRN260F_DEFAULTS[i].key, 0xDEADBEEF));
  return v;
}

// ------------------------------------------------------------ fixture

class Qrn260fWorkers : public tw_test::SimWorkers {
 protected:
  void SetUp() override {
    qrn260f_workers_register();
    // The family record outlives a single test: it is opened only when there is none yet, and
    // later tests get the same one. That is why the properties, the lead choice and the rendering
    // are set again below.
    if (family_record(FAMILY_QRN260F) == nullptr) family_record(FAMILY_QRN260F) = dev_open("QRN260F");
    dev = family_record(FAMILY_QRN260F);
    ASSERT_NE(dev, nullptr);
    ASSERT_EQ(dev->write_worker, qrn260f_write_entry);
    qrn260f_write_defaults(dev->props, true);
    dev->code_mode_choice = 0;
    qrn260f_rebuild(dev);  // the last render, with the created values
    start_sim("QRN260F");
  }

  serial_port_t** port_slot() override { return &dev->com_handle; }
  tk_mutex_t* lock() override { return dev->lock; }

  void close_port() override {
    // The handle and port_open change together, so the record does not claim an open port without
    // a handle. A second call finds the null handle and does nothing, as does a call after a SetUp
    // that stopped before dev was set.
    if (dev != nullptr && dev->com_handle != nullptr) {
      com_close(dev->com_handle);
      dev->com_handle = nullptr;
      dev->port_open = 0;
    }
  }

  void connect() {
    // Goes through the real connect worker, so the port is open and the module has answered before
    // a test sends anything. The success text is expected in the last step but one.
    std::vector<step_t> steps = run(qrn260f_connect_entry, family_desc(FAMILY_QRN260F)->thread_names[FAMILY_OP_CONNECT]);
    ASSERT_FALSE(steps.empty());
    ASSERT_EQ(steps[steps.size() - 2].text, "连接成功");
    // Drops the 13 bytes of the connect ("config" with its zero, then the read-all) from the
    // simulator's records. A test then counts from its own first request, and a full write is
    // exactly 34 * 11 = 374 bytes.
    sim->clear_received();
    sim->clear_requests();
  }

  // Bytes the module sent that the workers must not take for a reply.
  void leave_stale_input() { SimWorkers::leave_stale_input({0xAA, 0x03, 0x02, 0xFF, 0x80, 0xA6, 0x82, 0x55}); }

  std::vector<module_sim::Request> register_writes() {
    std::vector<module_sim::Request> out;
    // Copies the requests in order of arrival, so entry r is expected to be register r. Read-all
    // requests are left out.
    for (const auto& q : sim->requests())
      if (q.kind == module_sim::RequestKind::RegWrite) out.push_back(q);
    return out;
  }

  // Borrowed from family_record, which keeps it for the next test.
  dev_info_t* dev = nullptr;
};

// ------------------------------------------------------------ write

struct lead_case_t {
  // With 0 the frames and requests start with AA and the expected text is uart_text; with 1 they
  // start with AC and it is spi_text.
  uint8_t choice;
  // The first six bytes a read must send. The lead changes the last two as well: 35 46 after AA,
  // AF 0D after AC.
  const char* read_request;
};

class Qrn260fWriteLead : public Qrn260fWorkers, public testing::WithParamInterface<lead_case_t> {};

// Shows that a write sends the frames of the last render and does not pack the properties again,
// and that one choice decides the lead of both writes and reads.
TEST_P(Qrn260fWriteLead, SendsTheLastRenderedFramesWithTheChosenLead) {
  const lead_case_t c = GetParam();
  dev->code_mode_choice = c.choice;
  // Copied before the property changes, so it stays the text of the last render.
  const std::string text = c.choice == 0 ? qrn260f_state().uart_text : qrn260f_state().spi_text;
  // Changed after the last render: the write must not pack it.
  tk_object_set_prop_uint8(dev->props, "uart1_bps_qrn260f", 3);
  connect();
  // Already waiting when the write starts. Taken as the answer to register 0, these bytes would
  // shift each later acknowledgement by one.
  leave_stale_input();

  std::vector<step_t> steps = run(qrn260f_write_entry, family_desc(FAMILY_QRN260F)->thread_names[FAMILY_OP_WRITE]);

  const std::vector<std::string> expected = code_text_frames(text);
  const std::vector<module_sim::Request> writes = register_writes();
  ASSERT_EQ(writes.size(), 34u);
  ASSERT_EQ(expected.size(), 34u);
  for (size_t r = 0; r < 34; r++) {
    EXPECT_EQ(writes[r].reg, r);
    EXPECT_EQ(hex_compact(writes[r].bytes.data(), writes[r].bytes.size()), expected[r]) << "register " << r;
    EXPECT_EQ(writes[r].lead, qrn260f_lead(c.choice));
  }
  EXPECT_EQ(sim->received().size(), 34u * 11u);  // nothing but the frames
  // Comes from a fresh object, so the property set to 3 above is not in it. The comparison would
  // fail if the write had packed the changed value.
  const auto created = image_of_created_values();
  for (size_t r = 0; r < 34; r++) EXPECT_EQ(sim->reg(r), created[r]) << "register " << r;

  // One value at the start, then 35 + r for register r, from 35 for register 0 to 68 for register
  // 33, then 80 and 100: 37 values in all.
  std::vector<uint32_t> values = {20};
  for (uint32_t r = 0; r < 34; r++) values.push_back(35 + r);
  values.push_back(80);
  values.push_back(100);
  EXPECT_EQ(progress_values(steps), values);
  // Stops before the last four steps, which expect_success_tail looks at.
  for (size_t i = 0; i + 4 < steps.size(); i++) {
    EXPECT_EQ(steps[i].text, "写配置.....");
    EXPECT_EQ(steps[i].kind, PROGRESS_WRITE);
  }
  expect_success_tail(steps, 80, "写配置完成", PROGRESS_WRITE);

  // The read request follows the same choice.
  sim->clear_received();
  run(qrn260f_read_entry, family_desc(FAMILY_QRN260F)->thread_names[FAMILY_OP_READ]);
  std::vector<uint8_t> rx = sim->received();
  ASSERT_GE(rx.size(), 6u);
  EXPECT_EQ(hex_of(rx.data(), 6), c.read_request);
}

INSTANTIATE_TEST_SUITE_P(CodeModeChoice, Qrn260fWriteLead,
                         testing::Values(lead_case_t{0, "AA 02 05 FF 35 46"}, lead_case_t{1, "AC 02 05 FF AF 0D"}));

TEST_F(Qrn260fWorkers, WriteHoldsTheLockForTheWholeExchange) {
  // At 5 ms a reply the 34 acknowledgements take at least 170 ms, which leaves time to try the
  // lock while the write is still running.
  module_sim::Faults f;
  f.reply_delay_ms = 5;
  sim->set_faults(f);
  connect();
  tk_thread_t* t = start(qrn260f_write_entry, family_desc(FAMILY_QRN260F)->thread_names[FAMILY_OP_WRITE]);
  // connect() cleared the requests, so three of them mean that the write itself is under way.
  // Trying the lock earlier could find it free because the worker had not started.
  ASSERT_TRUE(sim->wait_requests(3, 5000));
  EXPECT_EQ(tk_mutex_try_lock(dev->lock), RET_BUSY);
  std::vector<step_t> steps = finish(t);
  expect_success_tail(steps, 80, "写配置完成", PROGRESS_WRITE);
}

struct refused_case_t {
  uint8_t choice;
  const char* sent;      // register 5's frame as the log entry lists it
  const char* ack_head;  // the module answers with the lead it was addressed by
};

class Qrn260fRefused : public Qrn260fWorkers, public testing::WithParamInterface<refused_case_t> {};

// A refused register ends the write: no later register is sent, the earlier ones keep their new
// values, and the log shows the frame sent and the answer to it.
TEST_P(Qrn260fRefused, StopsTheWriteAndLogsBothFrames) {
  const refused_case_t c = GetParam();
  dev->code_mode_choice = c.choice;
  sim->set_regs([] {
    std::array<uint32_t, module_sim::kRegCount> a;
    // A pattern that marks the registers the write did not reach. It has to be set before the
    // write, which overwrites registers 0 to 4.
    a.fill(0xA5A5A5A5);
    return a;
  }());
  module_sim::Faults f;
  f.bad_status_on = 6;  // the acknowledgement of register 5
  f.bad_status = 0x81;
  sim->set_faults(f);
  connect();

  std::vector<step_t> steps = run(qrn260f_write_entry, family_desc(FAMILY_QRN260F)->thread_names[FAMILY_OP_WRITE]);

  const std::vector<module_sim::Request> writes = register_writes();
  ASSERT_EQ(writes.size(), 6u);  // registers 0 to 5 sent, nothing after
  EXPECT_EQ(writes.back().reg, 5);
  const auto created = image_of_created_values();
  // Register 5 is left out of both loops: its frame was sent but refused, and the test does not
  // settle which value the simulator then holds.
  for (size_t r = 0; r < 5; r++) EXPECT_EQ(sim->reg(r), created[r]) << "register " << r;
  for (size_t r = 6; r < 34; r++) EXPECT_EQ(sim->reg(r), 0xA5A5A5A5u) << "register " << r;

  // The value for a register is posted before its answer is judged, so the list ends with 35 + 5 =
  // 40 although register 5 failed.
  EXPECT_EQ(progress_values(steps), (std::vector<uint32_t>{20, 35, 36, 37, 38, 39, 40}));
  const step_t& fail = expect_failure(steps, OP_WRITE, "应答帧校验失败");
  const std::vector<uint8_t> tx = sim->sent();
  // Six acknowledgements of seven bytes, 42 in all; the reply to the connect's read-all is no
  // longer counted. The last seven bytes are the refusal.
  ASSERT_EQ(tx.size(), 6u * 7u);
  const std::string ack = hex_of(tx.data() + tx.size() - 7, 7);
  // Five bytes in hexadecimal with four spaces between them are 14 characters. The two bytes after
  // them are taken from the simulator as they came, for the log comparison.
  EXPECT_EQ(ack.substr(0, 14), c.ack_head);
  expect_entry(fail.log, "\n QRN260F \nsend:  write product info\n [",
               std::string("]read: read check failed!\n send:") + c.sent + "\n read:" + ack + "\n\n");
}

INSTANTIATE_TEST_SUITE_P(CodeModeChoice, Qrn260fRefused,
                         testing::Values(refused_case_t{0, "AA 07 02 FF 05 0A 06 1A 00 64 74", "AA 03 02 FF 81"},
                                         refused_case_t{1, "AC 07 02 FF 05 0A 06 1A 00 7B D0", "AC 03 02 FF 81"}));

struct silence_case_t {
  const char* name;
  // Also the number of the register that fails, since registers count from 0: with 3 answered,
  // registers 0 to 2 succeed and register 3 gets no full reply.
  int answered;         // registers acknowledged in full
  int partial_bytes;    // bytes of the next acknowledgement that still arrive
  // Seven bytes, with zeros where nothing arrived: four bytes of a reply give "AA 03 02 FF 00 00
  // 00".
  const char* read;     // the reply buffer in the log entry
};

class Qrn260fSilence : public Qrn260fWorkers, public testing::WithParamInterface<silence_case_t> {};

// A silent acknowledgement ends on the read's total time-out, a partial one on
// the interval time-out; either way the buffer shows only what arrived.
TEST_P(Qrn260fSilence, FailsAtTheFirstRegisterWithoutItsOwnReply) {
  const silence_case_t c = GetParam();
  const int failing = c.answered;
  connect();
  // Requests are numbered from 1 after the connect, registers from 0, so register `failing` is
  // request failing + 1. With 7 answered, request 8 is cut to four bytes; with partial_bytes 0 the
  // reply is empty. The hook is set after connect(), whose own read-all needs its full reply.
  sim->set_reply_hook([failing, c](const module_sim::Request& q, std::vector<uint8_t>& reply) {
    if (q.number == failing + 1) reply.resize(c.partial_bytes);
    if (q.number > failing + 1) reply.clear();
  });
  patient.patient_for(c.answered);

  std::vector<step_t> steps = run(qrn260f_write_entry, family_desc(FAMILY_QRN260F)->thread_names[FAMILY_OP_WRITE]);

  const std::vector<module_sim::Request> writes = register_writes();
  // The failing register was sent, the one after it was not.
  ASSERT_EQ(writes.size(), size_t(failing + 1));
  const step_t& fail = expect_failure(steps, OP_WRITE, "应答帧校验失败");
  // The UART frames apply because SetUp set the choice to 0.
  const std::string frame = hex_of(qrn260f_state().uart_frames[failing], 11);
  expect_entry(fail.log, "\n QRN260F \nsend:  write product info\n [",
               "]read: read check failed!\n send:" + frame + "\n read:" + c.read + "\n\n");
  // Gives 38 with 3 registers answered, 35 with none and 42 with 7.
  EXPECT_EQ(progress_values(steps).back(), 35u + failing);
}

INSTANTIATE_TEST_SUITE_P(
    Acknowledgements, Qrn260fSilence,
    testing::Values(silence_case_t{"silent_after_3", 3, 0, "00 00 00 00 00 00 00"},
                    silence_case_t{"silent_after_0", 0, 0, "00 00 00 00 00 00 00"},
                    silence_case_t{"partial_after_7", 7, 4, "AA 03 02 FF 00 00 00"}),
    [](const testing::TestParamInfo<silence_case_t>& i) { return std::string(i.param.name); });

TEST_F(Qrn260fWorkers, HangUpMidWriteFailsAtOnceAndANewConnectWorks) {
  connect();
  module_sim::Faults f;
  // Comes to 40 bytes. The 13 bytes of the connect are part of the sum although the fault is set
  // after it, so this count is not the one that clear_received() empties.
  f.hang_up_after_rx = 7 + 6 + 2 * 11 + 5;  // "config", the read-all, registers 0 and 1, part of register 2
  sim->set_faults(f);

  std::vector<step_t> steps = run(qrn260f_write_entry, family_desc(FAMILY_QRN260F)->thread_names[FAMILY_OP_WRITE], 3000);
  const step_t& fail = expect_failure(steps, OP_WRITE, "读取写命令应答失败");
  expect_entry(fail.log, "\n QRN260F \nsend:  write product info\n [", "]read: read failed!\n\n");
  // 35 + 2: the write had reached register 2, of which the module took five of the eleven bytes.
  EXPECT_EQ(progress_values(steps).back(), 37u);

  // The module is plugged in again; the old port goes as the mode switch closes it.
  sim->set_faults(module_sim::Faults{});
  // The fault is cleared first, so that the reopened module stays on the line for the second
  // write.
  ASSERT_TRUE(sim->reopen());
  close_port();
  // The path is asked for again after the reopen, and has to be set before connect(), which opens
  // the port.
  tw_test::worker_port_set(sim->slave_path().c_str());
  connect();
  steps = run(qrn260f_write_entry, family_desc(FAMILY_QRN260F)->thread_names[FAMILY_OP_WRITE]);
  expect_success_tail(steps, 80, "写配置完成", PROGRESS_WRITE);
  // Counts the second write alone, since connect() cleared the requests of the broken one.
  EXPECT_EQ(register_writes().size(), 34u);
}

// ------------------------------------------------------------ late and extra bytes

// The module holds the read's reply until the read has failed on its wait;
// when the user writes next, that reply is still queued and must not be
// taken for the first acknowledgement.
TEST_F(Qrn260fWorkers, AReplyAfterTheWaitFailsTheReadAndTheNextWriteSucceeds) {
  // Has to come before the hook below, which would hold back the reply to the connect's read-all
  // too.
  connect();
  std::promise<void> read_failed;
  // A shared_future can be copied, which the hook needs because a std::function copies what its
  // lambda captures. The ten-second limit in the hook lets the simulator go on if the test stops
  // before it sets the promise.
  std::shared_future<void> release = read_failed.get_future().share();
  sim->set_reply_hook([release](const module_sim::Request&, std::vector<uint8_t>&) {
    (void)release.wait_for(std::chrono::seconds(10));
  });
  patient.patient_for(0);
  std::vector<step_t> steps = run(qrn260f_read_entry, family_desc(FAMILY_QRN260F)->thread_names[FAMILY_OP_READ]);
  expect_failure(steps, OP_READ, "等待读操作完成失败");
  read_failed.set_value();

  // Sent by the module does not yet mean queued at the port, so the test waits for both. Otherwise
  // the write could start before the old reply is there, and the case would not be tested.
  ASSERT_TRUE(sim->wait_sent(QRN260F_READ_REPLY_SIZE, 3000)) << "the late reply never came";
  serial_port_t* port = dev->com_handle;
  ASSERT_TRUE(tw_test::wait_until(
      [port] {
        uint32_t queued = 0;
        // True once the whole late reply, 146 bytes, is waiting in the input queue.
        return port->clear_errors(&queued, nullptr) == 0 && queued >= QRN260F_READ_REPLY_SIZE;
      },
      2000));
  sim->set_reply_hook(nullptr);
  sim->clear_requests();
  // Replies are expected again from here on, so the short patience set for the failed read has to
  // end.
  patient.all_patient();

  steps = run(qrn260f_write_entry, family_desc(FAMILY_QRN260F)->thread_names[FAMILY_OP_WRITE]);
  expect_success_tail(steps, 80, "写配置完成", PROGRESS_WRITE);
  EXPECT_EQ(register_writes().size(), 34u);
}

// Bytes after every acknowledgement: each one is discarded before the next
// request, so every register is written.
TEST_F(Qrn260fWorkers, JunkAfterEachAcknowledgementStillWritesEveryRegister) {
  connect();
  module_sim::Faults f;
  // An acknowledgement is seven bytes long, so these five stay behind after each one. If they were
  // kept, the next answer would be read from its wrong end: five old bytes and two new ones.
  f.junk_after = {0xAA, 0x03, 0x02, 0xFF, 0x80};  // even the start of an acknowledgement
  sim->set_faults(f);

  std::vector<step_t> steps = run(qrn260f_write_entry, family_desc(FAMILY_QRN260F)->thread_names[FAMILY_OP_WRITE]);

  expect_success_tail(steps, 80, "写配置完成", PROGRESS_WRITE);
  const std::vector<module_sim::Request> writes = register_writes();
  ASSERT_EQ(writes.size(), 34u);
  for (uint8_t r = 0; r < 34; r++) EXPECT_EQ(writes[r].reg, r);
  for (uint8_t r = 0; r < 34; r++) EXPECT_EQ(sim->reg(r), qrn260f_state().qrn260f_regs[r]) << "register " << int(r);
}

// ------------------------------------------------------------ read

TEST_F(Qrn260fWorkers, ReadFillsTheImagePropertiesAndFramesFromTheModule) {
  const std::array<uint32_t, module_sim::kRegCount> module = [] {
    std::array<uint32_t, module_sim::kRegCount> a{};
    a[0] = 0;
    a[1] = 4;  // channel 0, SPI
    a[2] = 3;
    a[3] = 24;
    a[4] = 0x1F05;
    a[5] = 0x00330503;
    a[6] = 0x00120402;
    // Each value carries its register number twice, so a word stored in the wrong place shows:
    // register 7 holds 0x0700123B and register 33 holds 0x21001255.
    for (size_t r = 7; r < a.size(); r++) a[r] = 0x01000000u * uint32_t(r) + 0x1234u + uint32_t(r);
    return a;
  }();
  sim->set_regs(module);
  sim->set_version(0x0C170201);
  connect();
  leave_stale_input();

  tk_thread_t* t = start(qrn260f_read_entry, family_desc(FAMILY_QRN260F)->thread_names[FAMILY_OP_READ]);
  // The worker has ended before the code view exists, so the one call counted below can come only
  // from a step run afterwards in finish().
  ASSERT_TRUE(tw_test::wait_until([t] { return !tk_thread_is_running(t); }, 5000));
  fake_code_view view;  // the home page's code view, touched only by the queued step
  std::vector<step_t> steps = finish(t);

  const std::vector<uint8_t> reply = sim->sent();
  // Four header bytes, 34 registers of four bytes, four version bytes and a two-byte CRC: 4 + 136
  // + 4 + 2 = 146. The version therefore starts at byte 140.
  ASSERT_EQ(reply.size(), 146u);
  // Low byte first: 01 02 17 0C gives 0x0C170201. The cast keeps the shift by 24 unsigned, since a
  // byte is otherwise promoted to int.
  const uint32_t version_bytes = reply[140] | reply[141] << 8 | reply[142] << 16 | uint32_t(reply[143]) << 24;
  EXPECT_EQ(version_bytes, 0x0C170201u);
  EXPECT_EQ(tk_object_get_prop_uint32(dev->props, "version", 0), version_bytes);

  uint32_t image[QRN260F_IMAGE_WORDS];
  std::copy(module.begin(), module.end(), image);
  image[QRN260F_VERSION_WORD] = 0x0C170201;
  tk_object_t* expected = object_default_create();
  // Unpacks the known image into a separate object, which then says what each property of the
  // record should read.
  qrn260f_regs_unpack(image, expected);
  EXPECT_EQ(props_snapshot(dev->props), props_snapshot(expected));
  tk_object_unref(expected);

  for (size_t w = 0; w < QRN260F_IMAGE_WORDS; w++) EXPECT_EQ(qrn260f_state().qrn260f_regs[w], image[w]) << "word " << w;
  // Frames are built afresh from the module's values, which shows that the read also renders again
  // and does not leave the frames of the created values.
  for (uint8_t r = 0; r < 34; r++) {
    uint8_t frame[11];
    qrn260f_frame_write(QRN260F_LEAD_UART, r, image[r], frame);
    EXPECT_EQ(hex_of(qrn260f_state().uart_frames[r], 11), hex_of(frame, 11)) << "register " << int(r);
  }
  EXPECT_EQ(view.set_calls, 1);
  EXPECT_EQ(view.text, qrn260f_state().uart_text);

  EXPECT_EQ(progress_values(steps), (std::vector<uint32_t>{30, 50, 80, 100}));
  EXPECT_EQ(steps[0].text, "读配置.....");
  EXPECT_EQ(steps[1].text, "读配置.....");
  EXPECT_EQ(steps[0].kind, PROGRESS_READ);
  expect_success_tail(steps, 80, "读配置完成", PROGRESS_READ);
}

struct read_fail_case_t {
  const char* name;
  bool bad_crc;
  bool bad_header;
  bool silent;
  // The text of the failure step; a wrong CRC and a wrong header share it and differ only in the
  // log entry.
  const char* step;
  const char* before_time;
  const char* after_time;
};

class Qrn260fReadFailure : public Qrn260fWorkers, public testing::WithParamInterface<read_fail_case_t> {};

TEST_P(Qrn260fReadFailure, ReportsAndLeavesTheRecordAsItWas) {
  const read_fail_case_t c = GetParam();
  std::array<uint32_t, module_sim::kRegCount> module;
  module.fill(0x00000101);
  sim->set_regs(module);
  sim->set_version(0x0C170201);
  connect();
  module_sim::Faults f;
  // Set after the connect, so the first reply it counts is the one to the read under test.
  if (c.bad_crc) f.bad_check_on = 1;
  f.silent = c.silent;
  sim->set_faults(f);
  if (c.silent) patient.patient_for(0);
  if (c.bad_header) {
    sim->set_reply_hook([](const module_sim::Request&, std::vector<uint8_t>& reply) {
      reply[0] = 0x55;
      reply[1] = 0x8D;
      // The CRC is computed again over the first 144 bytes and stored low byte first. The reply
      // then passes the CRC check, and the header alone makes it fail; bytes 2 and 3 stay as they
      // were, hence 558d05ff in the log.
      const uint16_t crc = crc16_x25(reply.data(), 144);
      reply[144] = uint8_t(crc);
      reply[145] = uint8_t(crc >> 8);
    });
  }
  // Taken after the connect, so the comparison covers the failed read alone.
  const std::vector<uint32_t> props_before = props_snapshot(dev->props);
  const std::vector<uint32_t> image_before(qrn260f_state().qrn260f_regs, qrn260f_state().qrn260f_regs + QRN260F_IMAGE_WORDS);
  const std::string text_before = qrn260f_state().uart_text;

  std::vector<step_t> steps = run(qrn260f_read_entry, family_desc(FAMILY_QRN260F)->thread_names[FAMILY_OP_READ]);

  // No 80 and no 100: the read stops before the step that would take over the values.
  EXPECT_EQ(progress_values(steps), (std::vector<uint32_t>{30, 50}));
  const step_t& fail = expect_failure(steps, OP_READ, c.step);
  expect_entry(fail.log, c.before_time, c.after_time);
  EXPECT_EQ(props_snapshot(dev->props), props_before);
  EXPECT_EQ(std::vector<uint32_t>(qrn260f_state().qrn260f_regs, qrn260f_state().qrn260f_regs + QRN260F_IMAGE_WORDS), image_before);
  EXPECT_EQ(qrn260f_state().uart_text, text_before);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, Qrn260fReadFailure,
    testing::Values(
        read_fail_case_t{"wrong_crc", true, false, false, "应答帧校验失败",
                         "\n QRN260F \nsend:  read product info\n [", "]read: read check failed!\n\n"},
        read_fail_case_t{"wrong_header", false, true, false, "应答帧校验失败",
                         "\n QRN260F \nsend:  read product info\n [", "]read: read check failed!:558d05ff\n\n"},
        // 146 bytes need longer than the outer wait: the wait decides.
        read_fail_case_t{"silent", false, false, true, "等待读操作完成失败",
                         "\n QRN260F \nsend:  read product info\n [", "]read: wait read failed!\n\n"}),
    [](const testing::TestParamInfo<read_fail_case_t>& i) { return std::string(i.param.name); });

// ------------------------------------------------------------ connect

TEST_F(Qrn260fWorkers, ConnectSendsConfigPausesThenChecksTheModuleAnswers) {
  timing = com_timing_base();  // the pauses themselves are under test
  fs_remove_file(os_fs(), "../log");  // an empty folder; the connect makes it again
  dev->code_mode_choice = 1;          // the read-all goes to the interface the frames use
  const uint64_t t0 = time_now_ms();

  std::vector<step_t> steps = run(qrn260f_connect_entry, family_desc(FAMILY_QRN260F)->thread_names[FAMILY_OP_CONNECT]);

  // Holds only with the base timing set above.
  EXPECT_GE(time_now_ms() - t0, 1000u);
  EXPECT_TRUE(fs_dir_exist(os_fs(), "../log"));
  const std::vector<uint8_t> rx = sim->received();
  // "config" with its terminating zero, then the read-all with the lead AC.
  EXPECT_EQ(hex_of(rx.data(), rx.size()), "63 6F 6E 66 69 67 00 AC 02 05 FF AF 0D");
  EXPECT_NE(dev->com_handle, nullptr);
  EXPECT_EQ(dev->port_open, 1);
  // As before the check: it adds no step of its own.
  EXPECT_EQ(progress_values(steps),
            (std::vector<uint32_t>{20, 20, 21, 22, 23, 24, 20, 21, 22, 23, 24, 90, 100}));
  // Step 0 is the first 20, steps 1 to 5 are the first run from 20 to 24, and steps 6 to 10 are
  // the second run, the one that carries this text.
  for (size_t i = 6; i < 11; i++) {
    EXPECT_EQ(steps[i].text, "转换为配置模式.....");
    EXPECT_EQ(steps[i].kind, PROGRESS_WRITE);
  }
  expect_success_tail(steps, 90, "连接成功", PROGRESS_CONNECT);
}

// Nothing (or nothing sound) answers the read-all: a failed connect that says
// no module answered, never "连接成功".
struct no_module_case_t {
  const char* name;
  bool silent;
  bool bad_crc;
  bool junk_header;
  const char* after_time;
};

class Qrn260fConnectNoModule : public Qrn260fWorkers, public testing::WithParamInterface<no_module_case_t> {};

TEST_P(Qrn260fConnectNoModule, FailsTheConnectAndSaysNoModuleAnswered) {
  const no_module_case_t c = GetParam();
  // Set before the worker runs, unlike in the read tests, because here the connect's own read-all
  // is the request that has to fail.
  module_sim::Faults f;
  f.silent = c.silent;
  if (c.bad_crc) f.bad_check_on = 1;
  sim->set_faults(f);
  if (c.silent) patient.patient_for(0);
  if (c.junk_header) {
    sim->set_reply_hook([](const module_sim::Request&, std::vector<uint8_t>& reply) {
      reply[2] = 0x06;  // not a read-all reply, though its CRC matches
      // With a matching CRC the reply is refused for its header alone, though the log entry is the
      // same as for a wrong CRC.
      const uint16_t crc = crc16_x25(reply.data(), 144);
      reply[144] = uint8_t(crc);
      reply[145] = uint8_t(crc >> 8);
    });
  }

  std::vector<step_t> steps = run(qrn260f_connect_entry, family_desc(FAMILY_QRN260F)->thread_names[FAMILY_OP_CONNECT]);

  const step_t& fail = expect_failure(steps, OP_CONNECT, "设备无应答，请检查串口与设备");
  expect_entry(fail.log, "\n QRN260F \nsend:  connect read all\n [", c.after_time);
  // A failed connect must not queue this step.
  EXPECT_EQ(find_step(steps, "buttons"), nullptr);
  for (const step_t& s : steps) EXPECT_NE(s.text, "连接成功");
  // The request went out in full in every case, so the failure comes from the answer. The lead is
  // AA because SetUp set the choice to 0.
  const std::vector<uint8_t> rx = sim->received();
  EXPECT_EQ(hex_of(rx.data(), rx.size()), "63 6F 6E 66 69 67 00 AA 02 05 FF 35 46");
}

INSTANTIATE_TEST_SUITE_P(
    Replies, Qrn260fConnectNoModule,
    testing::Values(no_module_case_t{"silent", true, false, false, "]connect: no module answered!\n\n"},
                    no_module_case_t{"bad_crc", false, true, false, "]connect: read check failed!\n\n"},
                    no_module_case_t{"other_reply", false, false, true, "]connect: read check failed!\n\n"}),
    [](const testing::TestParamInfo<no_module_case_t>& i) { return std::string(i.param.name); });

}  // namespace
