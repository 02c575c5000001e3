// The idle queue interface and the hand-pumped dispatcher.
#include "toolkit/tk_core.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <utility>

namespace {

std::atomic<idle_dispatch_t> g_dispatch{nullptr};

struct manual_queue_t {
  std::mutex lock;
  std::deque<std::pair<idle_func_t, void*>> calls;
};

// Leaked on purpose: threads released without waiting may queue at exit.
manual_queue_t& manual() {
  static manual_queue_t* q = new manual_queue_t();
  return *q;
}

void manual_dispatch(idle_func_t fn, void* ctx) {
  manual_queue_t& q = manual();
  std::lock_guard<std::mutex> g(q.lock);
  q.calls.emplace_back(fn, ctx);
}

}  // namespace

void idle_set_dispatcher(idle_dispatch_t dispatch) { g_dispatch.store(dispatch, std::memory_order_release); }

ret_t idle_queue(idle_func_t fn, void* ctx) {
  if (fn == nullptr) return RET_BAD_PARAMS;
  idle_dispatch_t d = g_dispatch.load(std::memory_order_acquire);
  if (d == nullptr) return RET_FAIL;
  d(fn, ctx);
  return RET_OK;
}

void idle_manual_install() {
  manual();
  idle_set_dispatcher(manual_dispatch);
}

uint32_t idle_manual_pump() {
  manual_queue_t& q = manual();
  uint32_t ran = 0;
  for (;;) {
    std::pair<idle_func_t, void*> call;
    {
      std::lock_guard<std::mutex> g(q.lock);
      if (q.calls.empty()) break;
      call = q.calls.front();
      q.calls.pop_front();
    }
    call.first(call.second);  // outside the lock: it may queue more
    ++ran;
  }
  return ran;
}
