#include "device/launch.h"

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
