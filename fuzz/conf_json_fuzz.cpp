// libFuzzer target for the settings parser.
//   clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc \
//     fuzz/conf_json_fuzz.cpp src/app/conf_json.cpp src/app/tk_object.cpp \
//     src/app/tk_log.cpp src/app/tk_misc.cpp -o conf_json_fuzz
// Whatever parses must save and parse again to the same keys.
#include "app/tk_core.h"
#include "app/tk_object_impl.h"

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
