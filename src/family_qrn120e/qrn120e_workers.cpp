/*
 * Fits the shared connect, write and read runs to this family by way of PROFILE. Its packed_frame
 * turns the record's properties into a write frame, and take_reply goes the other way, from a
 * reply through the block to the properties and the code texts. Each entry returns 1 when the
 * family has no record.
 */
#include "family_qrn120e/qrn120e_workers.h"

#include <cstring>

#include "device/family.h"

namespace {

constexpr intptr_t FAILED = 1;

// ------------------------------------------------------------ the family's own steps

void packed_frame(uint8_t frame[QRN120E_WRITE_FRAME_SIZE]) {
  dev_info_t* dev = family_record(FAMILY_QRN120E);
  dev->pack(dev);
  qrn120e_frame_write_config(qrn120e_state().qrn120e_block, frame);
}

void take_reply(worker_run& /*run*/, const uint8_t* reply) {
  dev_info_t* dev = family_record(FAMILY_QRN120E);
  // The block starts 4 bytes into the reply, so the reply must reach that far plus the whole
  // block.
  std::memcpy(qrn120e_state().qrn120e_block, reply + 4, QRN120E_BLOCK_SIZE);
  // Must come before the rebuild, which packs the properties into this same block: old values
  // would overwrite the bytes just received.
  dev->unpack(dev);
  // The render packs again (the fixed bytes return to their packed values);
  // only showing the text needs the GUI thread.
  qrn120e_rebuild(dev);
  idle_queue(qrn120e_render_show_step, dev);
}

const block_profile_t PROFILE = {
    FAMILY_QRN120E, &block_exchanges(), true, true, false, packed_frame, take_reply, 80, true,
};

}  // namespace

void* qrn120e_connect_entry(void* arg) {
  const worker_args_t args = worker_args_take(arg);
  if (family_record(FAMILY_QRN120E) == nullptr) return worker_result(FAILED);
  return worker_result(block_connect_run(PROFILE, args));
}

void* qrn120e_write_entry(void* arg) {
  const worker_args_t args = worker_args_take(arg);
  if (family_record(FAMILY_QRN120E) == nullptr) return worker_result(FAILED);
  return worker_result(block_write_run(PROFILE, args));
}

void* qrn120e_read_entry(void* arg) {
  const worker_args_t args = worker_args_take(arg);
  if (family_record(FAMILY_QRN120E) == nullptr) return worker_result(FAILED);
  return worker_result(block_read_run(PROFILE, args));
}

void qrn120e_workers_register() {
  family_set_workers(FAMILY_QRN120E, qrn120e_connect_entry, qrn120e_write_entry, qrn120e_read_entry);
}
