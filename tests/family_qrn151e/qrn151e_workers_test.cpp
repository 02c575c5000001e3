// The QRN151E workers against the in-process module simulator, on the
// family's program-wide holders. Silences and hang-ups are in the QRN120E
// workers' table, which runs this family too.
#include <array>
#include <string>
#include <vector>

#include "block_workers_fixture.h"
#include "device/mutex_hold.h"
#include "fake_code_view.h"

namespace {

using namespace block_test;
using module_sim::RequestKind;

// Each test here starts with QRN151E_CASE selected through the constructor, so the shared helpers
// run_connect, run_write and run_read act for this family.
class Qrn151eWorkers : public BlockWorkers {
 public:
  Qrn151eWorkers() { fc = QRN151E_CASE; }
};

// Takes a comparable snapshot of the properties, one "key=text/number" entry per default key. Both
// readings are kept so that a change in either shows up in a comparison.
std::vector<std::string> text_props(tk_object_t* props) {
  std::vector<std::string> v;
  for (size_t i = 0; i < QRN151E_DEFAULT_COUNT; i++) {
    const char* key = QRN151E_DEFAULTS[i].key;
    // 0xDEADBEEF is the fallback number, so a key without a readable value stands out from one
    // that holds 0.
    v.push_back(std::string(key) + "=" + tk_object_get_prop_string(props, key) + "/" +
                std::to_string(tk_object_get_prop_uint32(props, key, 0xDEADBEEF)));
  }
  return v;
}

// ------------------------------------------------------------ connect

TEST_F(Qrn151eWorkers, ConnectWritesOneLineWithTheChosenModel) {
  for (const char* model : {"QRN151E", "QRN150E"}) {
    SCOPED_TRACE(model);
    // Both passes share one fixture, so the port, the information line and the simulator's record
    // are reset first. Without that, the second pass would see two lines and more than 14 bytes.
    close_port();
    empty_p_v_info();
    sim->clear_received();
    current_model_set(model);

    std::vector<step_t> steps = run_connect();

    // The simulator is the same for both models, so the name on the line can only come from
    // current_model_set.
    EXPECT_EQ(p_v_info(), std::string(model) + ", 18-03-0A, 01-05\r\n");
    const std::vector<uint8_t> rx = sim->received();
    ASSERT_EQ(rx.size(), 14u);
    // The product information request is the last 5 of the 14 bytes. Its check byte is the XOR of
    // the others: F7 ^ F8 ^ 04 ^ 00 = 0B.
    EXPECT_EQ(hex_of(rx.data() + 9, 5), "F7 F8 04 00 0B");
    EXPECT_EQ(progress_values(steps), (std::vector<uint32_t>{20, 40, 40, 50, 60, 70, 80, 90, 100}));
    EXPECT_EQ(steps[0].text, "串口参数配置（预计6s）.....");
    expect_success_tail(steps, 90, "连接成功", PROGRESS_CONNECT);
    EXPECT_NE(family_holders(FAMILY_QRN151E).com_handle, nullptr);
    EXPECT_EQ(family_holders(FAMILY_QRN151E).port_open, 1);
  }
}

TEST_F(Qrn151eWorkers, ConnectFailuresCarryNoModelName) {
  struct {
    const char* name;
    const char* port;  // nullptr: the simulator's
    const char* reply;
    const char* step;
    const char* before_time;
    const char* after_time;
  } cases[] = {
      {"no_port_name", "", nullptr, "串口号有误", "\n[", "]open: open serial failed!\n\n"},
      {"info_wrong_check", nullptr, "F7 F8 04 05 01 05 18 03 0A 00", "验证固件标识失败",
       "\nsend: read product info (calculate failed!)\n [", "]read: f7 f8 04 05 01 05\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    close_port();
    empty_p_v_info();
    // Set in each pass, because the first case leaves an empty port name behind that the second
    // must not inherit.
    tw_test::worker_port_set(c.port != nullptr ? c.port : sim->slave_path().c_str());
    if (c.reply != nullptr) reply_with(RequestKind::ProductInfo, c.reply);

    std::vector<step_t> steps = run_connect();

    // Operation 1: the failure step closes the port.
    const step_t fail = expect_failure(steps, OP_CONNECT, c.step);
    // The log entry holds a time that differs from run to run, so only the text before and after
    // it is compared.
    expect_entry(fail.log, c.before_time, c.after_time);
    EXPECT_EQ(p_v_info(), "");
  }
}

// ------------------------------------------------------------ write

TEST_F(Qrn151eWorkers, WriteSendsTheBlockAsThePagesLeftIt) {
  connect();
  // A page stores a CAN rate straight into the block; the properties are
  // not packed again.
  {
    // The properties and the block are changed under the family's lock, which the closing brace
    // releases before the write worker starts.
    mutex_hold hold(family_holders(FAMILY_QRN151E).lock);
    tk_object_set_prop_uint8(family_holders(FAMILY_QRN151E).props, "can_baud_rate", 3);
    qrn151e_set_byte(qrn151e_state().qrn151e_block, 4, 3);
    tk_object_set_prop_uint8(family_holders(FAMILY_QRN151E).props, "uart_baud_rate", 5);  // not written into the block
  }
  uint8_t frame[QRN151E_FRAME_SIZE];
  // The expected frame is built from the block after the edits above. A worker that packed the
  // properties first would also send the changed uart_baud_rate, and the comparison would fail.
  qrn151e_frame_write(qrn151e_state(), frame);
  leave_stale_input({0xF7, 0xF8, 0x01, 0x13, 0x1D});  // a late acknowledgement: drained first

  std::vector<step_t> steps = run_write();

  const std::vector<uint8_t> rx = sim->received();
  EXPECT_EQ(hex_of(rx.data(), rx.size()), hex_of(frame, sizeof(frame)));
  ASSERT_EQ(rx.size(), 65u);
  // Four bytes precede the block in the frame, so rx[8] is block byte 4, the stored rate 3, and
  // rx[4] is block byte 0. The 65 bytes are those 4, the 60 of the block and a check byte.
  EXPECT_EQ(rx[8], 0x03);
  EXPECT_EQ(rx[4], 0x01);
  EXPECT_EQ(progress_values(steps), (std::vector<uint32_t>{30, 50, 60, 70, 80, 100}));
  expect_success_tail(steps, 80, "写配置完成", PROGRESS_WRITE);
}

TEST_F(Qrn151eWorkers, WriteAcknowledgementOfAnotherCommandFails) {
  connect();
  // The check byte is right (F7 ^ F8 ^ 03 ^ 13 = 1F), so only the command byte 03 in place of 01
  // can cause the refusal.
  reply_with(RequestKind::WriteConfig, "F7 F8 03 13 1F");
  std::vector<step_t> steps = run_write();
  EXPECT_EQ(progress_values(steps), (std::vector<uint32_t>{30, 50, 60, 70}));
  const step_t fail = expect_failure(steps, OP_WRITE, "检测配置失败");
  expect_entry(fail.log, "\nsend: write product info (ack failed!)\n [", "]read:f7 f8 03 13 1f\n\n");
}

// ------------------------------------------------------------ read

TEST_F(Qrn151eWorkers, ReadBlockIsShownAndWrittenBackAsRead) {
  std::array<uint8_t, module_sim::kBlockSize> module{};
  // Packing the current properties gives a valid block to start from. The bytes changed below then
  // differ from what a new packing would produce.
  qrn151e_block_pack(family_holders(FAMILY_QRN151E).props, module.data());
  module[1] = 0x02;   // bytes no key fills, which packing would reset
  module[7] = 0x5A;
  module[23] = 0x77;
  module[59] = 0x00;
  module[8] = 0x02;   // the filter on, as the module says it
  module[4] = 0x10;   // 25K
  // Byte 16 keeps its packed 00, so bytes 14 to 17 read as "ab cd 00 01" in can_check0.
  module[14] = 0xAB, module[15] = 0xCD, module[17] = 0x01;
  sim->set_block(module);
  connect();

  fake_code_view view;
  view.values["code_mode"] = 0;
  std::vector<step_t> steps = run_read();

  EXPECT_EQ(progress_values(steps), (std::vector<uint32_t>{20, 30, 40, 60, 80, 90, 100}));
  EXPECT_EQ(progress_texts(steps)[4], "上传配置.....");
  // The read thread stays in its holder until the next read: no clean-up.
  expect_success_tail(steps, 90, "读配置完成", PROGRESS_READ, false);
  EXPECT_EQ(tk_object_get_prop_uint8(family_holders(FAMILY_QRN151E).props, "can_baud_rate", 0), 0x10);
  EXPECT_EQ(tk_object_get_prop_string(family_holders(FAMILY_QRN151E).props, "can_check0"), "ab cd 00 01");

  ASSERT_EQ(view.set_calls, 1);
  // The expected frame comes from the module's own bytes, not from the properties, so a byte that
  // no key covers must survive the read too.
  const std::vector<uint8_t> module_frame = [&] {
    std::vector<uint8_t> f(QRN151E_FRAME_SIZE);
    qrn120e_frame_write_config(module.data(), f.data());
    return f;
  }();
  EXPECT_EQ(hex_bytes(view.text.c_str()), module_frame);

  // The home page back in the foreground, and a write: still as read.
  qrn151e_show_code(nullptr);
  EXPECT_EQ(hex_bytes(view.text.c_str()), module_frame);
  // Drops the bytes of the connect and the read, so that the record compared below holds the write
  // frame alone.
  sim->clear_received();
  steps = run_write();
  expect_success_tail(steps, 80, "写配置完成", PROGRESS_WRITE);
  EXPECT_EQ(sim->received(), module_frame);
}

TEST_F(Qrn151eWorkers, RefusedConfigurationReplyChangesNeitherPropertiesNorCodeView) {
  struct {
    const char* name;
    bool wrong_header;
    std::vector<uint32_t> progress;
    const char* step;
  } cases[] = {{"header_3D", true, {20, 30, 40, 60}, "校验配置失败"},
               {"wrong_check", false, {20, 30, 40}, "检测配置失败"}};
  std::array<uint8_t, module_sim::kBlockSize> module{};
  module.fill(0x11);
  connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> reply = refused_config_reply(module.data(), c.wrong_header);
    reply_with(RequestKind::ReadConfig, reply);
    // Properties and block are recorded before each read, and the view is new in each pass, so its
    // set_calls counts this read alone.
    const std::vector<std::string> props_before = text_props(family_holders(FAMILY_QRN151E).props);
    const std::string block_before = hex_of(qrn151e_state().qrn151e_block, QRN151E_BLOCK_SIZE);
    fake_code_view view;

    std::vector<step_t> steps = run_read();

    EXPECT_EQ(progress_values(steps), c.progress);
    const step_t fail = expect_failure(steps, OP_READ, c.step);
    if (c.wrong_header) {
      // This entry has neither a time nor the received bytes, so it can be compared whole.
      EXPECT_EQ(fail.log, "\nsend: read product config info(calculate failed!)\n");
    } else {
      // All 65 bytes in lower case, one blank apart.
      std::string bytes;
      for (uint8_t b : reply) bytes += tk_format(" %02x", b);
      expect_entry(fail.log, "\nsend: read product config info(calculate failed!)\n [", "]read:" + bytes);
    }
    EXPECT_EQ(text_props(family_holders(FAMILY_QRN151E).props), props_before);
    EXPECT_EQ(hex_of(qrn151e_state().qrn151e_block, QRN151E_BLOCK_SIZE), block_before);
    EXPECT_EQ(view.set_calls, 0);
  }
}

}  // namespace
