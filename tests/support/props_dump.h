// A property object as "key:kind=value" lines in insertion order, so tests
// compare keys, kinds and values at once.
#pragma once

#include <string>
#include <vector>

#include "toolkit/tk_object_impl.h"

namespace tw_test {

inline std::vector<std::string> props_dump(tk_object_t* obj) {
  std::vector<std::string> out;
  tk_object_visit(obj, [&](const tk_prop_t& p) {
    std::string line = p.name;
    switch (p.kind) {
      case TK_PROP_U8: line += ":u8=" + std::to_string(p.number); break;
      case TK_PROP_U32: line += ":u32=" + std::to_string(p.number); break;
      case TK_PROP_BOOL: line += std::string(":bool=") + (p.number ? "true" : "false"); break;
      case TK_PROP_TEXT: line += ":text=" + (p.text ? *p.text : std::string()); break;
      default: line += ":other"; break;
    }
    out.push_back(line);
  });
  return out;
}

}  // namespace tw_test
