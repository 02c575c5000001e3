#include "device/dev_info.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "device/family.h"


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
  if (model == nullptr) model = "";
  std::lock_guard<std::mutex> guard(g_model_mutex);
  current_model().assign(model, strnlen(model, CURRENT_MODEL_SIZE - 1));
}

std::string current_model_get() {
  std::lock_guard<std::mutex> guard(g_model_mutex);
  return current_model();
}

family_t current_family() { return model_family(current_model_get().c_str()); }

dev_info_t* dev_open(const char* model) {
  dev_info_t* dev = static_cast<dev_info_t*>(calloc(1, sizeof(dev_info_t)));
  if (dev == nullptr) return nullptr;
  // The QRN151E record (and any other text) stays empty.
  const family_desc_t* desc = family_desc(model_family(model));
  if (desc == nullptr || desc->record_name == nullptr) return dev;
  dev->name = desc->record_name;
  dev->props = object_default_create();
  dev->lock = tk_mutex_create();
  dev->connect_worker = desc->entries[FAMILY_OP_CONNECT];
  dev->write_worker = desc->entries[FAMILY_OP_WRITE];
  dev->read_worker = desc->entries[FAMILY_OP_READ];
  dev->pack = desc->pack;
  dev->unpack = desc->unpack;
  dev->render = desc->record_render;
  if (desc->write_defaults != nullptr) desc->write_defaults(dev->props);
  return dev;
}

void dev_release(dev_info_t* dev) {
  if (dev == nullptr) return;
  if (dev->props != nullptr) tk_object_unref(dev->props);
  if (dev->lock != nullptr) tk_mutex_destroy(dev->lock);
  free(dev);
}

ret_t family_holders_init(family_t family) {
  const family_desc_t* desc = family_desc(family);
  if (desc == nullptr || desc->record_name != nullptr) return RET_OK;
  family_holders_t& h = family_holders(family);
  if (h.props == nullptr) {
    tk_object_t* props = object_default_create();
    if (props == nullptr) return RET_OOM;
    if (desc->write_defaults != nullptr) desc->write_defaults(props);
    h.props = props;
  }
  if (h.lock == nullptr) {
    h.lock = tk_mutex_create();
    if (h.lock == nullptr) return RET_OOM;
  }
  return RET_OK;
}

ret_t qrn151e_holders_init() { return family_holders_init(FAMILY_QRN151E); }
