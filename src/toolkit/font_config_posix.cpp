// fontconfig's configuration (its files parsed, the font caches mapped) made
// on a thread while the GUI thread waits for the window system. The library
// is the one Qt's GUI module already loaded: nothing new is linked or loaded.
#include <dlfcn.h>

#include "toolkit/font_config.h"
#include "toolkit/read_ahead.h"

namespace {

read_ahead_t& ahead() {
  static read_ahead_t a;  // its state is never freed: the thread may outlive it
  return a;
}

}  // namespace

void font_config_read_ahead() {
  void* lib = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_NOLOAD);
  auto init = lib != nullptr ? reinterpret_cast<int (*)()>(dlsym(lib, "FcInit")) : nullptr;
  if (init == nullptr) return;
  ahead().start([init] { init(); });  // fontconfig keeps the configuration it makes first
}

void font_config_wait(uint32_t ms) { ahead().wait(ms); }
