// Inside view of the property object, shared by the adapter's own files
// (the settings file walks the keys in the order they were first set).
#pragma once

#include "toolkit/tk_core.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

enum tk_prop_kind_t : uint8_t {
  TK_PROP_U8,
  TK_PROP_U32,
  TK_PROP_I32,
  TK_PROP_BOOL,
  TK_PROP_TEXT,
  TK_PROP_POINTER,
};

struct tk_prop_t {
  std::string name;
  tk_prop_kind_t kind = TK_PROP_I32;
  int64_t number = 0;  // u8, u32, i32 and bool
  void* pointer = nullptr;
  // Heap strings, so that pointers handed out survive other keys moving.
  std::unique_ptr<std::string> text;
};

struct tk_object_t {
  std::atomic<int32_t> refs{1};
  std::mutex lock;
  std::list<tk_prop_t> order;  // insertion order
  std::unordered_map<std::string, std::list<tk_prop_t>::iterator> index;
};

// Calls visit for each key in insertion order, holding the object's lock.
template <typename F>
void tk_object_visit(tk_object_t* obj, F&& visit) {
  std::lock_guard<std::mutex> g(obj->lock);
  for (const tk_prop_t& p : obj->order) visit(p);
}
