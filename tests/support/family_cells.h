// What the tests that run every family's workers against simulated modules
// share: one model per family, the set-up of all three families' workers
// and records, and the process figures a soak compares.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "device/family.h"
#include "device/report.h"
#include "family_qrn120e/qrn120e_workers.h"
#include "family_qrn151e/qrn151e_workers.h"
#include "family_qrn260f/qrn260f_regs.h"
#include "family_qrn260f/qrn260f_workers.h"
#include "report_recorder.h"
#include "scaled_timing.h"
#include "serial/com_channel.h"
#include "tw_test.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" size_t __sanitizer_get_current_allocated_bytes();  // the sanitizer runtime's
#endif

namespace tw_test {

struct family_row_t {
  family_t family;
  const char* model;
};
inline constexpr family_row_t FAMILIES[] = {
    {FAMILY_QRN260F, "QRN260F"},
    {FAMILY_QRN120E, "QRN120E"},
    {FAMILY_QRN151E, "QRN151E"},
};

// A fresh tree, every family's workers and records, the reports recorded.
// Use under ASSERT_NO_FATAL_FAILURE.
inline void family_workers_setup() {
  setup_tree();
  qrn260f_workers_register();
  qrn120e_workers_register();
  qrn151e_workers_register();
  if (family_record(FAMILY_QRN260F) == nullptr) family_record(FAMILY_QRN260F) = dev_open("QRN260F");
  if (family_record(FAMILY_QRN120E) == nullptr) family_record(FAMILY_QRN120E) = dev_open("QRN120E");
  ASSERT_NE(family_record(FAMILY_QRN260F), nullptr);
  ASSERT_NE(family_record(FAMILY_QRN120E), nullptr);
  ASSERT_EQ(qrn151e_holders_init(), RET_OK);
  // The frames a write sends are those of the last render, as the window
  // renders when a family is chosen.
  qrn260f_write_defaults(family_record(FAMILY_QRN260F)->props, true);
  qrn260f_rebuild(family_record(FAMILY_QRN260F));
  log_dir_ensure();
  report_recorder_install();
}

inline size_t count_dir(const char* path) {
  size_t n = 0;
  if (DIR* d = opendir(path)) {
    while (readdir(d) != nullptr) n++;
    closedir(d);
  }
  return n;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kExactHeap = true;
// Bytes the heap holds live, counted exactly by the sanitizer's allocator
// (its RSS also holds what it keeps in quarantine after a free).
inline size_t heap_bytes() { return __sanitizer_get_current_allocated_bytes(); }
#else
// glibc's figures move with its per-thread caches, so RSS is the measure.
inline constexpr bool kExactHeap = false;
inline size_t heap_bytes() { return 0; }
#endif

inline size_t rss_kb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  return 0;
}

}  // namespace tw_test
