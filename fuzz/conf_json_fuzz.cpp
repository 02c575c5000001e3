// libFuzzer target for the settings reader (nlohmann-json under our bounds).
//   cmake --preset fuzz && cmake --build build-fuzz --target conf_json_fuzz
//   build-fuzz/fuzz/conf_json_fuzz -max_total_time=60
// Whatever parses must save and load again to the same keys and values.
#include "toolkit/tk_core.h"
#include "toolkit/tk_object_impl.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tk_object_t* c = conf_json_parse(reinterpret_cast<const char*>(data), size);
  if (c == nullptr) return 0;
  static const std::string path = "/tmp/conf_json_fuzz." + std::to_string(getpid()) + ".json";
  if (conf_json_save_as(c, path.c_str()) != RET_OK) std::abort();
  tk_object_t* again = conf_json_load(path.c_str(), false);
  if (again == nullptr || tk_object_get_prop_count(again) != tk_object_get_prop_count(c)) std::abort();
  std::vector<std::string> names;
  tk_object_visit(c, [&](const tk_prop_t& p) { names.push_back(p.name); });
  for (const std::string& n : names)
    if (tk_object_get_prop_string(again, n.c_str(), "\x01missing") != tk_object_get_prop_string(c, n.c_str()))
      std::abort();
  tk_object_unref(again);
  tk_object_unref(c);
  return 0;
}
