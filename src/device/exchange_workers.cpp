#include "device/exchange_workers.h"

#include <cstring>

tk_thread_t* worker_thread_start(worker_entry_t entry, const char* name, void* arg) {
  if (entry == nullptr) return nullptr;
  tk_thread_t* thread = tk_thread_create(entry, arg);
  if (thread == nullptr) return nullptr;
  tk_thread_set_name(thread, name);
  tk_thread_set_priority(thread, WORKER_PRIORITY);
  tk_thread_set_stack_size(thread, WORKER_STACK_SIZE);
  if (tk_thread_start(thread) != RET_OK) {
    tk_thread_destroy(thread);
    return nullptr;
  }
  return thread;
}

const fail_text_t& xfer_texts_t::at(com_fail_t point) const {
  switch (point) {
    case COM_FAIL_EVENT: return event;
    case COM_FAIL_START: return start;
    case COM_FAIL_WAIT: return wait;
    default: return result;
  }
}

std::string worker_model() {
  char copy[CURRENT_MODEL_SIZE];
  std::memcpy(copy, g_current_model, sizeof(copy));
  copy[sizeof(copy) - 1] = '\0';
  return copy;
}

time_of_day_t worker_time_now() {
  date_time_t dt{};
  date_time_init(&dt);
  return {dt.hour, dt.minute, dt.second};
}

worker_run::worker_run(widget_t* win, uint8_t operation, uint8_t kind, tk_mutex_t* lock)
    : win_(win), operation_(operation), kind_(kind), lock_(lock) {}

worker_run::~worker_run() { release(); }

void worker_run::hold() {
  if (lock_ == nullptr || holding_) return;
  tk_mutex_lock(lock_);
  holding_ = true;
}

void worker_run::release() {
  if (!holding_) return;
  holding_ = false;
  tk_mutex_unlock(lock_);
}

ret_t worker_run::progress(uint32_t value, const char* text) const { return progress_report(value, text, kind_); }

void worker_run::reported() {
  // fail_report finds the lock from the thread's name; a worker started on a
  // thread of another name must still not leave its lock held.
  if (holding_ && family_lock(report_family_of_thread(tk_thread_self_name())) != lock_) {
    tk_mutex_unlock(lock_);
  }
  holding_ = false;
}

int worker_run::fail_entry(const std::string& entry, const char* step) {
  if (holding_ && family_lock(report_family_of_thread(tk_thread_self_name())) != lock_) release();
  int ret = fail_report(win_, entry.c_str(), step, operation_);
  holding_ = false;
  return ret;
}

int worker_run::fail(const fail_text_t& text) {
  return fail_entry(log_entry_make(text.log, worker_model().c_str()), text.step);
}

int worker_run::send(serial_port_t* port, const void* data, uint32_t length, const xfer_texts_t& texts) {
  // Only clears the line's error flags; what it says is of no use here.
  if (port != nullptr) (void)port->clear_errors(nullptr, nullptr);
  com_io_t io = com_write(port, data, length);
  if (io.ok()) return 0;
  return fail(texts.at(io.fail));
}

int worker_run::receive(serial_port_t* port, void* buffer, uint32_t length, const xfer_texts_t& texts) {
  // A reply that comes short must never show the bytes of an earlier one.
  std::memset(buffer, 0, length);
  com_io_t io = com_read(port, buffer, length);
  if (io.ok()) return 0;
  return fail(texts.at(io.fail));
}

void worker_run::succeed(uint32_t tail_value, const char* text) {
  release();
  progress_report(tail_value, "按键初始化.....", kind_);
  report_buttons_ready(win_);
  progress_report(100, text, kind_);
  report_cleanup();
}
