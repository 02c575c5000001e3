// The families the program has, written once. Each entry is a family's
// token-like name, the prefix of its description (<name>_family, in its own
// folder) and of its layers' start-up calls (<name>_workers_register, and in
// the window <name>_pages_register), and the name of its family_t value
// (FAMILY_<NAME>). The family table, the family_t values, the window and the
// command-line tool expand it.
#pragma once

#define TW_FAMILIES(X) X(qrn260f, QRN260F) X(qrn120e, QRN120E) X(qrn151e, QRN151E)

#define TW_FAMILY_VALUE(name, NAME) FAMILY_##NAME,
// Every family's workers into the family table (before any worker can run).
#define TW_REGISTER_WORKERS(name, NAME) name##_workers_register();
#define TW_REGISTER_PAGES(name, NAME) name##_pages_register();
