// The QRN120E workers against the in-process module simulator: the bytes
// the module received, the steps queued for the GUI thread, the log entries,
// the information file and the record afterwards. The table of silences and
// hang-ups runs the QRN151E workers too: both families share the runs.
#include <array>
#include <string>
#include <vector>

#include "block_workers_fixture.h"
#include "fake_code_view.h"

namespace {

using namespace block_test;
using module_sim::RequestKind;

// Builds the expected request with the same framing function the worker uses. It is nine bytes
// long, which together with the five-byte information request makes the 14 bytes the fault table
// below counts for a connect.
std::string verify_frame_hex() {
  uint8_t frame[QRN120E_VERIFY_FRAME_SIZE];
  qrn120e_frame_verify(frame);
  return hex_of(frame, sizeof(frame));
}

// Takes a snapshot of the properties behind the default keys, for comparison before and after a
// run. A key that has vanished reads as 0xDEADBEEF, so it can't be mistaken for a stored 0.
std::vector<uint32_t> u32_props(tk_object_t* props) {
  std::vector<uint32_t> v;
  for (size_t i = 0; i < QRN120E_DEFAULT_COUNT; i++)
    v.push_back(tk_object_get_prop_uint32(props, QRN120E_DEFAULTS[i].key, 0xDEADBEEF));
  return v;
}

// Adds nothing to BlockWorkers: these tests run with the family the fixture starts with, while
// BlockFaults further down replaces fc for each row.
class Qrn120eWorkers : public BlockWorkers {};

// ------------------------------------------------------------ connect

TEST_F(Qrn120eWorkers, ConnectVerifiesReadsTheInformationAndWritesItsLine) {
  std::vector<step_t> steps = run_connect();

  const std::vector<uint8_t> rx = sim->received();
  // Both requests in one string prove the order and that nothing else was sent. The last byte is
  // the XOR of those before it: F7^F8^04^00 = 0B.
  EXPECT_EQ(hex_of(rx.data(), rx.size()), verify_frame_hex() + " F7 F8 04 00 0B");
  // The header line comes first, then the line built from the information reply: its last three
  // data bytes, then its first two.
  EXPECT_EQ(p_v_info(), "QRN120E:\nQRN120E, 18-03-0A, 01-05\r\n");
  // Values and texts pair up by position. 40 stands twice because sending the verification and
  // receiving its answer report the same value.
  EXPECT_EQ(progress_values(steps), (std::vector<uint32_t>{20, 40, 40, 50, 60, 70, 80, 90, 100}));
  EXPECT_EQ(progress_texts(steps),
            (std::vector<std::string>{"串口参数配置.....", "发送验证命令.....", "接收验证应答.....",
                                      "验证产品标识.....", "发送读取命令.....", "接收读取应答.....",
                                      "读取固件信息.....", "按键初始化.....", "连接成功"}));
  for (const step_t& s : steps) {
    if (s.what == "progress") {
      EXPECT_EQ(s.kind, PROGRESS_CONNECT) << s.text;
    }
  }
  // 90 is the value of the last progress step before the closing 100.
  expect_success_tail(steps, 90, "连接成功", PROGRESS_CONNECT);
  // A successful connect leaves the port open in the record, where the later write and read
  // workers find it.
  EXPECT_NE(family_record(FAMILY_QRN120E)->com_handle, nullptr);
  EXPECT_EQ(family_record(FAMILY_QRN120E)->port_open, 1);
}

struct reply_case_t {
  const char* name;
  // Selects which request gets the replaced reply; the information rows reach their case only
  // because the verification is still answered normally.
  RequestKind kind;
  const char* reply;
  const char* step;          // nullptr: the connect succeeds
  const char* before_time;   // the failure's log entry around its time
  const char* after_time;
  const char* info_file;     // the information file afterwards
};

// Joins the worker fixture with the row type, so each row gets a fresh fixture and its own
// connect.
class Qrn120eConnectReply : public Qrn120eWorkers, public testing::WithParamInterface<reply_case_t> {};

// One connect per row with one reply replaced. The log wording tells which test refused the reply:
// "calculate failed!" for the check byte, "ack failed!" for the header.
TEST_P(Qrn120eConnectReply, DecidesByCheckByteThenHeader) {
  const reply_case_t c = GetParam();
  reply_with(c.kind, c.reply);

  std::vector<step_t> steps = run_connect();

  // Compared before the branch, as it holds for success and failure alike: the information file
  // keeps its header line and gets no product line.
  EXPECT_EQ(p_v_info(), c.info_file);
  if (c.step == nullptr) {
    expect_success_tail(steps, 90, "连接成功", PROGRESS_CONNECT);
    return;
  }
  // Operation 1: the failure step closes the port and gives the connect back.
  const step_t fail = expect_failure(steps, OP_CONNECT, c.step);
  // The entry is compared in two halves because the time between them differs from run to run.
  expect_entry(fail.log, c.before_time, c.after_time);
}

// The check byte is the XOR of the bytes before it. F7 F8 02 14 gives 19, so the refused reply
// passes the check and fails on its header; F7 F8 02 13 gives 1E, so 1F fails at once. The
// verification is read as six bytes: a missing sixth is logged as 00, and a 55 there spoils an
// otherwise right check. The first row has a right check byte, 18, but 06 in place of 05 in its
// header: the connect succeeds without a product line.
INSTANTIATE_TEST_SUITE_P(
    Replies, Qrn120eConnectReply,
    testing::Values(
        reply_case_t{"info_of_another_header", RequestKind::ProductInfo, "F7 F8 04 06 01 05 18 03 0A 18", nullptr, "",
                     "", "QRN120E:\n"},
        reply_case_t{"verification_refused", RequestKind::Verify, "F7 F8 02 14 19", "验证产品标识失败",
                     "\nsend: check product flage (ack failed!)\n [", "]read:f7 f8 02 14 19\n\n", "QRN120E:\n"},
        reply_case_t{"verification_wrong_check", RequestKind::Verify, "F7 F8 02 13 1F", "验证产品标识失败",
                     "\nsend: check product flage (calculate failed!)\n [", "]read: f7 f8 02 13 1f 00\n",
                     "QRN120E:\n"},
        reply_case_t{"verification_sixth_byte", RequestKind::Verify, "F7 F8 02 13 1E 55", "验证产品标识失败",
                     "\nsend: check product flage (calculate failed!)\n [", "]read: f7 f8 02 13 1e 55\n",
                     "QRN120E:\n"},
        reply_case_t{"info_wrong_check", RequestKind::ProductInfo, "F7 F8 04 05 01 05 18 03 0A 1C", "验证固件标识失败",
                     "\nsend: read product info (calculate failed!)\n [", "]read: f7 f8 04 05 01 05\n", "QRN120E:\n"}),
    [](const testing::TestParamInfo<reply_case_t>& i) { return std::string(i.param.name); });

// An empty name and a device that can't be opened end in different messages for the user but in
// the same log entry.
TEST_F(Qrn120eWorkers, ConnectFailuresOfThePortNameAndTheOpenCarryTheModel) {
  struct {
    const char* port;
    const char* step;
  } cases[] = {{"", "串口号有误"}, {"/nonexistent/tty-for-tests", "串口打开失败"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    // Without this the second case would find the header line left by the first, and the
    // comparison at the end would prove nothing about its own run.
    empty_p_v_info();
    tw_test::worker_port_set(c.port);
    std::vector<step_t> steps = run_connect();
    const step_t fail = expect_failure(steps, OP_CONNECT, c.step);
    expect_entry(fail.log, "\n QRN120E \n[", "]open: open serial failed!\n\n");
    // The header goes in before the port is tried.
    EXPECT_EQ(p_v_info(), "QRN120E:\n");
  }
}

// ------------------------------------------------------------ write

TEST_F(Qrn120eWorkers, WritePacksAndSendsTheBlockInOneFrame) {
  // The write needs the port a connect has opened. The connect's own 14 bytes don't show up in
  // received() below, which is compared with the write frame alone.
  connect();
  // Changed after the last render: the write packs it.
  tk_object_set_prop_uint8(family_record(FAMILY_QRN120E)->props, "can_bps_qrn120e", 3);
  // Four different bytes, so that a wrong byte order in the block would show.
  tk_object_set_prop_uint32(family_record(FAMILY_QRN120E)->props, "can_send_shield_qrn120e", 0x12345678);
  qrn120e_state().qrn120e_block[5] = 0x0A;  // a kept byte goes back as the last read left it

  std::vector<step_t> steps = run_write();

  uint8_t expected_block[QRN120E_BLOCK_SIZE] = {};
  // Packing leaves this offset alone, so the expected block needs the kept value by hand, just as
  // the state got it above.
  expected_block[5] = 0x0A;
  qrn120e_block_pack(family_record(FAMILY_QRN120E)->props, expected_block);
  uint8_t frame[QRN120E_WRITE_FRAME_SIZE];
  qrn120e_frame_write_config(expected_block, frame);
  const std::vector<uint8_t> rx = sim->received();
  // One frame and nothing more: four header bytes, the 60 block bytes and the check byte, 65 in
  // all.
  EXPECT_EQ(hex_of(rx.data(), rx.size()), hex_of(frame, sizeof(frame)));
  const auto block = sim->block();
  EXPECT_EQ(hex_of(block.data(), block.size()), hex_of(expected_block, sizeof(expected_block)));
  // The expected block comes from the pack function too, so these two checks against fixed offsets
  // catch a key packed into the wrong place: the rate at 4, the word at 10 to 13, highest byte
  // first.
  EXPECT_EQ(block[4], 3);
  EXPECT_EQ(hex_of(block.data() + 10, 4), "12 34 56 78");

  EXPECT_EQ(progress_values(steps), (std::vector<uint32_t>{30, 50, 60, 70, 80, 100}));
  EXPECT_EQ(progress_texts(steps), (std::vector<std::string>{"写配置.....", "写配置.....", "检测配置.....",
                                                             "检测配置.....", "按键初始化.....", "写配置完成"}));
  expect_success_tail(steps, 80, "写配置完成", PROGRESS_WRITE);
}

// The progress list belongs to the row because it shows how far the write got: a wrong check byte
// stops it at 60, a wrong header only after 70.
struct ack_case_t {
  const char* name;
  const char* reply;
  std::vector<uint32_t> progress;
  const char* before_time;
  const char* after_time;
};

class Qrn120eWriteAck : public Qrn120eWorkers, public testing::WithParamInterface<ack_case_t> {};

TEST_P(Qrn120eWriteAck, RefusedAcknowledgementEndsTheWrite) {
  const ack_case_t c = GetParam();
  connect();
  // Set after connect(), so the connect itself runs against the simulator's normal replies.
  reply_with(RequestKind::WriteConfig, c.reply);

  std::vector<step_t> steps = run_write();

  EXPECT_EQ(progress_values(steps), c.progress);
  const step_t fail = expect_failure(steps, OP_WRITE, "检测配置失败");
  expect_entry(fail.log, c.before_time, c.after_time);
  // A refused write must not announce its completion anywhere among its steps, not just at the
  // end.
  for (const step_t& s : steps) EXPECT_NE(s.text, "写配置完成");
}

// The first two rows carry right check bytes, F7^F8^03^13 = 1F and F7^F8^01^14 = 1A, and so get as
// far as the header test. The third would need 1D instead of 1C. Its entry shows six bytes, the
// last one 00, while the header failures log five.
INSTANTIATE_TEST_SUITE_P(
    Acknowledgements, Qrn120eWriteAck,
    testing::Values(ack_case_t{"header_of_another_command", "F7 F8 03 13 1F", {30, 50, 60, 70},
                               "\nsend: write product info (ack failed!)\n [", "]read:f7 f8 03 13 1f\n\n"},
                    ack_case_t{"refused_status", "F7 F8 01 14 1A", {30, 50, 60, 70},
                               "\nsend: write product info (ack failed!)\n [", "]read:f7 f8 01 14 1a\n\n"},
                    ack_case_t{"wrong_check", "F7 F8 01 13 1C", {30, 50, 60},
                               "\nsend: write product info(calculate failed!)\n [", "]read: f7 f8 01 13 1c 00\n"}),
    [](const testing::TestParamInfo<ack_case_t>& i) { return std::string(i.param.name); });

// ------------------------------------------------------------ read

TEST_F(Qrn120eWorkers, ReadTakesTheModuleBlockIntoThePropertiesAndTheCodeView) {
  std::array<uint8_t, module_sim::kBlockSize> module{};
  // Starts from what the properties pack to, so the module differs from them just in the bytes set
  // below.
  qrn120e_block_pack(family_record(FAMILY_QRN120E)->props, module.data());
  module[4] = 0x03;                                          // 20k
  module[5] = 0x0A, module[6] = 0x0B, module[7] = 0x0C;      // kept bytes
  module[1] = 0x07;                                          // a fixed byte, packed again by the render
  module[14] = 0xAB, module[15] = 0xCD, module[17] = 0x01;  // filter identifier 0
  // The simulator has to hold the block before the read asks for it; the connect in between
  // doesn't change it.
  sim->set_block(module);
  connect();
  // Left in the input, these five bytes would be taken for the start of the 65-byte reply and
  // shift everything behind them.
  leave_stale_input({0xF7, 0xF8, 0x01, 0x13, 0x1D});  // a late acknowledgement: drained first

  fake_code_view view;
  // Mode 0 selects the plain hexadecimal form, which the comparison with hex_of() below relies on.
  view.values["code_mode_qrn120e"] = 0;
  std::vector<step_t> steps = run_read();

  const std::vector<uint8_t> rx = sim->received();
  EXPECT_EQ(hex_of(rx.data(), rx.size()), "F7 F8 03 00 0C");
  EXPECT_EQ(tk_object_get_prop_uint8(family_record(FAMILY_QRN120E)->props, "can_bps_qrn120e", 0), 3);
  EXPECT_EQ(tk_object_get_prop_uint32(family_record(FAMILY_QRN120E)->props, "can_send_check0_qrn120e", 0), 0xABCD0001u);
  EXPECT_EQ(hex_of(qrn120e_state().qrn120e_block + 5, 3), "0A 0B 0C");
  // The module said 07. The render packs the properties over the block, which restores the fixed 8
  // while the kept bytes 5 to 7 survive.
  EXPECT_EQ(qrn120e_state().qrn120e_block[1], 8);

  uint8_t frame[QRN120E_WRITE_FRAME_SIZE];
  qrn120e_frame_write_config(qrn120e_state().qrn120e_block, frame);
  // The view is set once per read, with the complete write frame rather than the reply as it
  // arrived.
  EXPECT_EQ(view.set_calls, 1);
  EXPECT_EQ(view.text, hex_of(frame, sizeof(frame)));

  EXPECT_EQ(progress_values(steps), (std::vector<uint32_t>{20, 50, 60, 80, 100}));
  EXPECT_EQ(steps[0].text, "读配置.....");
  EXPECT_EQ(steps[2].text, "检测配置.....");
  expect_success_tail(steps, 80, "读配置完成", PROGRESS_READ);
}

// A refused reply must leave properties, block and code view untouched. Both cases run on one
// connection, so this also shows that a failed read doesn't stop the next one.
TEST_F(Qrn120eWorkers, RefusedConfigurationReplyChangesNothing) {
  struct {
    const char* name;
    bool wrong_header;  // else a wrong check byte
    const char* step;
  } cases[] = {{"header_3D", true, "校验配置失败"}, {"wrong_check", false, "检测配置失败"}};
  std::array<uint8_t, module_sim::kBlockSize> module{};
  // A filler unlike the usual contents, so that a block taken over by mistake would change the
  // state. The first five bytes get ordinary values, which the logged text is checked against
  // below.
  module.fill(0x5A);
  module[0] = 0x01, module[1] = 0x08, module[2] = 0x01, module[3] = 0x00, module[4] = 0x08;
  sim->set_block(module);
  connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> reply = refused_config_reply(module.data(), c.wrong_header);
    reply_with(RequestKind::ReadConfig, reply);
    // Taken anew for each case, directly before the read, so a change is charged to the run that
    // made it.
    const std::vector<uint32_t> props_before = u32_props(family_record(FAMILY_QRN120E)->props);
    const std::string block_before = hex_of(qrn120e_state().qrn120e_block, QRN120E_BLOCK_SIZE);
    fake_code_view view;

    std::vector<step_t> steps = run_read();

    EXPECT_EQ(progress_values(steps), (std::vector<uint32_t>{20, 50, 60}));
    const step_t fail = expect_failure(steps, OP_READ, c.step);
    if (c.wrong_header) {
      // The header failure logs a fixed text without time or bytes, so it can be compared whole.
      EXPECT_EQ(fail.log, "\nsend: read product config info(calculate failed!)\n");
    } else {
      // All 65 bytes in lower case, in groups of 5 and 10 behind five blanks each.
      std::string bytes;
      for (size_t i = 0; i < reply.size(); i++) {
        char item[4];
        snprintf(item, sizeof(item), "%02x", reply[i]);
        // Indexes 0, 5, 15, 25, 35, 45 and 55 open a group: five bytes, then six groups of ten, 65
        // together.
        bytes += (i == 0 || (i >= 5 && (i - 5) % 10 == 0)) ? "     " : " ";
        bytes += item;
      }
      expect_entry(fail.log, "\nsend: read product config info(calculate failed!)\n [", "]read:" + bytes);
      // Checks the expected text built above against a literal: five blanks and five bytes take 19
      // characters, five more blanks and four bytes the other 16.
      EXPECT_EQ(bytes.substr(0, 35), "     f7 f8 03 3c 01     08 01 00 08");
    }
    EXPECT_EQ(u32_props(family_record(FAMILY_QRN120E)->props), props_before);
    EXPECT_EQ(hex_of(qrn120e_state().qrn120e_block, QRN120E_BLOCK_SIZE), block_before);
    EXPECT_EQ(view.set_calls, 0);
  }
}

// ------------------------------------------------------------ silence and hang-up, both families

struct fault_case_t {
  const char* name;
  // Points to the family's description, which the fixture's constructor copies.
  const family_case_t* family;
  int operation;            // OP_*
  module_sim::Faults faults;
  int answered;             // reads of the operation that get their reply before the fault
  const char* step;
  const char* before_time;  // with the family's event-free texts
  const char* after_time;
};

module_sim::Faults silent() {
  module_sim::Faults f;
  f.silent = true;
  return f;
}
// The first n requests are answered and the ones after them are not. With 1 the verification
// passes and the information request meets silence.
module_sim::Faults answer_first(int n) {
  module_sim::Faults f;
  f.answer_first = n;
  return f;
}
// Counts the bytes the simulator has received. The test below treats a value under zero as no
// hang-up and leaves it alone.
module_sim::Faults hang_up_after(long rx) {
  module_sim::Faults f;
  f.hang_up_after_rx = rx;
  return f;
}

class BlockFaults : public BlockWorkers, public testing::WithParamInterface<fault_case_t> {
 public:
  // Chooses the family in the constructor because that runs before SetUp(), which therefore
  // already sees the row's family.
  BlockFaults() { fc = *GetParam().family; }
};

// Every step ends in its own message within the channel's bounds, and the
// lock is free again (finish() checks it).
TEST_P(BlockFaults, EndsWithTheStepsMessageWithoutHanging) {
  const fault_case_t c = GetParam();
  module_sim::Faults f = c.faults;
  if (c.operation != OP_CONNECT) {
    // A write or read first needs a connect that succeeds, so the faults are set only after it.
    connect();
    // The simulator counts from its start: the connect's 14 bytes too.
    if (f.hang_up_after_rx >= 0) f.hang_up_after_rx += 14;
  }
  sim->set_faults(f);
  // Rows with 1 here have a verification that is really answered before the fault strikes.
  patient.patient_for(c.answered);
  const uint64_t t0 = time_now_ms();

  std::vector<step_t> steps = c.operation == OP_CONNECT ? run_connect()
                              : c.operation == OP_WRITE ? run_write()
                                                        : run_read();

  // The longest bound at the fixture's time-outs is the 5000 ms wait
  // (250 ms). A step whose time-outs were not its run's would last at least
  // the real total of the shortest read here (six bytes: 4 s).
  const com_timing_t& t = com_timing_base();
  // With the 4 s named above the limit is 3 s: far over the shortened 250 ms wait, yet under a
  // single read at the real time-outs.
  EXPECT_LT(time_now_ms() - t0, (t.read_per_byte_ms * 6 + t.read_constant_ms) * 3 / 4) << "a wait at the real scale";
  const step_t fail = expect_failure(steps, c.operation, c.step);
  expect_entry(fail.log, c.before_time, c.after_time);
}

// The read is six bytes long, but the entry for a failed header shows five, as in the refused
// replies above.
const char* const ACK_SILENT = "]read:00 00 00 00 00\n\n";

// The hang-up counts are request lengths: 9 is the verification, 14 adds the five-byte information
// request, 65 is a whole write frame and 5 a read request. For the write and read rows the test
// adds the connect's 14, giving 79 and 19.
INSTANTIATE_TEST_SUITE_P(
    Steps, BlockFaults,
    testing::Values(
        // A silent 6-byte reply ends on the read's own time-out, all zero: the
        // check byte passes, the header does not.
        fault_case_t{"qrn120e_connect_silent", &QRN120E_CASE, OP_CONNECT, silent(), 0, "验证产品标识失败",
                     "\nsend: check product flage (ack failed!)\n [", ACK_SILENT},
        fault_case_t{"qrn151e_connect_silent", &QRN151E_CASE, OP_CONNECT, silent(), 0, "验证产品标识失败",
                     "\nsend: check product flage (ack failed!)\n [", ACK_SILENT},
        // 11 and 65 bytes take longer than the outer wait.
        fault_case_t{"qrn120e_info_silent", &QRN120E_CASE, OP_CONNECT, answer_first(1), 1, "等待读操作完成失败",
                     "\nsend: read product info\n [", "]read: wait read operation failed!\n\n"},
        fault_case_t{"qrn151e_info_silent", &QRN151E_CASE, OP_CONNECT, answer_first(1), 1, "等待读操作完成失败",
                     "\nsend: read product info\n [", "]read: wait read operation failed!\n\n"},
        fault_case_t{"qrn120e_write_silent", &QRN120E_CASE, OP_WRITE, silent(), 0, "检测配置失败",
                     "\nsend: write product info (ack failed!)\n [", ACK_SILENT},
        fault_case_t{"qrn151e_write_silent", &QRN151E_CASE, OP_WRITE, silent(), 0, "检测配置失败",
                     "\nsend: write product info (ack failed!)\n [", ACK_SILENT},
        fault_case_t{"qrn120e_read_silent", &QRN120E_CASE, OP_READ, silent(), 0, "等待读操作完成失败",
                     "\nsend: read product config info\n [", "]read: wait read operation failed!\n\n"},
        fault_case_t{"qrn151e_read_silent", &QRN151E_CASE, OP_READ, silent(), 0, "等待读操作完成失败",
                     "\nsend: read product config info\n [", "]read: wait read operation failed!\n\n"},
        // The module goes away right after it took the request.
        fault_case_t{"qrn120e_verify_hang_up", &QRN120E_CASE, OP_CONNECT, hang_up_after(9), 0, "获取读操作结果失败",
                     "\nsend: check product flage\n [", "]read: get read result failed!\n\n"},
        fault_case_t{"qrn151e_info_hang_up", &QRN151E_CASE, OP_CONNECT, hang_up_after(14), 1, "获取读操作结果失败",
                     "\nsend: read product info\n [", "]read: get read result failed!\n\n"},
        fault_case_t{"qrn120e_write_hang_up", &QRN120E_CASE, OP_WRITE, hang_up_after(65), 0, "获取读操作结果失败",
                     "\nsend:  write product info\n [", "]read: get read result failed!\n\n"},
        fault_case_t{"qrn151e_read_hang_up", &QRN151E_CASE, OP_READ, hang_up_after(5), 0, "获取读操作结果失败",
                     "\nsend: read product config info\n [", "]read: get read result failed!\n\n"}),
    [](const testing::TestParamInfo<fault_case_t>& i) { return std::string(i.param.name); });

}  // namespace
