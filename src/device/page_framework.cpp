/*
 * Turns widget values into stored settings and back, and prepares the row tables that pages are
 * built from. A value is first judged against its row's offset and range, then written to the
 * family's property object by width; reads take the same route with a fall-back. Separate text
 * helpers shape hexadecimal edits without touching properties. Pages with a context get their own
 * copy of the rows, filled in on first use and shared from then on.
 */
#include "device/page_framework.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "device/family.h"

page_derived_t page_value_derive(const page_row_t* row, int32_t value) {
  // No range test here: the result may be negative or wide, and page_store cuts it to the width,
  // so -1 lands in a u8 as 255.
  if (row->range == PAGE_ANY) return {PAGE_STORE, static_cast<int64_t>(value) - row->offset, false};
  // The whole value is tested, not only its low byte: 257 is out of range
  // for a u8 setting, not 1.
  const int64_t v = static_cast<int64_t>(value) - row->offset;
  // The bounds apply to the stored value, after the offset: with offset 1 and max 255, a shown 256
  // still passes as 255.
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

// PAGE_TEXT leaves r at RET_BAD_PARAMS, so a text row sent here fails and prints its message
// instead of storing anything.
bool page_store(const page_t* page, const char* key, page_width_t width, int64_t value, const char* message) {
  tk_object_t* props = props_of(page);
  ret_t r = RET_BAD_PARAMS;
  switch (width) {
    case PAGE_U8: r = tk_object_set_prop_uint8(props, key, static_cast<uint8_t>(value & 0xFF)); break;
    case PAGE_U32: r = tk_object_set_prop_uint32(props, key, static_cast<uint32_t>(value)); break;
    case PAGE_BOOL: r = tk_object_set_prop_bool(props, key, value != 0); break;
    case PAGE_TEXT: break;  // texts go through page_store_text
  }
  if (r == RET_OK) return true;
  if (message != nullptr) log_printf("%s", message);
  return false;
}

uint32_t page_get(const page_t* page, const char* key, page_width_t width, uint32_t fallback) {
  tk_object_t* props = props_of(page);
  switch (width) {
    case PAGE_U8: return tk_object_get_prop_uint8(props, key, static_cast<uint8_t>(fallback));
    case PAGE_BOOL: return tk_object_get_prop_bool(props, key, fallback != 0) ? 1 : 0;
    // PAGE_TEXT also ends up here and is read as a number; texts need page_get_text.
    default: return tk_object_get_prop_uint32(props, key, fallback);
  }
}

std::string page_get_text(const page_t* page, const char* key) {
  return tk_object_get_prop_string(props_of(page), key, "");
}

bool page_store_text(const page_t* page, const char* key, const char* text, const char* message) {
  if (tk_object_set_prop_str(props_of(page), key, text) == RET_OK) return true;
  if (message != nullptr) log_printf("%s", message);
  return false;
}

void page_stored(const page_t* page, const page_row_t* row, uint32_t value) {
  if (page->family->stored != nullptr) page->family->stored(page, row, value);
}

// ---------------------------------------------------------------- hexadecimal edits

std::string page_hex_resting(uint32_t value, uint8_t digits) {
  const std::string plain = page_hex_editing(value, digits);
  std::string out;
  for (size_t i = 0; i < plain.size(); i += 2) {
    if (i > 0) out += ' ';
    out.append(plain, i, 2);
  }
  return out;
}

std::string page_hex_editing(uint32_t value, uint8_t digits) {
  char text[16];
  if (digits == 2)
    snprintf(text, sizeof(text), "%02X", value & 0xFF);
  else
    snprintf(text, sizeof(text), "%08X", value);
  return text;
}

// The cast matters: isxdigit is undefined for a negative char, which a non-ASCII byte can be.
static bool bad_hex(char c) { return c == ' ' || !isxdigit(static_cast<unsigned char>(c)); }

bool page_hex_drop_one(std::string* text, size_t* at) {
  if (text->empty()) return false;
  size_t i = text->size() - 1;
  // The last character is good, so scan from the front and stop short of it. "1G2" loses the G,
  // with *at = 1; reaching the last index means the text is clean.
  if (!bad_hex((*text)[i])) {
    i = 0;
    while (i + 1 < text->size() && !bad_hex((*text)[i])) i++;
    if (i + 1 == text->size()) return false;
  }
  text->erase(i, 1);
  *at = i;
  return true;
}

// "1AB" into "00 00 00 00" gives "00 00 01 AB": B and A fill the last pair, the blank is skipped,
// and 1 goes before it.
std::string page_right_align(const std::string& typed, const char* templ) {
  std::string out = templ;
  size_t places = 0;
  for (char c : out) places += c != ' ';
  // Capping n at the digit places keeps the leftward walk below from running past the start of the
  // template.
  const size_t n = typed.size() < places ? typed.size() : places;
  size_t pos = out.size();
  for (size_t k = n; k > 0; k--) {
    do pos--;
    while (out[pos] == ' ');
    out[pos] = typed[k - 1];
  }
  return out;
}

// ---------------------------------------------------------------- page scroll

int16_t page_wheel_position(int16_t position, int32_t dy) {
  // Computed in 32 bits and then bounded: 450 moved down gives 550, held at 500. A dy of 0 counts
  // as down.
  int32_t p = position + (dy > 0 ? -100 : 100);
  if (p > 500) p = 500;
  if (p < 0) p = 0;
  return static_cast<int16_t>(p);
}

// In double precision: 500 x 0.366 must come out as 183, not 182.99...
int32_t page_scroll_offset(int32_t bar_value) { return static_cast<int32_t>(bar_value * 0.366); }

void page_register_tabs(family_t family, const page_entry_t (&tabs)[PAGE_TAB_COUNT]) {
  for (int tab = 0; tab < PAGE_TAB_COUNT; tab++) family_set_page(family, tab, tabs[tab].init, tabs[tab].bound_flag);
}

ret_t page_render(const page_t* page) {
  return page->family->render != nullptr ? page->family->render() : RET_OK;
}

std::string page_text(const page_ctx_t* ctx, const char* text) {
  if (text == nullptr) return std::string();
  std::string out(text);
  if (ctx == nullptr || ctx->n == nullptr) return out;
  // The search resumes behind the inserted text, so a replacement is never itself expanded.
  static const std::string kMark = "{n}";
  for (size_t at = out.find(kMark); at != std::string::npos; at = out.find(kMark, at + std::strlen(ctx->n)))
    out.replace(at, kMark.size(), ctx->n);
  return out;
}

namespace {

// The rows of one page with its context filled in; the texts live here.
struct filled_page_t {
  // A deque, because push_back leaves existing elements in place; in a growing vector, short
  // strings would move and the pointers keep() handed out would dangle.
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
  // Held through lookup and filling, so two threads cannot build the same page twice. The returned
  // reference stays good after unlocking, as entries are neither erased nor changed.
  std::lock_guard<std::mutex> guard(*mutex);
  auto it = cache->find(page);
  if (it != cache->end()) return *it->second;
  auto* f = new filled_page_t();
  f->name = f->keep(page->ctx, page->name);
  for (uint32_t i = 0; i < page->row_count; i++) {
    // A shallow copy: the option, switch, edit and scroll tables are still the originals, so any
    // "{n}" in their texts is not filled in here.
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
  // An empty table gives nullptr, since data() of an empty vector need not be null.
  return f.rows.empty() ? nullptr : f.rows.data();
}

const char* page_name(const page_t* page) { return page->ctx == nullptr ? page->name : filled(page).name; }
