#include "device/dev_info.h"

#include <cstdlib>
#include <cstring>

#include "family_qrn120e/qrn120e_regs.h"
#include "family_qrn151e/qrn151e_regs.h"
#include "family_qrn260f/qrn260f_regs.h"

char g_current_model[CURRENT_MODEL_SIZE] = "QRN151E";
dev_info_t* g_dev_qrn260f = nullptr;
dev_info_t* g_dev_qrn120e = nullptr;
dev_info_t* g_dev_qrn151e = nullptr;
qrn151e_holders_t g_qrn151e = {};

const model_entry_t MODEL_TABLE[MODEL_COUNT] = {
    {"QRN120E", 3, FAMILY_QRN120E}, {"QRN151E", 1, FAMILY_QRN151E}, {"QRN150E", 6, FAMILY_QRN151E},
    {"QRN260F", 2, FAMILY_QRN260F}, {"QRN290F", 4, FAMILY_QRN260F}, {"QRN291F", 5, FAMILY_QRN260F},
};

namespace {

struct family_workers_t {
  worker_entry_t connect;
  worker_entry_t write;
  worker_entry_t read;
};
// Indexed by family_t; filled at start-up, before any record is made.
family_workers_t g_workers[4] = {};

void fill_record(dev_info_t* dev, const char* name, family_t family) {
  dev->name = name;
  dev->props = object_default_create();
  dev->lock = tk_mutex_create();
  dev->connect_worker = g_workers[family].connect;
  dev->write_worker = g_workers[family].write;
  dev->read_worker = g_workers[family].read;
}

}  // namespace

family_t model_family(const char* model) {
  if (model == nullptr) return FAMILY_NONE;
  for (const model_entry_t& m : MODEL_TABLE) {
    if (strcmp(m.name, model) == 0) return m.family;
  }
  return FAMILY_NONE;
}

void current_model_set(const char* model) {
  if (model == nullptr) model = "";
  size_t n = strnlen(model, CURRENT_MODEL_SIZE - 1);
  memmove(g_current_model, model, n);
  g_current_model[n] = '\0';
}

void dev_set_family_workers(family_t family, worker_entry_t connect, worker_entry_t write, worker_entry_t read) {
  if (family != FAMILY_QRN260F && family != FAMILY_QRN120E && family != FAMILY_QRN151E) return;
  g_workers[family] = {connect, write, read};
}

dev_info_t* dev_open(const char* model) {
  dev_info_t* dev = static_cast<dev_info_t*>(calloc(1, sizeof(dev_info_t)));
  if (dev == nullptr) return nullptr;
  switch (model_family(model)) {
    case FAMILY_QRN260F:
      fill_record(dev, "QRN260F", FAMILY_QRN260F);
      dev->pack = qrn260f_pack;
      dev->unpack = qrn260f_unpack;
      dev->render = qrn260f_render;
      qrn260f_write_defaults(dev->props, true);
      break;
    case FAMILY_QRN120E:
      fill_record(dev, "QRN120E", FAMILY_QRN120E);
      dev->pack = qrn120e_pack;
      dev->unpack = qrn120e_unpack;
      dev->render = qrn120e_render;
      qrn120e_write_defaults(dev->props);
      break;
    default:  // the QRN151E record (and any other text) stays empty
      break;
  }
  return dev;
}

void dev_release(dev_info_t* dev) {
  if (dev == nullptr) return;
  if (dev->props != nullptr) tk_object_unref(dev->props);
  if (dev->lock != nullptr) tk_mutex_destroy(dev->lock);
  free(dev);
}

tk_mutex_t* family_lock(family_t family) {
  switch (family) {
    case FAMILY_QRN260F: return g_dev_qrn260f != nullptr ? g_dev_qrn260f->lock : nullptr;
    case FAMILY_QRN120E: return g_dev_qrn120e != nullptr ? g_dev_qrn120e->lock : nullptr;
    case FAMILY_QRN151E: return g_qrn151e.lock;
    default: return nullptr;
  }
}

ret_t qrn151e_holders_init() {
  if (g_qrn151e.props == nullptr) {
    tk_object_t* props = object_default_create();
    if (props == nullptr) return RET_OOM;
    qrn151e_write_defaults(props);
    g_qrn151e.props = props;
  }
  if (g_qrn151e.lock == nullptr) {
    g_qrn151e.lock = tk_mutex_create();
    if (g_qrn151e.lock == nullptr) return RET_OOM;
  }
  return RET_OK;
}
