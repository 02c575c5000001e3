// Tables of typed property defaults, written into a property object in
// table order (records are created and restored from them).
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/tk_core.h"

enum prop_kind_t : uint8_t { PROP_U8, PROP_U32, PROP_BOOL, PROP_TEXT };

struct prop_default_t {
  const char* key;
  prop_kind_t kind;
  uint32_t value;    // PROP_U8, PROP_U32, PROP_BOOL (0 / 1)
  const char* text;  // PROP_TEXT
};

// Writes every entry but skip_key (may be nullptr). RET_OK, or RET_FAIL when
// a set was refused (the remaining entries are still written).
ret_t prop_defaults_write(tk_object_t* props, const prop_default_t* table, size_t count,
                          const char* skip_key = nullptr);
