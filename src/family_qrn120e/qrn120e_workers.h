// QRN120E family: the connect, write and read workers, the shared runs of
// the F7 F8 protocol (block_frames/block_workers.h) with this family's profile.
#pragma once

#include "block_frames/block_workers.h"
#include "device/dev_info.h"
#include "family_qrn120e/qrn120e_regs.h"

// Results: 0 on success, 1 on failure.
void* qrn120e_connect_entry(void* arg);
void* qrn120e_write_entry(void* arg);
void* qrn120e_read_entry(void* arg);

// Puts the three entries into the family's record slots.
void qrn120e_workers_register();
