// LeakSanitizer reports, with the leaks that are not ours left out: a leak
// whose every frame is in a system library (libdbus keeping a buffer at
// exit, fontconfig's caches) is not a fault of this program, while one with
// a single frame of ours, or a frame that cannot be placed, still counts.
#pragma once

#include <string>

// Set in an ASan build, which has LeakSanitizer.
#if defined(__SANITIZE_ADDRESS__)
#define TW_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TW_LEAK_CHECK 1
#endif
#endif
#ifdef TW_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

// True when the stack frame line ("    #3 0x7f.. in f (/usr/lib/x/libdbus-1.so.3+0x1f2a)")
// lies in a system library (under /lib, /lib64, /usr/lib, ...) or in the
// sanitizer's own runtime.
bool leak_frame_is_system(const std::string& frame);

// report with every leak record whose frames are all system ones taken out;
// a leak report left with no record goes whole. Everything else (other
// sanitizer reports, leaks of ours) stays as it was. "" when nothing is left.
std::string leak_report_ours(const std::string& report);

// The leak check of an ASan build, run now: LeakSanitizer reports into a
// private file, and what is ours of it goes where the sanitizer's reports go
// (log_path of ASAN_OPTIONS or LSAN_OPTIONS, else standard error). True when
// leaks of ours were reported; *whole (when given) gets the sanitizer's
// report as it was. Nothing (false) in other builds.
bool leak_check_run(std::string* whole = nullptr);
