// fontconfig's configuration (its files parsed, the font caches mapped) made
// on a thread while the GUI thread waits for the window system. The library
// is the one Qt's GUI module already loaded: nothing new is linked or loaded.
#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "toolkit/font_config.h"

namespace {

struct read_ahead_t {
  std::mutex m;
  std::condition_variable cv;
  bool started = false;
  bool running = false;
};

// Never freed: the thread may outlive everything else of a short run.
read_ahead_t& state() {
  static auto* s = new read_ahead_t;
  return *s;
}

}  // namespace

void font_config_read_ahead() {
  read_ahead_t& s = state();
  std::lock_guard<std::mutex> guard(s.m);
  if (s.started) return;
  s.started = true;
  void* lib = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_NOLOAD);
  auto init = lib != nullptr ? reinterpret_cast<int (*)()>(dlsym(lib, "FcInit")) : nullptr;
  if (init == nullptr) return;
  s.running = true;
  std::thread([init] {
    init();  // fontconfig keeps the configuration it makes first
    read_ahead_t& st = state();
    {
      std::lock_guard<std::mutex> g(st.m);
      st.running = false;
    }
    st.cv.notify_all();
  }).detach();
}

void font_config_wait(uint32_t ms) {
  read_ahead_t& s = state();
  std::unique_lock<std::mutex> lock(s.m);
  s.cv.wait_for(lock, std::chrono::milliseconds(ms), [&s] { return !s.running; });
}
