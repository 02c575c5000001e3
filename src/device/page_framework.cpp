#include "device/page_framework.h"

#include "app/page_refresh.h"

page_derived_t page_value_derive(const page_row_t* row, int32_t value) {
  // The whole value is tested, not only its low byte: 257 is out of range
  // for a u8 setting, not 1.
  const int64_t v = static_cast<int64_t>(value) - row->offset;
  if (v > row->max) {
    if (row->range == PAGE_CLAMP) return {PAGE_CLAMPED, row->max, true};
    return {PAGE_REFUSED, v, true};
  }
  if (v < row->min) {
    if (row->range == PAGE_CLAMP) return {PAGE_CLAMPED, row->min, false};
    return {PAGE_REFUSED, v, true};
  }
  return {PAGE_STORE, v, false};
}

tk_mutex_t* page_lock(const page_t* page) { return family_lock(page->family->family); }

static tk_object_t* props_of(const page_t* page) {
  return page->family->props != nullptr ? page->family->props() : nullptr;
}

bool page_store(const page_t* page, const char* key, page_width_t width, int64_t value, const char* message) {
  tk_object_t* props = props_of(page);
  const ret_t r = width == PAGE_U8 ? tk_object_set_prop_uint8(props, key, static_cast<uint8_t>(value & 0xFF))
                                   : tk_object_set_prop_uint32(props, key, static_cast<uint32_t>(value));
  if (r == RET_OK) return true;
  if (message != nullptr) log_printf("%s", message);
  return false;
}

uint32_t page_get(const page_t* page, const char* key, page_width_t width, uint32_t fallback) {
  tk_object_t* props = props_of(page);
  if (width == PAGE_U8) return tk_object_get_prop_uint8(props, key, static_cast<uint8_t>(fallback));
  return tk_object_get_prop_uint32(props, key, fallback);
}

ret_t page_render(const page_t* page) {
  return page->family->render != nullptr ? page->family->render() : RET_OK;
}
