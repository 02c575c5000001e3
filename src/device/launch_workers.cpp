#include "device/launch.h"

#include <memory>

#include "device/exchange_workers.h"
#include "device/mutex_hold.h"
#include "serial/com_channel.h"

ret_t launcher_start(family_t family, family_op_t op, const worker_args_t& args) {
  const family_desc_t* desc = family_desc(family);
  const family_state_t state = family_state(family);
  if (desc == nullptr || desc->entries[op] == nullptr || state.threads[op] == nullptr) return RET_NOT_FOUND;
  // The worker takes the same lock first, so it begins only once its
  // holder is stored. A worker still holding it is still talking to the
  // module: nothing starts, and the caller (the GUI thread) does not wait.
  if (state.lock != nullptr && tk_mutex_try_lock(state.lock) != RET_OK) {
    log_warn("%s: a worker of the family is still running\n", desc->thread_names[op]);
    return RET_BUSY;
  }
  tk_thread_t* t = worker_thread_start(desc->entries[op], desc->thread_names[op], args);
  if (t != nullptr) *state.threads[op] = t;
  if (state.lock != nullptr) tk_mutex_unlock(state.lock);
  return t != nullptr ? RET_OK : RET_FAIL;
}

void launcher_release(tk_thread_t** holder) {
  if (holder == nullptr || *holder == nullptr) return;
  tk_thread_destroy(*holder);
  *holder = nullptr;
}

void family_port_close_failed_connect(family_t family) {
  const family_state_t state = family_state(family);
  const family_desc_t* desc = family_desc(family);
  if (state.port == nullptr || desc == nullptr) return;
  mutex_hold hold(state.lock);
  if (desc->close_needs_port_open && (state.port_open == nullptr || *state.port_open == 0)) return;
  if (serial_port_t* port = *state.port) {
    *state.port = nullptr;
    com_close(port);
  }
}

void family_port_close(family_t family) {
  const family_state_t state = family_state(family);
  if (state.port == nullptr) return;
  mutex_hold hold(state.lock);
  if (serial_port_t* port = *state.port) {
    *state.port = nullptr;
    com_close(port);
  }
  if (state.port_open != nullptr) *state.port_open = 0;
}

void family_threads_join(family_t family) {
  const family_state_t state = family_state(family);
  if (state.threads[FAMILY_OP_CONNECT] == nullptr) return;
  tk_mutex_t* lock = state.lock;
  for (family_op_t op : {FAMILY_OP_CONNECT, FAMILY_OP_READ, FAMILY_OP_WRITE}) {
    tk_thread_t** holder = state.threads[op];
    // Take the thread out under the lock, wait for it outside: the lock
    // is what a still-running worker would be waiting for.
    if (lock) tk_mutex_lock(lock);
    tk_thread_t* t = *holder;
    *holder = nullptr;
    if (lock) tk_mutex_unlock(lock);
    if (t) {
      tk_thread_join(t);
      tk_thread_destroy(t);
    }
  }
}

namespace {

const char* transfer_fail_text(com_fail_t fail) {
  switch (fail) {
    case COM_FAIL_EVENT: return TR_NOOP("创建写事件失败");
    case COM_FAIL_START: return TR_NOOP("写操作失败");
    case COM_FAIL_WAIT: return TR_NOOP("等待写操作完成失败");
    default: return TR_NOOP("获取写操作结果失败");
  }
}

void close_slot(serial_port_t** slot) {
  if (slot == nullptr || *slot == nullptr) return;
  serial_port_t* port = *slot;
  *slot = nullptr;
  com_close(port);
}

struct mode_switch_t {
  family_t family;
  idle_func_t done;
  void* ctx;
};

tk_thread_t* g_mode_thread = nullptr;  // GUI thread only

void* mode_switch_entry(void* arg) {
  std::unique_ptr<mode_switch_t> run(static_cast<mode_switch_t*>(arg));
  const family_state_t state = family_state(run->family);
  com_io_t io;
  {
    mutex_hold hold(state.lock);
    serial_port_t* port = state.port != nullptr ? *state.port : nullptr;
    uint32_t in_queued = 0, out_queued = 0;
    com_clear_errors(port, &in_queued, &out_queued);
    progress_report(run->family, OP_MODE, 40, LAUNCH_TEXT_MODE, PROGRESS_MODE);
    io = com_write(port, COM_CMD_TRANSFER, sizeof(COM_CMD_TRANSFER));
    if (io.ok()) progress_report(run->family, OP_MODE, 80, LAUNCH_TEXT_MODE, PROGRESS_MODE);
    close_slot(state.port);
  }
  // Not sent: the module did not get the command (it was unplugged, most
  // often). The connect controls come back, so no port may stay behind: the
  // next connect would open another over it. The controls are back before
  // the progress ends.
  family_ports_close_all();
  if (run->done != nullptr) idle_queue(run->done, run->ctx);
  progress_report(run->family, OP_MODE, 100, io.ok() ? LAUNCH_TEXT_TRANSFER_MODE : transfer_fail_text(io.fail),
                  PROGRESS_MODE);
  return nullptr;
}

}  // namespace

family_t mode_switch_family() {
  for (int i = 0; i < family_count(); i++) {
    const family_t f = family_at(i);
    const family_state_t s = family_state(f);
    if (family_desc(f)->transfer_command && s.port != nullptr && *s.port != nullptr) return f;
  }
  return FAMILY_NONE;
}

void family_ports_close_all() {
  // Without the families' locks: the GUI thread calls it too, and must not
  // wait for a worker; a close wakes whatever is blocked on the port.
  for (int i = 0; i < family_count(); i++) close_slot(family_state(family_at(i)).port);
}

ret_t mode_switch_start(family_t family, idle_func_t done, void* ctx) {
  launcher_release(&g_mode_thread);
  auto* run = new mode_switch_t{family, done, ctx};
  g_mode_thread = tk_thread_spawn(mode_switch_entry, run, "thread_mode_switch", WORKER_PRIORITY, WORKER_STACK_SIZE);
  if (g_mode_thread == nullptr) {
    delete run;
    return RET_FAIL;
  }
  return RET_OK;
}
