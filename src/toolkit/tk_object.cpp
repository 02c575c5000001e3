// Typed property objects.
#include "toolkit/tk_object_impl.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Call with obj->lock held. The result points into the object's own entry, so it must not be used
// after the lock is released.
tk_prop_t* find(tk_object_t* obj, const char* name) {
  auto it = obj->index.find(name);
  return it == obj->index.end() ? nullptr : &*it->second;
}

// Finds the entry or appends an empty one, with obj->lock held by the caller. Setting an existing
// name keeps its place in `order`; a new one goes to the end. The index stores positions in
// `order`, so these have to stay valid as entries come and go.
tk_prop_t& slot(tk_object_t* obj, const char* name) {
  auto it = obj->index.find(name);
  if (it != obj->index.end()) return *it->second;
  obj->order.emplace_back();
  auto pos = std::prev(obj->order.end());
  pos->name = name;
  obj->index.emplace(pos->name, pos);
  return *pos;
}

// Shared by the numeric and bool setters. The fields of the former kind are cleared, and dropping
// the text ends any pointer tk_object_get_prop_str gave out for this entry.
ret_t set_number(tk_object_t* obj, const char* name, tk_prop_kind_t kind, int64_t value) {
  if (obj == nullptr || name == nullptr) return RET_BAD_PARAMS;
  std::lock_guard<std::mutex> g(obj->lock);
  tk_prop_t& p = slot(obj, name);
  p.kind = kind;
  p.number = value;
  p.pointer = nullptr;
  p.text.reset();
  return RET_OK;
}

// Numeric reading of any entry; false when it has none (pointer).
bool number_of(const tk_prop_t& p, int64_t* out) {
  switch (p.kind) {
    case TK_PROP_U8:
    case TK_PROP_U32:
    case TK_PROP_I32:
    case TK_PROP_BOOL:
      *out = p.number;
      return true;
    case TK_PROP_TEXT: {
      const char* s = p.text ? p.text->c_str() : "";
      // Only the exact lower-case words count as 1 and 0. Other texts are read by their leading
      // digits: "12abc" gives 12, while "abc" has no number and the getter falls back to its
      // default.
      if (p.text && (*p.text == "true" || *p.text == "false")) {
        *out = *p.text == "true";
        return true;
      }
      char* end = nullptr;
      long long v = std::strtoll(s, &end, 10);
      if (end == s) return false;
      *out = v;
      return true;
    }
    case TK_PROP_POINTER:
      return false;
  }
  return false;
}

// False for a missing entry as well as for one without a number, so the typed getters return their
// default in both cases.
bool get_number(tk_object_t* obj, const char* name, int64_t* out) {
  if (obj == nullptr || name == nullptr) return false;
  std::lock_guard<std::mutex> g(obj->lock);
  tk_prop_t* p = find(obj, name);
  return p != nullptr && number_of(*p, out);
}

}  // namespace

tk_object_t* object_default_create() { return new tk_object_t(); }

tk_object_t* tk_object_ref(tk_object_t* obj) {
  // Relaxed is enough here, as the caller already holds a reference that keeps the object alive.
  if (obj != nullptr) obj->refs.fetch_add(1, std::memory_order_relaxed);
  return obj;
}

ret_t tk_object_unref(tk_object_t* obj) {
  if (obj == nullptr) return RET_BAD_PARAMS;
  // fetch_sub returns the count before the decrement, so 1 means this was the last reference.
  // Acquire-release ordering makes the other threads' earlier writes visible before the delete.
  if (obj->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete obj;
  return RET_OK;
}

ret_t tk_object_set_prop_uint8(tk_object_t* obj, const char* name, uint8_t value) {
  return set_number(obj, name, TK_PROP_U8, value);
}
ret_t tk_object_set_prop_uint32(tk_object_t* obj, const char* name, uint32_t value) {
  return set_number(obj, name, TK_PROP_U32, value);
}
ret_t tk_object_set_prop_int(tk_object_t* obj, const char* name, int32_t value) {
  return set_number(obj, name, TK_PROP_I32, value);
}
ret_t tk_object_set_prop_bool(tk_object_t* obj, const char* name, bool value) {
  return set_number(obj, name, TK_PROP_BOOL, value ? 1 : 0);
}

ret_t tk_object_set_prop_str(tk_object_t* obj, const char* name, const char* value) {
  if (obj == nullptr || name == nullptr || value == nullptr) return RET_BAD_PARAMS;
  std::lock_guard<std::mutex> g(obj->lock);
  tk_prop_t& p = slot(obj, name);
  p.kind = TK_PROP_TEXT;
  p.number = 0;
  p.pointer = nullptr;
  // The new string is built before the old one is freed, so `value` may point to this entry's own
  // current text.
  p.text = std::make_unique<std::string>(value);  // a fresh string: old pointers end here
  return RET_OK;
}

ret_t tk_object_set_prop_pointer(tk_object_t* obj, const char* name, void* value) {
  if (obj == nullptr || name == nullptr) return RET_BAD_PARAMS;
  std::lock_guard<std::mutex> g(obj->lock);
  tk_prop_t& p = slot(obj, name);
  p.kind = TK_PROP_POINTER;
  p.number = 0;
  // Only the address is kept; the caller looks after what it points to.
  p.pointer = value;
  p.text.reset();
  return RET_OK;
}

uint8_t tk_object_get_prop_uint8(tk_object_t* obj, const char* name, uint8_t defval) {
  int64_t v;
  // The cast wraps and does not clamp: a stored 300 reads as 44, since 300 - 256 = 44. The other
  // integer getters narrow in the same way.
  return get_number(obj, name, &v) ? static_cast<uint8_t>(v) : defval;
}
uint32_t tk_object_get_prop_uint32(tk_object_t* obj, const char* name, uint32_t defval) {
  int64_t v;
  return get_number(obj, name, &v) ? static_cast<uint32_t>(v) : defval;
}
int32_t tk_object_get_prop_int(tk_object_t* obj, const char* name, int32_t defval) {
  int64_t v;
  return get_number(obj, name, &v) ? static_cast<int32_t>(v) : defval;
}
bool tk_object_get_prop_bool(tk_object_t* obj, const char* name, bool defval) {
  int64_t v;
  return get_number(obj, name, &v) ? v != 0 : defval;
}

// Text of an entry under the object's lock; numbers are rendered and kept
// with the entry, so the pointer lives as long as a text's would.
static const char* text_locked(tk_prop_t* p) {
  if (p == nullptr || p->kind == TK_PROP_POINTER) return nullptr;
  if (p->kind != TK_PROP_TEXT) {
    char buf[32];
    if (p->kind == TK_PROP_BOOL)
      std::snprintf(buf, sizeof buf, "%s", p->number ? "true" : "false");
    else
      std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(p->number));
    // The kind stays numeric; the text is just a rendering beside it. It is replaced only when it
    // differs, so repeated reads of an unchanged number return the same pointer.
    if (!p->text || *p->text != buf) p->text = std::make_unique<std::string>(buf);
  }
  return p->text->c_str();
}

// The pointer is good until the entry is set again or removed, by any thread. Null means a missing
// entry or one that holds a pointer.
const char* tk_object_get_prop_str(tk_object_t* obj, const char* name) {
  if (obj == nullptr || name == nullptr) return nullptr;
  std::lock_guard<std::mutex> g(obj->lock);
  return text_locked(find(obj, name));
}

std::string tk_object_get_prop_string(tk_object_t* obj, const char* name, const std::string& defval) {
  if (obj == nullptr || name == nullptr) return defval;
  std::lock_guard<std::mutex> g(obj->lock);
  const char* s = text_locked(find(obj, name));
  // Copied while the lock is still held, so the result stays usable whatever other threads do to
  // the entry.
  return s ? std::string(s) : defval;
}

void* tk_object_get_prop_pointer(tk_object_t* obj, const char* name) {
  if (obj == nullptr || name == nullptr) return nullptr;
  std::lock_guard<std::mutex> g(obj->lock);
  tk_prop_t* p = find(obj, name);
  // Null also for an entry of another kind; tk_object_has_prop tells a missing entry from a stored
  // null.
  return p != nullptr && p->kind == TK_PROP_POINTER ? p->pointer : nullptr;
}

bool tk_object_has_prop(tk_object_t* obj, const char* name) {
  if (obj == nullptr || name == nullptr) return false;
  std::lock_guard<std::mutex> g(obj->lock);
  return find(obj, name) != nullptr;
}

ret_t tk_object_remove_prop(tk_object_t* obj, const char* name) {
  if (obj == nullptr || name == nullptr) return RET_BAD_PARAMS;
  std::lock_guard<std::mutex> g(obj->lock);
  auto it = obj->index.find(name);
  if (it == obj->index.end()) return RET_NOT_FOUND;
  // The position is taken out before erase invalidates `it`. Index and list must lose the entry
  // under the same lock, or a lookup could reach an erased one.
  auto pos = it->second;
  obj->index.erase(it);
  obj->order.erase(pos);
  return RET_OK;
}

uint32_t tk_object_get_prop_count(tk_object_t* obj) {
  if (obj == nullptr) return 0;
  std::lock_guard<std::mutex> g(obj->lock);
  return static_cast<uint32_t>(obj->order.size());
}
