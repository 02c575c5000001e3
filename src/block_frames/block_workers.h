// The connect, write and read runs of every family that speaks the F7 F8
// configuration protocol: a family passes its own profile (texts, progress
// values, what it does with the block) to the runs, as the QRN120E and
// QRN151E families do.
#pragma once

#include "block_frames/block_frames.h"
#include "device/exchange_workers.h"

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

// The exchanges with the QRN120E texts, which another family derives its own from.
const block_exchanges_t& block_exchanges();

// One whole operation of a family on its worker thread: 0, or 1 after a
// failure was reported.
int block_connect_run(const block_profile_t& profile, const worker_args_t& args);
int block_write_run(const block_profile_t& profile, const worker_args_t& args);
int block_read_run(const block_profile_t& profile, const worker_args_t& args);
