// libFuzzer target for "com_list.txt" as the port list reads it back.
//   cmake --preset fuzz && cmake --build build-fuzz --target com_list_fuzz
//   build-fuzz/fuzz/com_list_fuzz -max_total_time=60
// The input is the file. Every port item carries a name of at most 99 bytes
// that holds no newline (a CR inside a line stays), the items are numbered
// from 0 in order, the reset comes first, and nothing queued is left
// unreleased.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "serial/com_discovery.h"

namespace {

int g_resets = 0;
uint32_t g_items = 0;
bool g_bad = false;

ret_t on_reset(void*) {
  if (g_items != 0) g_bad = true;  // the reset after an item
  g_resets++;
  return RET_OK;
}

ret_t on_item(void* ctx) {
  auto* item = static_cast<tk_object_t*>(ctx);
  const char* name = tk_object_get_prop_str(item, "com_name");
  if (name == nullptr || std::strlen(name) > 99 || std::strchr(name, '\n') != nullptr) g_bad = true;
  if (tk_object_get_prop_uint32(item, "com_index", UINT32_MAX) != g_items) g_bad = true;
  g_items++;
  tk_object_unref(item);
  return RET_OK;
}

// The file lives in a folder of this process's own, entered only for the
// read: libFuzzer's own paths may be relative to the starting folder.
int g_home = -1, g_own = -1;
char g_own_path[] = "/tmp/com_list_fuzz.XXXXXX";

void remove_own_folder() {
  std::string file = std::string(g_own_path) + "/" + COM_LIST_FILE;
  unlink(file.c_str());
  rmdir(g_own_path);
}

void setup_once() {
  if (g_own >= 0) return;
  if (mkdtemp(g_own_path) == nullptr) std::abort();
  g_home = open(".", O_RDONLY | O_DIRECTORY);
  g_own = open(g_own_path, O_RDONLY | O_DIRECTORY);
  if (g_home < 0 || g_own < 0) std::abort();
  std::atexit(remove_own_folder);
  idle_manual_install();
  com_discovery_steps_t steps;
  steps.reset = on_reset;
  steps.add_item = on_item;
  com_discovery_set_steps(steps);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setup_once();
  if (fchdir(g_own) != 0) std::abort();
  FILE* f = std::fopen(COM_LIST_FILE, "wb");
  if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();
  g_resets = 0;
  g_items = 0;
  g_bad = false;
  if (com_list_read_back(nullptr) != 0) std::abort();
  if (fchdir(g_home) != 0) std::abort();
  idle_manual_pump();
  if (g_bad || g_resets != 1 || idle_manual_pump() != 0) std::abort();
  // No more items than lines (a last line without its end counts).
  size_t lines = 0;
  for (size_t i = 0; i < size; i++) lines += data[i] == '\n';
  if (size > 0 && data[size - 1] != '\n') lines++;
  if (g_items > lines) std::abort();
  return 0;
}
