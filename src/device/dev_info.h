// Device records, the QRN151E family's program-wide holders, the model
// registry and the current model text.
#pragma once

#include "device/families.h"
#include "toolkit/tk_core.h"

struct serial_port_t;  // an open serial port (serial layer)
struct dev_info_t;

typedef void* (*worker_entry_t)(void* arg);  // argument: the run's worker_args_t (exchange_workers.h)
typedef ret_t (*dev_op_t)(dev_info_t* dev);

enum family_t : int { FAMILY_NONE = 0, TW_FAMILIES(TW_FAMILY_VALUE) };

struct dev_info_t {
  const char* name;  // "QRN260F", "QRN120E", or nullptr for the QRN151E record
  serial_port_t* com_handle;
  tk_thread_t* connect_thread;
  worker_entry_t connect_worker;
  tk_thread_t* write_thread;
  worker_entry_t write_worker;
  tk_thread_t* read_thread;
  worker_entry_t read_worker;
  dev_op_t pack;
  dev_op_t unpack;
  dev_op_t render;
  tk_object_t* props;
  uint8_t refresh;
  uint8_t port_open;
  uint8_t code_mode_choice;
  tk_mutex_t* lock;
  uint8_t data_page_request;
};

// A family whose record stays empty (QRN151E) keeps the roles of a record
// in holders of its own.
struct family_holders_t {
  serial_port_t* com_handle;
  uint8_t port_open;
  tk_mutex_t* lock;
  tk_thread_t* connect_thread;
  tk_thread_t* write_thread;
  tk_thread_t* read_thread;
  tk_object_t* props;
  uint8_t refresh;
};

constexpr size_t CURRENT_MODEL_SIZE = 100;
// A family's record holder and holders, in the state the family table owns
// for it (family.h). A spare that stays unused for FAMILY_NONE and unknown
// values.
dev_info_t*& family_record(family_t family);
family_holders_t& family_holders(family_t family);

// A model's record, made as its family's description says (family.cpp);
// an empty record for a family that keeps none and for any other text.
dev_info_t* dev_open(const char* model);
// The program keeps its records for the whole run; tests release theirs.
// Also releases the property object and the lock.
void dev_release(dev_info_t* dev);
family_t model_family(const char* model);
// The current model: the model list's choice in the window, the command's
// model in the command-line tool ("QRN151E" at start, at most
// CURRENT_MODEL_SIZE - 1 bytes kept). Its one setter is the model list's
// handler (the tool's model selection); an operation takes it as an
// argument when it is launched, so no worker reads it.
void current_model_set(const char* model);
std::string current_model_get();
family_t current_family();

// The model list in display order, with each model's option value and family.
struct model_entry_t {
  const char* name;
  int32_t option_value;
  family_t family;
};
constexpr size_t MODEL_COUNT = 6;
extern const model_entry_t MODEL_TABLE[MODEL_COUNT];
constexpr const char* MODEL_AT_START = "QRN151E";

// Creates the holders' property object with its defaults and the family's
// lock when they do not exist yet, for a family whose record stays empty
// (nothing for the others). RET_OK, or RET_OOM when one cannot be made.
// The family table's (family.cpp).
ret_t family_holders_init(family_t family);
ret_t qrn151e_holders_init();  // of FAMILY_QRN151E
