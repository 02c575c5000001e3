// QRN120E family: the connect, write and read workers. They are also the
// workers of every family that speaks the F7 F8 configuration protocol: a
// family passes its own profile (texts, progress values, what it does with
// the block) to the runs below, and the QRN151E family does exactly that.
#pragma once

#include "device/dev_info.h"
#include "device/exchange_workers.h"
#include "family_qrn120e/qrn120e_regs.h"

// Results: 0 on success, 1 on failure.
void* qrn120e_connect_entry(void* arg);
void* qrn120e_write_entry(void* arg);
void* qrn120e_read_entry(void* arg);

// Puts the three entries into the family's record slots.
void qrn120e_workers_register();

// ------------------------------------------------------------ shared runs

// The exchanges of one family, as tables.
struct block_exchanges_t {
  exchange_t verify;  // connect: the verification command
  exchange_t info;    // connect: the product-information request
  exchange_t write;   // the write-configuration frame
  exchange_t read;    // the read-configuration request
};

struct block_profile_t {
  family_t family;
  const block_exchanges_t* exchanges;
  // The connect's preparation (log folder, product-information header)
  // comes before the lock; otherwise right after it.
  bool prepare_before_lock;
  bool drain_before_info;
  bool drain_before_write;
  // Under the lock: the 65-byte write-configuration frame to send.
  void (*write_frame)(uint8_t frame[QRN120E_WRITE_FRAME_SIZE]);
  // Under the lock, after an accepted reply: takes its block, updates the
  // properties and queues the code view's update.
  void (*take_reply)(worker_run& run, const uint8_t* reply);
  uint32_t read_tail;    // progress value of the read's success tail
  bool read_cleanup;     // the read queues the clean-up step
};

// The QRN120E tables, which the other family derives its own from.
const block_exchanges_t& qrn120e_exchanges();

// One whole operation of a family on its worker thread: 0, or 1 after a
// failure was reported.
int block_connect_run(const block_profile_t& profile, const worker_args_t& args);
int block_write_run(const block_profile_t& profile, const worker_args_t& args);
int block_read_run(const block_profile_t& profile, const worker_args_t& args);
