#include "device/code_view.h"

#include <atomic>

namespace {
// Set at start-up (or by a test) and read on the GUI thread; atomics keep a
// late install well-defined for workers that never call the hooks anyway.
std::atomic<bool (*)(const char*, int32_t*)> g_read_value{nullptr};
std::atomic<int (*)(const char*)> g_set_text{nullptr};
}  // namespace

void code_view_set_hooks(const code_view_hooks_t* hooks) {
  g_read_value.store(hooks ? hooks->read_value : nullptr);
  g_set_text.store(hooks ? hooks->set_text : nullptr);
}

bool code_view_read_value(const char* name, int32_t* value) {
  auto read = g_read_value.load();
  if (read == nullptr || name == nullptr || value == nullptr) return false;
  return read(name, value);
}

int32_t code_view_value(const char* name) {
  int32_t value = 0;
  return code_view_read_value(name, &value) ? value : 0;
}

int code_view_set_text(const char* text) {
  auto set = g_set_text.load();
  if (set == nullptr || text == nullptr) return 1;
  return set(text);
}
