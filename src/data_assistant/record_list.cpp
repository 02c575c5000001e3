/*
 * Keeps opaque item pointers in arrival order and applies the caller's destroy function whenever
 * one leaves the list. Appending, removing and clearing all release items through drop, while get
 * and find lend out pointers that the list still owns. A pointer obtained that way is therefore
 * good only until its item is evicted, removed or cleared.
 */
#include "data_assistant/record_list.h"

#include <deque>
#include <new>

// A deque instead of a linked list: the table reads rows by position, and
// appending and evicting stay constant-time.
struct record_list_t {
  uint32_t capacity = 0;
  record_destroy_t destroy = nullptr;
  record_match_t match = nullptr;
  std::deque<void*> items;
  uint64_t evicted = 0;

  void drop(void* item) const {
    if (destroy && item) destroy(item);
  }
};

record_list_t* record_list_create(int32_t capacity, record_destroy_t destroy, record_match_t match) {
  if (capacity < 0) return nullptr;
  auto* list = new (std::nothrow) record_list_t;
  if (!list) return nullptr;
  list->capacity = static_cast<uint32_t>(capacity);
  list->destroy = destroy;
  list->match = match;
  return list;
}

void record_list_destroy(record_list_t* list) {
  if (!list) return;
  record_list_clear(list);
  delete list;
}

ret_t record_list_append(record_list_t* list, void* item) {
  // Without a list nothing takes the item over, so it remains the caller's.
  if (!list) return RET_BAD_PARAMS;
  // Making room before the push keeps the count within the capacity: with capacity 3 and three
  // items, the oldest goes and the new one becomes position 2.
  if (list->capacity && list->items.size() >= list->capacity) {
    list->drop(list->items.front());
    list->items.pop_front();
    list->evicted++;
  }
  list->items.push_back(item);
  return RET_OK;
}

void* record_list_get(const record_list_t* list, uint32_t index) {
  if (!list || index >= list->items.size()) return nullptr;
  return list->items[index];
}

ret_t record_list_remove(record_list_t* list, uint32_t index) {
  if (!list || index >= list->items.size()) return RET_BAD_PARAMS;
  list->drop(list->items[index]);
  // Items behind the removed one move down a position, so indexes held from before may name other
  // items. A removal does not count as an eviction.
  list->items.erase(list->items.begin() + index);
  return RET_OK;
}

void record_list_clear(record_list_t* list) {
  if (!list) return;
  for (void* item : list->items) list->drop(item);
  // A fresh deque gives its blocks back, so a cleared list holds no memory.
  std::deque<void*>().swap(list->items);
}

void* record_list_find(const record_list_t* list, const void* key, int32_t* index) {
  if (!list || !list->match) return nullptr;
  for (size_t i = 0; i < list->items.size(); i++) {
    if (list->match(list->items[i], key)) {
      // Written only on a match; otherwise the caller's index keeps its old value.
      if (index) *index = static_cast<int32_t>(i);
      return list->items[i];
    }
  }
  return nullptr;
}

uint32_t record_list_count(const record_list_t* list) { return list ? uint32_t(list->items.size()) : 0; }
uint32_t record_list_capacity(const record_list_t* list) { return list ? list->capacity : 0; }
uint64_t record_list_evicted(const record_list_t* list) { return list ? list->evicted : 0; }
