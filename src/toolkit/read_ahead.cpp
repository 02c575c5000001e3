/*
 * Runs one piece of work on a detached thread; a flag under a mutex and a condition variable tell
 * a waiter when it has ended.
 */
#include "toolkit/read_ahead.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct read_ahead_state_t {
  std::mutex m;
  std::condition_variable cv;
  bool started = false;
  bool running = false;
};

read_ahead_t::read_ahead_t() : state_(new read_ahead_state_t) {}

void read_ahead_t::start(std::function<void()> work) {
  read_ahead_state_t* s = state_;
  std::lock_guard<std::mutex> guard(s->m);
  if (s->started) return;
  s->started = true;
  // Set before the thread exists, so that a wait right after start cannot take unstarted work for
  // finished.
  s->running = true;
  std::thread([s, work = std::move(work)] {
    work();
    {
      std::lock_guard<std::mutex> g(s->m);
      s->running = false;
    }
    s->cv.notify_all();
  }).detach();
}

void read_ahead_t::wait(uint32_t ms) {
  read_ahead_state_t* s = state_;
  std::unique_lock<std::mutex> lock(s->m);
  // The predicate ignores spurious wake-ups and catches work that ended before the wait began.
  s->cv.wait_for(lock, std::chrono::milliseconds(ms), [s] { return !s->running; });
}
