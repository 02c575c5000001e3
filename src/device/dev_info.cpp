/*
 * Maps model names to families through one fixed table and keeps the current model's text behind a
 * mutex; the current family is looked up from that text at each call, never stored.
 */
#include "device/dev_info.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

// Option values are not row positions: QRN151E is the second row but has value 1.
const model_entry_t MODEL_TABLE[MODEL_COUNT] = {
    {"QRN120E", 3, FAMILY_QRN120E}, {"QRN151E", 1, FAMILY_QRN151E}, {"QRN150E", 6, FAMILY_QRN151E},
    {"QRN260F", 2, FAMILY_QRN260F}, {"QRN290F", 4, FAMILY_QRN260F}, {"QRN291F", 5, FAMILY_QRN260F},
};

family_t model_family(const char* model) {
  if (model == nullptr) return FAMILY_NONE;
  for (const model_entry_t& m : MODEL_TABLE) {
    if (strcmp(m.name, model) == 0) return m.family;
  }
  return FAMILY_NONE;
}

namespace {
// The command-line tool's reports may ask for it from a worker's thread.
std::mutex g_model_mutex;
std::string& current_model() {
  static auto* m = new std::string(MODEL_AT_START);  // outlives released threads
  return *m;
}
}  // namespace

void current_model_set(const char* model) {
  // Null is stored as empty text, which matches no row, so current_family() then gives
  // FAMILY_NONE.
  if (model == nullptr) model = "";
  std::lock_guard<std::mutex> guard(g_model_mutex);
  current_model().assign(model, strnlen(model, CURRENT_MODEL_SIZE - 1));
}

// Returns a copy made under the mutex, so a later set cannot change the text a caller holds.
std::string current_model_get() {
  std::lock_guard<std::mutex> guard(g_model_mutex);
  return current_model();
}

family_t current_family() { return model_family(current_model_get().c_str()); }

// Neither closes com_handle nor joins the threads.
void dev_release(dev_info_t* dev) {
  if (dev == nullptr) return;
  if (dev->props != nullptr) tk_object_unref(dev->props);
  if (dev->lock != nullptr) tk_mutex_destroy(dev->lock);
  free(dev);
}
