// Threads over the system's own (tk_thread_os.h), re-entrant mutexes,
// counting semaphores, time.
#include "toolkit/tk_core.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "toolkit/tk_thread_os.h"

namespace {

// Trivially destructible, so a thread still running at exit never sees it torn down.
thread_local char tls_name[64];

// What the running thread needs. It keeps its own reference, so releasing
// the handle while it runs is safe.
struct thread_state_t {
  tk_thread_entry_t entry = nullptr;
  void* args = nullptr;
  char name[64] = {0};
  std::atomic<bool> running{false};
};

}  // namespace

struct tk_thread_t {
  std::shared_ptr<thread_state_t> state = std::make_shared<thread_state_t>();
  uint32_t priority = 0;
  uint32_t stack_size = 0;  // 0: the system's default
  tk_os_thread_t* os = nullptr;  // until joined or released
  bool started = false;
  bool joined = false;
};

namespace {

void* thread_main(void* p) {
  // Take over the reference the starter made for us.
  std::unique_ptr<std::shared_ptr<thread_state_t>> holder(static_cast<std::shared_ptr<thread_state_t>*>(p));
  std::shared_ptr<thread_state_t> st = *holder;
  holder.reset();
  std::memcpy(tls_name, st->name, sizeof tls_name);
  tk_os_thread_set_name(nullptr, tls_name);
  void* result = st->entry(st->args);
  st->running.store(false, std::memory_order_release);
  return result;
}

}  // namespace

tk_thread_t* tk_thread_create(tk_thread_entry_t entry, void* args) {
  if (entry == nullptr) return nullptr;
  auto* t = new tk_thread_t();
  t->state->entry = entry;
  t->state->args = args;
  return t;
}

ret_t tk_thread_set_name(tk_thread_t* thread, const char* name) {
  if (thread == nullptr || name == nullptr) return RET_BAD_PARAMS;
  if (thread->started) return RET_BUSY;  // the running thread reads it
  std::snprintf(thread->state->name, sizeof thread->state->name, "%s", name);
  return RET_OK;
}

ret_t tk_thread_set_priority(tk_thread_t* thread, uint32_t priority) {
  if (thread == nullptr) return RET_BAD_PARAMS;
  thread->priority = priority;  // kept only: normal threads have no priorities to give on Linux
  return RET_OK;
}

ret_t tk_thread_set_stack_size(tk_thread_t* thread, uint32_t stack_size) {
  if (thread == nullptr) return RET_BAD_PARAMS;
  if (thread->started) return RET_BUSY;
  thread->stack_size = stack_size;
  return RET_OK;
}

ret_t tk_thread_start(tk_thread_t* thread) {
  if (thread == nullptr) return RET_BAD_PARAMS;
  if (thread->started) return RET_BUSY;
  auto* ref = new std::shared_ptr<thread_state_t>(thread->state);
  thread->state->running.store(true, std::memory_order_release);
  thread->os = tk_os_thread_start(thread_main, ref, thread->stack_size);
  if (thread->os == nullptr) {
    thread->state->running.store(false);
    delete ref;
    return RET_FAIL;
  }
  thread->started = true;
  // Named from here too, so the name shows (ps, /proc) as soon as the start
  // returns, not only once the new thread has run its first lines.
  tk_os_thread_set_name(thread->os, thread->state->name);
  return RET_OK;
}

ret_t tk_thread_join(tk_thread_t* thread) {
  if (thread == nullptr) return RET_BAD_PARAMS;
  if (!thread->started || thread->joined) return RET_OK;
  if (tk_os_thread_is_self(thread->os)) return RET_FAIL;  // would wait for itself
  if (!tk_os_thread_join(thread->os)) return RET_FAIL;
  thread->os = nullptr;
  thread->joined = true;
  return RET_OK;
}

ret_t tk_thread_destroy(tk_thread_t* thread) {
  if (thread == nullptr) return RET_BAD_PARAMS;
  if (thread->started && !thread->joined) tk_os_thread_detach(thread->os);
  delete thread;  // the running thread keeps its own state
  return RET_OK;
}

const char* tk_thread_get_name(tk_thread_t* thread) {
  return thread == nullptr ? nullptr : thread->state->name;
}

bool tk_thread_is_running(tk_thread_t* thread) {
  return thread != nullptr && thread->state->running.load(std::memory_order_acquire);
}

const char* tk_thread_self_name() { return tls_name; }

tk_thread_t* tk_thread_spawn(tk_thread_entry_t entry, void* args, const char* name, uint32_t priority,
                             uint32_t stack_size) {
  tk_thread_t* t = tk_thread_create(entry, args);
  if (t == nullptr) return nullptr;
  if (name != nullptr) tk_thread_set_name(t, name);
  tk_thread_set_priority(t, priority);
  tk_thread_set_stack_size(t, stack_size);
  if (tk_thread_start(t) != RET_OK) {
    tk_thread_destroy(t);
    return nullptr;
  }
  return t;
}

// ---------------------------------------------------------------- mutex

struct tk_mutex_t {
  std::recursive_mutex m;
};

tk_mutex_t* tk_mutex_create() { return new tk_mutex_t(); }

ret_t tk_mutex_lock(tk_mutex_t* mutex) {
  if (mutex == nullptr) return RET_BAD_PARAMS;
  mutex->m.lock();
  return RET_OK;
}

ret_t tk_mutex_try_lock(tk_mutex_t* mutex) {
  if (mutex == nullptr) return RET_BAD_PARAMS;
  return mutex->m.try_lock() ? RET_OK : RET_BUSY;
}

ret_t tk_mutex_unlock(tk_mutex_t* mutex) {
  if (mutex == nullptr) return RET_BAD_PARAMS;
  mutex->m.unlock();
  return RET_OK;
}

ret_t tk_mutex_destroy(tk_mutex_t* mutex) {
  if (mutex == nullptr) return RET_BAD_PARAMS;
  delete mutex;
  return RET_OK;
}

// ---------------------------------------------------------------- semaphore

struct tk_semaphore_t {
  std::mutex m;
  std::condition_variable cv;
  uint64_t count = 0;
};

tk_semaphore_t* tk_semaphore_create(uint32_t value, const char* /*name*/) {
  auto* s = new tk_semaphore_t();
  s->count = value;
  return s;
}

ret_t tk_semaphore_wait(tk_semaphore_t* sem, uint32_t timeout_ms) {
  if (sem == nullptr) return RET_BAD_PARAMS;
  std::unique_lock<std::mutex> g(sem->m);
  auto ready = [sem] { return sem->count > 0; };
  if (timeout_ms == UINT32_MAX) {
    sem->cv.wait(g, ready);
  } else if (!sem->cv.wait_for(g, std::chrono::milliseconds(timeout_ms), ready)) {
    return RET_TIMEOUT;
  }
  --sem->count;
  return RET_OK;
}

ret_t tk_semaphore_post(tk_semaphore_t* sem) {
  if (sem == nullptr) return RET_BAD_PARAMS;
  // Notify under the lock: a waiter that wakes may destroy the semaphore.
  std::lock_guard<std::mutex> g(sem->m);
  ++sem->count;
  sem->cv.notify_one();
  return RET_OK;
}

ret_t tk_semaphore_destroy(tk_semaphore_t* sem) {
  if (sem == nullptr) return RET_BAD_PARAMS;
  delete sem;
  return RET_OK;
}

// ---------------------------------------------------------------- time

void sleep_ms(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

uint64_t time_now_ms() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
