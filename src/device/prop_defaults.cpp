/*
 * Walks a caller's table once and writes entries through the setter that their kind selects,
 * passing over the key to skip. A refused set is remembered but does not end the walk.
 */
#include "device/prop_defaults.h"

#include <cstring>

ret_t prop_defaults_write(tk_object_t* props, const prop_default_t* table, size_t count,
                          const char* skip_key) {
  if (props == nullptr || table == nullptr) return RET_BAD_PARAMS;
  ret_t result = RET_OK;
  for (size_t i = 0; i < count; i++) {
    const prop_default_t& d = table[i];
    if (skip_key != nullptr && strcmp(d.key, skip_key) == 0) continue;
    ret_t r = RET_OK;
    switch (d.kind) {
      case PROP_U8: r = tk_object_set_prop_uint8(props, d.key, static_cast<uint8_t>(d.value)); break;
      case PROP_U32: r = tk_object_set_prop_uint32(props, d.key, d.value); break;
      case PROP_BOOL: r = tk_object_set_prop_bool(props, d.key, d.value != 0); break;
      case PROP_TEXT: r = tk_object_set_prop_str(props, d.key, d.text); break;
    }
    // Different setter errors all become RET_FAIL, and later successes do not reset it.
    if (r != RET_OK) result = RET_FAIL;
  }
  return result;
}
