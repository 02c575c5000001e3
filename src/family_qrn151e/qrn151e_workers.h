// QRN151E / QRN150E family: the connect, write and read workers on the
// family's program-wide holders. They are the QRN120E runs with this
// family's profile: its texts, progress values and block handling.
#pragma once

#include "device/dev_info.h"

// Results: 0 on success, 1 on failure.
void* connect_entry(void* arg);
void* write_entry(void* arg);
void* read_entry(void* arg);

// Makes the three entries the family's workers.
void qrn151e_workers_register();
