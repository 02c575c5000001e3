#include "device/page_framework.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "device/family.h"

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

std::string page_text(const page_ctx_t* ctx, const char* text) {
  if (text == nullptr) return std::string();
  std::string out(text);
  if (ctx == nullptr || ctx->n == nullptr) return out;
  static const std::string kMark = "{n}";
  for (size_t at = out.find(kMark); at != std::string::npos; at = out.find(kMark, at + std::strlen(ctx->n)))
    out.replace(at, kMark.size(), ctx->n);
  return out;
}

namespace {

// The rows of one page with its context filled in; the texts live here.
struct filled_page_t {
  std::deque<std::string> texts;
  std::vector<page_row_t> rows;
  const char* name = nullptr;

  const char* keep(const page_ctx_t* ctx, const char* text) {
    if (text == nullptr) return nullptr;
    texts.push_back(page_text(ctx, text));
    return texts.back().c_str();
  }
};

const filled_page_t& filled(const page_t* page) {
  // Kept for the run: row handlers hold pointers into them.
  static auto* cache = new std::unordered_map<const page_t*, filled_page_t*>();
  static std::mutex* mutex = new std::mutex();
  std::lock_guard<std::mutex> guard(*mutex);
  auto it = cache->find(page);
  if (it != cache->end()) return *it->second;
  auto* f = new filled_page_t();
  f->name = f->keep(page->ctx, page->name);
  for (uint32_t i = 0; i < page->row_count; i++) {
    page_row_t row = page->rows[i];
    row.widget = f->keep(page->ctx, row.widget);
    row.key = f->keep(page->ctx, row.key);
    row.range_message = f->keep(page->ctx, row.range_message);
    row.store_message = f->keep(page->ctx, row.store_message);
    f->rows.push_back(row);
  }
  cache->emplace(page, f);
  return *f;
}

}  // namespace

const page_row_t* page_rows(const page_t* page) {
  if (page->ctx == nullptr) return page->rows;
  const filled_page_t& f = filled(page);
  return f.rows.empty() ? nullptr : f.rows.data();
}

const char* page_name(const page_t* page) { return page->ctx == nullptr ? page->name : filled(page).name; }
