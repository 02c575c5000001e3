// QRN260F family: the connect, write and read workers. Each runs on its own
// thread with the home page window as its argument, holds the record's lock
// for its whole exchange and reaches the GUI only through queued steps.
#pragma once

#include "device/dev_info.h"

// Results: 0 on success; -1 for a failed connect, 2 for a failed write or read.
void* qrn260f_connect_entry(void* arg);
void* qrn260f_write_entry(void* arg);
void* qrn260f_read_entry(void* arg);

// Puts the three entries into the family table (start-up; a record that
// exists already gets them too).
void qrn260f_workers_register();
