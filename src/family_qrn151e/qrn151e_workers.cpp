#include "family_qrn151e/qrn151e_workers.h"

#include <cstring>

#include "toolkit/lang.h"
#include "device/family.h"
#include "block_frames/block_workers.h"
#include "family_qrn151e/qrn151e_regs.h"

namespace {

#define X5 " %02x %02x %02x %02x %02x"
#define X10 X5 X5
// All 65 reply bytes, without groups.
constexpr const char* READ_CALC_FAILED = "\nsend: read product config info(calculate failed!)\n [%d-%d-%d]read:"
                                         X10 X10 X10 X10 X10 X10 X5;

// The protocol's exchanges with this family's event texts, which carry no
// model name, and its own read progress.
block_exchanges_t make_exchanges() {
  block_exchanges_t x = block_exchanges();
  struct events_t {
    exchange_t* exchange;
    const char* send_log;
    const char* receive_log;
  };
  const events_t events[] = {
      {&x.verify, "\n[%d-%d-%d]open: create write event failed!\n\n", "\n[%d-%d-%d]open: create read event failed!\n\n"},
      {&x.info, "\n[%d-%d-%d]open: create write event failed!\n\n", "\n[%d-%d-%d]open: create read event failed!\n\n"},
      {&x.write, "\n[%d-%d-%d]write: create write event failed!\n\n", "\n[%d-%d-%d]write: create read event failed!\n\n"},
      {&x.read, "\n[%d-%d-%d]write: create write event failed!\n\n", "\n[%d-%d-%d]read: create read event failed!\n\n"},
  };
  for (const events_t& e : events) {
    e.exchange->send.event.log = e.send_log;
    e.exchange->receive.event.log = e.receive_log;
  }
  x.read.receiving.value = 30;
  x.read.checking.value = 40;
  x.read.checking_header = {60, TR_NOOP("检测配置.....")};
  x.read.bad_check.log = READ_CALC_FAILED;
  return x;
}

const block_exchanges_t& exchanges() {
  static const block_exchanges_t x = make_exchanges();
  return x;
}

// The block as the pages left it: no pack.
void block_frame(uint8_t frame[QRN120E_WRITE_FRAME_SIZE]) { qrn151e_frame_write(qrn151e_state(), frame); }

void take_reply(worker_run& run, const uint8_t* reply) {
  qrn151e_block_take(qrn151e_state(), reply + 4);
  run.progress(80, TR_NOOP("上传配置....."));
  qrn151e_unpack();
  // The block's own frame, unpacked; it stays as read until a page or a
  // load of the properties changes a field.
  idle_queue(qrn151e_code_show_step, nullptr);
}

const block_profile_t& profile() {
  // The read leaves its thread in the holder for the next read launch.
  static const block_profile_t p = {
      FAMILY_QRN151E, &exchanges(), false, false, true, block_frame, take_reply, 90, false,
  };
  return p;
}

void* run_if_ready(int (*run)(const block_profile_t&, const worker_args_t&), void* arg) {
  const worker_args_t args = worker_args_take(arg);
  if (family_holders(FAMILY_QRN151E).lock == nullptr) return worker_result(1);
  return worker_result(run(profile(), args));
}

}  // namespace

void* connect_entry(void* arg) { return run_if_ready(block_connect_run, arg); }
void* write_entry(void* arg) { return run_if_ready(block_write_run, arg); }
void* read_entry(void* arg) { return run_if_ready(block_read_run, arg); }

void qrn151e_workers_register() { family_set_workers(FAMILY_QRN151E, connect_entry, write_entry, read_entry); }
