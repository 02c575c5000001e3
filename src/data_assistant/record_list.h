// A bounded list of owned items: appending to a full list destroys the
// oldest item first, so memory stays bounded however long it is fed.
// Not synchronised: its owner guards it (the data link's mutex).
#pragma once

#include <cstdint>

#include "toolkit/tk_core.h"

typedef void (*record_destroy_t)(void* item);
// True when `item` is the one `key` names.
typedef bool (*record_match_t)(const void* item, const void* key);

struct record_list_t;

// capacity 0 keeps every item; a negative capacity fails (nullptr). destroy
// and match may be null (items are then not destroyed / find finds nothing).
record_list_t* record_list_create(int32_t capacity, record_destroy_t destroy, record_match_t match);
// Destroys every item, then the list.
void record_list_destroy(record_list_t* list);

ret_t record_list_append(record_list_t* list, void* item);
// Position 0 is the oldest item; nullptr outside the list.
void* record_list_get(const record_list_t* list, uint32_t index);
ret_t record_list_remove(record_list_t* list, uint32_t index);
void record_list_clear(record_list_t* list);
// The first item that match accepts for key, and its position; nullptr if none.
void* record_list_find(const record_list_t* list, const void* key, int32_t* index);

uint32_t record_list_count(const record_list_t* list);
uint32_t record_list_capacity(const record_list_t* list);
// Items the bound has pushed out since the list was made.
uint64_t record_list_evicted(const record_list_t* list);
