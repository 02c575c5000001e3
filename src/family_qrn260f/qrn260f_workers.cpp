/*
 * Runs the connect, write and read exchanges of the QRN260F family as thread entries. An entry
 * takes its arguments, looks up the family's record, builds a worker_run and passes its transfers
 * through it: send, receive, check the frame, and leave at the first failure. The connect opens
 * the port and makes the module prove itself; the write and the read use the handle already in the
 * record. The write sends prepared frames and changes no registers, while the read replaces the
 * register image and then queues a redraw. The entries become reachable through the family table
 * once qrn260f_workers_register has run.
 */
#include "family_qrn260f/qrn260f_workers.h"

#include "device/exchange_workers.h"
#include "family_qrn260f/qrn260f_regs.h"
#include "toolkit/lang.h"

namespace {

// Pointer-sized, because an entry hands its result back through its void* return.
constexpr intptr_t CONNECT_FAILED = -1;
constexpr intptr_t EXCHANGE_FAILED = 2;

// ------------------------------------------------------------ texts

const xfer_texts_t WRITE_SEND = {
    {"\n %s \nsend: create write event failed\n[%d-%d-%d]write: create event failed!\n\n", TR_NOOP("创建写事件失败")},
    {"\n %s \nsend: write product info\n[%d-%d-%d]write: write failed!\n\n", TR_NOOP("写配置命令失败")},
    {"\n %s \nsend: write product info\n[%d-%d-%d]write: write failed!\n\n", TR_NOOP("写配置命令失败")},
    {"\n %s \nsend: write product info\n[%d-%d-%d]write: write failed!\n\n", TR_NOOP("写配置命令失败")},
};
const xfer_texts_t WRITE_RECEIVE = {
    {"\n %s \nsend:  write product info\n [%d-%d-%d]read: read failed!\n\n", TR_NOOP("读取写命令应答失败")},
    {"\n %s \nsend:  write product info\n [%d-%d-%d]read: read failed!\n\n", TR_NOOP("读取写命令应答失败")},
    {"\n %s \nsend:  write product info\n [%d-%d-%d]read: read failed!\n\n", TR_NOOP("读取写命令应答失败")},
    {"\n %s \nsend:  write product info\n [%d-%d-%d]read: read failed!\n\n", TR_NOOP("读取写命令应答失败")},
};
// Filled after the model and the time with the 11 bytes sent and the 7 received.
const char* const WRITE_CHECK_LOG =
    "\n %s \nsend:  write product info\n [%d-%d-%d]read: read check failed!\n send:%02X %02X %02X %02X %02X %02X "
    "%02X %02X %02X %02X %02X\n read:%02X %02X %02X %02X %02X %02X %02X\n\n";

// The rows stand in the order of com_fail_t from serial/com_channel.h: event, start, wait, result.
// A row moved out of place would report the wrong failure point. The log formats take the model
// first, then hour, minute and second.
const xfer_texts_t READ_SEND = {
    {"\n %s \nsend: create write event failed\n[%d-%d-%d]read: create event failed!\n\n", TR_NOOP("创建写事件失败")},
    {"\n %s \nsend: read product info\n[%d-%d-%d]read: send failed!\n\n", TR_NOOP("写配置命令失败")},
    {"\n %s \nsend: read product info\n[%d-%d-%d]read: wait write failed!\n\n", TR_NOOP("等待写操作完成失败")},
    {"\n %s \nsend: read product info\n[%d-%d-%d]read: get write result failed!\n\n", TR_NOOP("获取写操作结果失败")},
};
const xfer_texts_t READ_RECEIVE = {
    {"\n %s \nsend: create write event failed\n[%d-%d-%d]read: create event failed!\n\n", TR_NOOP("创建读事件失败")},
    {"\n %s \nsend:  read product info\n [%d-%d-%d]read: read failed!\n\n", TR_NOOP("读取写命令应答失败")},
    {"\n %s \nsend:  read product info\n [%d-%d-%d]read: wait read failed!\n\n", TR_NOOP("等待读操作完成失败")},
    {"\n %s \nsend:  read product info\n [%d-%d-%d]read: get read result failed!\n\n", TR_NOOP("获取读操作结果失败")},
};
const fail_text_t READ_BAD_CRC = {"\n %s \nsend:  read product info\n [%d-%d-%d]read: read check failed!\n\n",
                                  TR_NOOP("应答帧校验失败")};
// Filled after the model and the time with reply bytes 0 to 3.
const char* const READ_BAD_HEADER_LOG =
    "\n %s \nsend:  read product info\n [%d-%d-%d]read: read check failed!:%02x%02x%02x%02x\n\n";
// Used with fail_entry, where the log text is built by hand from frame bytes and only the message
// is fixed.
const char* const CHECK_FAILED = TR_NOOP("应答帧校验失败");

// The connect's read-all: without a valid reply no module answered.
const char* const NO_MODULE = TR_NOOP("设备无应答，请检查串口与设备");
// The log names the failure point, but the message stays the same in every row: whatever step
// broke, the user learns that no module answered.
const xfer_texts_t CONNECT_SEND = {
    {"\n %s \nsend: connect read all\n[%d-%d-%d]connect: create event failed!\n\n", NO_MODULE},
    {"\n %s \nsend: connect read all\n[%d-%d-%d]connect: send failed!\n\n", NO_MODULE},
    {"\n %s \nsend: connect read all\n[%d-%d-%d]connect: wait write failed!\n\n", NO_MODULE},
    {"\n %s \nsend: connect read all\n[%d-%d-%d]connect: get write result failed!\n\n", NO_MODULE},
};
const xfer_texts_t CONNECT_RECEIVE = {
    {"\n %s \nsend:  connect read all\n [%d-%d-%d]connect: create event failed!\n\n", NO_MODULE},
    {"\n %s \nsend:  connect read all\n [%d-%d-%d]connect: read failed!\n\n", NO_MODULE},
    {"\n %s \nsend:  connect read all\n [%d-%d-%d]connect: no module answered!\n\n", NO_MODULE},
    {"\n %s \nsend:  connect read all\n [%d-%d-%d]connect: get read result failed!\n\n", NO_MODULE},
};
const fail_text_t CONNECT_BAD_REPLY = {"\n %s \nsend:  connect read all\n [%d-%d-%d]connect: read check failed!\n\n",
                                       NO_MODULE};

const char* const WRITING = TR_NOOP("写配置.....");
const char* const READING = TR_NOOP("读配置.....");

// f must hold at least 11 bytes and a at least 7. The format takes 22 values in all: the model, 3
// for the time, 11 sent and 7 received. A change to either frame size has to be made in the format
// and in this argument list together.
std::string write_check_entry(const worker_run& run, const uint8_t* f, const uint8_t* a) {
  const time_of_day_t t = worker_time_now();
  return tk_format(WRITE_CHECK_LOG, run.model().c_str(), t.hour, t.minute, t.second, f[0], f[1], f[2], f[3],
                   f[4], f[5], f[6], f[7], f[8], f[9], f[10], a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
}

// Reads r[0] to r[3] only, so the log shows the header that was refused and not the rest of the
// reply.
std::string read_header_entry(const worker_run& run, const uint8_t* r) {
  const time_of_day_t t = worker_time_now();
  return tk_format(READ_BAD_HEADER_LOG, run.model().c_str(), t.hour, t.minute, t.second, r[0], r[1], r[2], r[3]);
}

}  // namespace

void* qrn260f_connect_entry(void* arg) {
  const worker_args_t args = worker_args_take(arg);
  dev_info_t* dev = family_record(FAMILY_QRN260F);
  // Checked before worker_run exists, so a missing record ends the thread without a lock taken or
  // a port opened.
  return_value_if_fail(dev != nullptr, worker_result(CONNECT_FAILED));

  worker_run run(FAMILY_QRN260F, args, OP_CONNECT, PROGRESS_CONNECT);
  run.prepare_open();
  run.hold();
  serial_port_t* port = run.com_open();
  if (port == nullptr) return worker_result(CONNECT_FAILED);
  // Comes before the read-all: the module is asked for its registers only after the switch to
  // config mode has succeeded.
  if (run.config_mode(port) != 0) return worker_result(CONNECT_FAILED);
  // A port with no module behind it (or the wrong one) must not look
  // connected: the module answers a read-all, checked as the read does.
  uint8_t request[QRN260F_READ_REQUEST_SIZE];
  // The lead depends on the record's code mode choice, so it is taken here, after hold().
  qrn260f_frame_read_all(qrn260f_lead(dev->code_mode_choice), request);
  // The early return adds no report of its own; send was handed the texts for its failures, and
  // receive below works the same way.
  if (run.send(port, request, sizeof(request), CONNECT_SEND) != 0) return worker_result(CONNECT_FAILED);
  uint8_t reply[QRN260F_READ_REPLY_SIZE];
  if (run.receive(port, reply, sizeof(reply), CONNECT_RECEIVE) != 0) return worker_result(CONNECT_FAILED);
  // Bad header and bad check sum are not told apart here, unlike in the read: either way this is
  // not the expected module. The reply is only checked, and its registers are not taken over.
  if (qrn260f_read_reply_check(reply) != FRAME_OK) {
    run.fail(CONNECT_BAD_REPLY);
    return worker_result(CONNECT_FAILED);
  }
  run.succeed(90, TR_NOOP("连接成功"));
  return worker_result(0);
}

void* qrn260f_write_entry(void* arg) {
  const worker_args_t args = worker_args_take(arg);
  dev_info_t* dev = family_record(FAMILY_QRN260F);
  return_value_if_fail(dev != nullptr, worker_result(EXCHANGE_FAILED));

  worker_run run(FAMILY_QRN260F, args, OP_WRITE, PROGRESS_WRITE);
  run.hold();
  // Taken from the record after hold(), since the handle is shared with the connect and the close.
  serial_port_t* port = dev->com_handle;
  run.progress(20, WRITING);

  // The frames as the last render left them: the write neither packs nor renders.
  const qrn260f_frame_t* frames = qrn260f_frames_for(qrn260f_state(), dev->code_mode_choice);
  uint8_t ack[QRN260F_ACK_SIZE];
  // Strict lockstep: one frame, then its acknowledgement, then the next frame. A failure stops the
  // loop without undoing anything, so if r = 3 fails, frames 0 to 2 were already acknowledged by
  // the module. The uint8_t counter needs QRN260F_REG_COUNT to be at most 255, or the loop would
  // not end.
  for (uint8_t r = 0; r < QRN260F_REG_COUNT; r++) {
    // Moves one step per register: 35 for r = 0, 36 for r = 1, and so on towards the 80 given at
    // the end.
    run.progress(35 + r, WRITING);
    if (run.send(port, frames[r], QRN260F_WRITE_FRAME_SIZE, WRITE_SEND) != 0) return worker_result(EXCHANGE_FAILED);
    if (run.receive(port, ack, sizeof(ack), WRITE_RECEIVE) != 0) return worker_result(EXCHANGE_FAILED);
    if (qrn260f_ack_check(ack) != FRAME_OK) {
      run.fail_entry(write_check_entry(run, frames[r], ack), CHECK_FAILED);
      return worker_result(EXCHANGE_FAILED);
    }
  }
  run.succeed(80, TR_NOOP("写配置完成"));
  return worker_result(0);
}

void* qrn260f_read_entry(void* arg) {
  const worker_args_t args = worker_args_take(arg);
  dev_info_t* dev = family_record(FAMILY_QRN260F);
  return_value_if_fail(dev != nullptr, worker_result(EXCHANGE_FAILED));

  worker_run run(FAMILY_QRN260F, args, OP_READ, PROGRESS_READ);
  run.hold();
  // The choice is read under the lock: render writes it on the GUI thread.
  uint8_t request[QRN260F_READ_REQUEST_SIZE];
  qrn260f_frame_read_all(qrn260f_lead(dev->code_mode_choice), request);
  serial_port_t* port = dev->com_handle;
  run.progress(30, READING);
  if (run.send(port, request, sizeof(request), READ_SEND) != 0) return worker_result(EXCHANGE_FAILED);
  run.progress(50, READING);

  uint8_t reply[QRN260F_READ_REPLY_SIZE];
  if (run.receive(port, reply, sizeof(reply), READ_RECEIVE) != 0) return worker_result(EXCHANGE_FAILED);
  // A bad header logs the four bytes that arrived, which helps to spot a wrong device or a shifted
  // reply. Every other result than FRAME_OK falls to the default and gets the fixed check text.
  switch (qrn260f_read_reply_check(reply)) {
    case FRAME_OK: break;
    case FRAME_BAD_HEADER:
      run.fail_entry(read_header_entry(run, reply), CHECK_FAILED);
      return worker_result(EXCHANGE_FAILED);
    default:
      run.fail(READ_BAD_CRC);
      return worker_result(EXCHANGE_FAILED);
  }

  // Nothing changes before the reply passed its check.
  qrn260f_read_reply_image(reply, qrn260f_state().qrn260f_regs);
  // Must follow the copy of the reply into qrn260f_regs above, and the rebuild follows in turn, so
  // that the record and what is derived from it are up to date before the redraw is queued.
  dev->unpack(dev);
  qrn260f_rebuild(dev);
  // Queued, not called, because this is a worker thread. The step may run after this function has
  // returned, so it gets the record and nothing from this stack.
  idle_queue(qrn260f_render_show_step, dev);
  run.succeed(80, TR_NOOP("读配置完成"));
  return worker_result(0);
}

void qrn260f_workers_register() {
  // The order is connect, write, read. All three entries have the same signature, so the compiler
  // would not notice two of them swapped.
  family_set_workers(FAMILY_QRN260F, qrn260f_connect_entry, qrn260f_write_entry, qrn260f_read_entry);
}
