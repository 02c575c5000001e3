// Work done ahead on a thread of its own, never joined (it may outlive a
// short run), that the one who needs its result waits for, bounded.
#pragma once

#include <cstdint>
#include <functional>

struct read_ahead_state_t;

class read_ahead_t {
 public:
  read_ahead_t();
  // Starts `work` on its thread; nothing when it was started before.
  void start(std::function<void()> work);
  // Until the work has ended, at most `ms`; at once when none was started.
  void wait(uint32_t ms);

 private:
  read_ahead_state_t* state_;  // never freed: the thread may outlive the owner
};
