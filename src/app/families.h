// The families the program has, written once: each name is the prefix of
// its layers' start-up calls (<name>_workers_register, and in the window
// <name>_pages_register). The window and the command-line tool expand it.
#pragma once

#define TW_FAMILIES(X) X(qrn260f) X(qrn120e) X(qrn151e)

// Every family's workers into the family table (before any worker can run).
#define TW_REGISTER_WORKERS(name) name##_workers_register();
#define TW_REGISTER_PAGES(name) name##_pages_register();
