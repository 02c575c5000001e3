/*
 * Runs the connect, write and read operations as request and reply exchanges, whose texts, byte
 * counts and checks stand in one constant table. A run takes the family's lock, sends its frame
 * and returns FAILED as soon as an exchange gives a negative result; only a run that reaches its
 * end reports success. The connect has to come first, since the write and the read open no port
 * but use the one kept in the family's state. What differs between families comes in through
 * block_profile_t.
 */
#include "block_frames/block_workers.h"

#include <cstring>

#include "device/family.h"
#include "serial/com_channel.h"
#include "toolkit/lang.h"

namespace {

constexpr intptr_t FAILED = 1;

// ------------------------------------------------------------ texts

constexpr fail_text_t WRITE_EVENT = {"\n %s \n[%d-%d-%d]open: create write event failed!\n\n", TR_NOOP("创建写事件失败")};
constexpr fail_text_t READ_EVENT = {"\n %s \n[%d-%d-%d]open: create read event failed!\n\n", TR_NOOP("创建读事件失败")};

// The three points after the event of a send or a receive, by the request's
// name in the log ("check product flage", "read product info", ...).
#define SEND_POINTS(name, start_step)                                                     \
  {"\nsend: " name "\n[%d-%d-%d]write: write failed!\n\n", start_step},                  \
      {"\nsend: " name "\n[%d-%d-%d]write: wait write operation failed!\n\n", TR_NOOP("等待写操作完成失败")}, \
      {"\nsend: " name "\n[%d-%d-%d]write: get write result failed!\n\n", TR_NOOP("获取写操作结果失败")}
#define RECEIVE_POINTS(name, start_step)                                                  \
  {"\nsend: " name "\n [%d-%d-%d]read: read failed!\n\n", start_step},                   \
      {"\nsend: " name "\n [%d-%d-%d]read: wait read operation failed!\n\n", TR_NOOP("等待读操作完成失败")}, \
      {"\nsend: " name "\n [%d-%d-%d]read: get read result failed!\n\n", TR_NOOP("获取读操作结果失败")}

// Reply bytes 0 to 5 after a wrong check byte, 0 to 4 after a wrong header.
#define CALC_FAILED(name) "\nsend: " name "(calculate failed!)\n [%d-%d-%d]read: %02x %02x %02x %02x %02x %02x\n"
// Prints five bytes where CALC_FAILED prints six; the 5 or 6 beside each text in EXCHANGES has to
// match its conversions.
#define ACK_FAILED(name) "\nsend: " name "(ack failed!)\n [%d-%d-%d]read:%02x %02x %02x %02x %02x\n\n"

// READ_CALC_FAILED joins one X5 and six G10: 5 + 6 x 10 = 65 conversions, the
// QRN120E_CONFIG_REPLY_SIZE given beside it in EXCHANGES. Change the two together.
#define X5 " %02x %02x %02x %02x %02x"
#define X10 X5 X5
#define G10 "    " X10
// All 65 reply bytes, in groups of 5 and 10.
constexpr const char* READ_CALC_FAILED = "\nsend: read product config info(calculate failed!)\n [%d-%d-%d]read:"
                                         "    " X5 G10 G10 G10 G10 G10 G10;
#undef G10

constexpr const char* VERIFY_STEP = TR_NOOP("验证产品标识失败");
constexpr const char* CHECK_STEP = TR_NOOP("检测配置失败");

// These wrappers give the checks one signature, with the expected command fixed. The pointer
// carries no length, so the buffer must hold all the bytes a check reads, up to 65 for
// config_reply.
frame_check_t verify_ack(const uint8_t* r) { return qrn120e_ack_check(r, QRN120E_CMD_VERIFY); }
frame_check_t write_ack(const uint8_t* r) { return qrn120e_ack_check(r, QRN120E_CMD_WRITE_CONFIG); }
frame_check_t config_reply(const uint8_t* r) { return qrn120e_config_reply_check(r); }
frame_check_t info_reply(const uint8_t* r) { return qrn120e_info_reply_check(r); }

// Filled by position, so the entries must keep the member order of block_exchanges_t: verify,
// info, write, read. The two acknowledgements and the information reply ask for one byte more than
// the reply has (6 for 5, 11 for 10), the byte their checks require to be 0; the configuration
// reply asks for exactly 65.
const block_exchanges_t EXCHANGES = {
    // verify
    {{40, TR_NOOP("发送验证命令.....")},
     {WRITE_EVENT, SEND_POINTS("check product flage", TR_NOOP("发送验证命令失败"))},
     {40, TR_NOOP("接收验证应答.....")},
     QRN120E_ACK_READ_SIZE,
     QRN120E_ACK_SIZE,
     {READ_EVENT, RECEIVE_POINTS("check product flage", TR_NOOP("读取验证应答失败"))},
     verify_ack,
     {50, TR_NOOP("验证产品标识.....")},
     {CALC_FAILED("check product flage "), 6, VERIFY_STEP},
     {0, nullptr},
     {ACK_FAILED("check product flage "), 5, VERIFY_STEP}},
    // info: a reply with another header writes no information line, and
    // the connect goes on
    {{60, TR_NOOP("发送读取命令.....")},
     {WRITE_EVENT, SEND_POINTS("read product info", TR_NOOP("发送读取固件信息命令失败"))},
     {70, TR_NOOP("接收读取应答.....")},
     QRN120E_INFO_READ_SIZE,
     QRN120E_INFO_REPLY_SIZE,
     {READ_EVENT, RECEIVE_POINTS("read product info", TR_NOOP("读取固件信息应答失败"))},
     info_reply,
     {80, TR_NOOP("读取固件信息.....")},
     {CALC_FAILED("read product info "), 6, TR_NOOP("验证固件标识失败")},
     {0, nullptr},
     {nullptr, 0, nullptr}},
    // write
    {{30, TR_NOOP("写配置.....")},
     {WRITE_EVENT, SEND_POINTS("write product info", TR_NOOP("写配置命令失败"))},
     {50, TR_NOOP("写配置.....")},
     QRN120E_ACK_READ_SIZE,
     QRN120E_ACK_SIZE,
     {READ_EVENT, RECEIVE_POINTS(" write product info", TR_NOOP("读取写命令应答失败"))},
     write_ack,
     {60, TR_NOOP("检测配置.....")},
     {CALC_FAILED("write product info"), 6, CHECK_STEP},
     {70, TR_NOOP("检测配置.....")},
     {ACK_FAILED("write product info "), 5, CHECK_STEP}},
    // read
    {{20, TR_NOOP("读配置.....")},
     {WRITE_EVENT, SEND_POINTS("read product config info", TR_NOOP("读配置命令失败"))},
     {50, TR_NOOP("读配置.....")},
     QRN120E_CONFIG_REPLY_SIZE,
     QRN120E_CONFIG_REPLY_SIZE,
     {READ_EVENT, RECEIVE_POINTS("read product config info", TR_NOOP("读取写命令应答失败"))},
     config_reply,
     {60, TR_NOOP("检测配置.....")},
     {READ_CALC_FAILED, QRN120E_CONFIG_REPLY_SIZE, CHECK_STEP},
     {0, nullptr},
     {"\nsend: read product config info(calculate failed!)\n", 0, TR_NOOP("校验配置失败")}},
};

// The line "<model>, I2-I3-I4, I0-I1" CR LF of an accepted product-information reply.
std::string info_line(const std::string& model, const uint8_t* r) {
  // Payload 01 02 03 04 05 gives "QRN120E, 03-04-05, 01-02" for that model: the last three bytes
  // come first.
  return tk_format("%s, %02X-%02X-%02X, %02X-%02X\r\n", model.c_str(), r[6], r[7], r[8], r[4], r[5]);
}

// The port the family's connect left open (nullptr when none).
serial_port_t* open_port(const worker_run& run) {
  serial_port_t** slot = run.state().port;
  return slot != nullptr ? *slot : nullptr;
}

}  // namespace

const block_exchanges_t& block_exchanges() { return EXCHANGES; }

int block_connect_run(const block_profile_t& p, const worker_args_t& args) {
  worker_run run(p.family, args, OP_CONNECT, PROGRESS_CONNECT);
  // The profile picks the side of hold() on which prepare_open() runs; it runs exactly once either
  // way.
  if (p.prepare_before_lock) run.prepare_open();
  run.hold();
  if (!p.prepare_before_lock) run.prepare_open();
  serial_port_t* port = run.com_open();
  if (port == nullptr) return FAILED;
  uint8_t verify[QRN120E_VERIFY_FRAME_SIZE];
  qrn120e_frame_verify(verify);
  // Shared by both exchanges, so the information reply replaces the acknowledgement.
  uint8_t reply[100];
  if (run.exchange(port, verify, sizeof(verify), reply, p.exchanges->verify) < 0) return FAILED;
  if (p.drain_before_info) com_drain(port);
  const int verdict = run.exchange(port, QRN120E_REQUEST_PRODUCT_INFO, QRN120E_REQUEST_SIZE, reply,
                                   p.exchanges->info);
  if (verdict < 0) return FAILED;
  // A verdict that is neither negative nor FRAME_OK adds no information line but still ends in
  // success.
  if (verdict == FRAME_OK) p_v_info_append(info_line(run.model(), reply).c_str());
  // The port is not closed here: the write and read runs find it through open_port.
  run.succeed(90, TR_NOOP("连接成功"));
  return 0;
}

int block_write_run(const block_profile_t& p, const worker_args_t& args) {
  worker_run run(p.family, args, OP_WRITE, PROGRESS_WRITE);
  run.hold();
  log_dir_ensure();
  uint8_t frame[QRN120E_WRITE_FRAME_SIZE];
  // Packed after hold(), so the frame is built from properties the lock protects.
  p.write_frame(frame);
  serial_port_t* port = open_port(run);
  if (p.drain_before_write) com_drain(port);
  uint8_t reply[100];
  if (run.exchange(port, frame, sizeof(frame), reply, p.exchanges->write) < 0) return FAILED;
  run.succeed(80, TR_NOOP("写配置完成"));
  return 0;
}

int block_read_run(const block_profile_t& p, const worker_args_t& args) {
  worker_run run(p.family, args, OP_READ, PROGRESS_READ);
  run.hold();
  log_dir_ensure();
  serial_port_t* port = open_port(run);
  // Unconditional here, while the connect and the write leave it to the profile.
  com_drain(port);
  uint8_t reply[100];
  if (run.exchange(port, QRN120E_REQUEST_READ_CONFIG, QRN120E_REQUEST_SIZE, reply, p.exchanges->read) < 0)
    return FAILED;
  // Nothing changes before the reply passed its check.
  p.take_reply(run, reply);
  // Comes after take_reply, so success is reported once the properties hold the new block.
  run.succeed(p.read_tail, TR_NOOP("读配置完成"), p.read_cleanup);
  return 0;
}
