// Leak reports with the leaks that are not ours left out: a record whose
// every frame is in a system library goes, one with a frame of ours (or a
// frame that cannot be placed) stays, and so does every other report. In
// an ASan build the program's own check is run on two real leaks.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "toolkit/leak_check.h"
#include "toolkit/leak_report.h"
#include "tw_test.h"

namespace {

const char* const kHeader =
    "=================================================================\n"
    "==4242==ERROR: LeakSanitizer: detected memory leaks\n"
    "\n";
const char* const kSummary = "SUMMARY: AddressSanitizer: 2064 byte(s) leaked in 2 allocation(s).\n";

// libdbus keeping a buffer at exit: the runtime's interceptor, then only
// system libraries.
const char* const kDbusLeak =
    "Direct leak of 1032 byte(s) in 1 object(s) allocated from:\n"
    "    #0 0x7f2b4e8b89cf in __interceptor_malloc ../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:69\n"
    "    #1 0x7f2b4a1c2e4d in dbus_malloc (/lib/x86_64-linux-gnu/libdbus-1.so.3+0x37e4d)\n"
    "    #2 0x7f2b4a1a7a11  (/lib/x86_64-linux-gnu/libdbus-1.so.3+0x1ca11)\n"
    "    #3 0x7f2b4c7e3b30 in QThread::exec() (/usr/lib/x86_64-linux-gnu/libQt6Core.so.6+0x1e3b30)\n"
    "    #4 0x7f2b4c0a8fd3 in start_thread nptl/pthread_create.c:442\n"
    "\n";
// The same kind of buffer, but allocated for a function of ours.
const char* const kOurLeak =
    "Direct leak of 1032 byte(s) in 1 object(s) allocated from:\n"
    "    #0 0x7f2b4e8b89cf in __interceptor_malloc ../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:69\n"
    "    #1 0x55d1c0a1b2c3 in home_port_list_refresh /work/main/src/device/port_list_gui.cpp:88\n"
    "    #2 0x7f2b4c7e3b30 in QThread::exec() (/usr/lib/x86_64-linux-gnu/libQt6Core.so.6+0x1e3b30)\n"
    "\n";
// A frame no module can be named for.
const char* const kUnplacedLeak =
    "Indirect leak of 16 byte(s) in 1 object(s) allocated from:\n"
    "    #0 0x7f2b4e8b89cf in __interceptor_malloc ../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:69\n"
    "    #1 0x7f2b40001234  (<unknown module>)\n"
    "\n";
const char* const kOverflow =
    "=================================================================\n"
    "==4242==ERROR: AddressSanitizer: heap-buffer-overflow on address 0x602000000011\n"
    "    #0 0x55d1c0a1b2c3 in frame_decode /work/main/src/data_assistant/transfer_frame.cpp:40\n";

TEST(LeakReport, FramesArePlacedByTheirModuleOrTheRuntimesOwnSource) {
  struct frame_case_t {
    const char* frame;
    bool system;
  } cases[] = {
      {"    #1 0x7f in dbus_malloc (/lib/x86_64-linux-gnu/libdbus-1.so.3+0x37e4d)", true},
      {"    #3 0x7f in FcInit (/usr/lib/x86_64-linux-gnu/libfontconfig.so.1+0x2a1b)", true},
      {"    #0 0x7f in malloc (/usr/lib/gcc/x86_64-linux-gnu/12/libasan.so+0xd9)", true},
      {"    #0 0x7f in __interceptor_calloc ../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:77", true},
      {"    #1 0x55 in main /work/main/src/app/main.cpp:4", false},
      {"    #1 0x55 in main (/work/main/bin/tarnwick+0x1234)", false},
      {"    #1 0x55 in f (/tmp/tw-test-1-x/bin/tarnwick_driven+0x1234)", false},
      {"    #1 0x7f  (<unknown module>)", false},
      {"    #1 0x7f in start_thread nptl/pthread_create.c:442", true},
      {"    #2 0x7f in __libc_start_call_main ../sysdeps/nptl/libc_start_call_main.h:58", true},
      {"    #1 0x55 in std::vector<int, std::allocator<int> >::push_back(int const&) /work/main/src/a.cpp:3:7", false},
      {"    #1 0x7f in QThread::exec() /build/qt6-base/src/corelib/thread/qthread.cpp:12", false},
  };
  for (const frame_case_t& c : cases) EXPECT_EQ(leak_frame_is_system(c.frame), c.system) << c.frame;
}

TEST(LeakReport, OnlyLeaksWithAFrameOfOursAreLeft) {
  const std::string dbus = kHeader + std::string(kDbusLeak) + kSummary;
  EXPECT_EQ(leak_report_ours(dbus), "");

  struct report_case_t {
    const char* what;
    std::string report;
    std::string left;
  } cases[] = {
      {"ours and the library's", kHeader + std::string(kDbusLeak) + kOurLeak + kSummary,
       kHeader + std::string(kOurLeak) + kSummary +
           "(1 leak(s) with every frame in a system library left out)\n"},
      {"one that cannot be placed", kHeader + std::string(kUnplacedLeak) + kSummary,
       kHeader + std::string(kUnplacedLeak) + kSummary},
      {"another report before a system leak", kOverflow + dbus, kOverflow},
  };
  for (const report_case_t& c : cases) EXPECT_EQ(leak_report_ours(c.report), c.left) << c.what;
}

#ifdef TW_LEAK_CHECK
// Pointers kept where LeakSanitizer does not look, so that what they point
// to counts as leaked until the test frees it.
constexpr uintptr_t kHide = 0x5a5a5a5a5a5a5a5aull;
uintptr_t g_hidden_ours = 0;
uintptr_t g_hidden_system = 0;

__attribute__((noinline)) void leak_one_of_ours() { g_hidden_ours = reinterpret_cast<uintptr_t>(std::malloc(48)) ^ kHide; }

// Allocated with no frame of ours: malloc called as a thread's start
// routine, straight from the C library.
void leak_one_of_the_systems() {
  pthread_t t;
  using start_t = void* (*)(void*);
  ASSERT_EQ(pthread_create(&t, nullptr, reinterpret_cast<start_t>(reinterpret_cast<void (*)()>(&std::malloc)), reinterpret_cast<void*>(40)), 0);
  void* p = nullptr;
  pthread_join(t, &p);
  g_hidden_system = reinterpret_cast<uintptr_t>(p) ^ kHide;
  p = nullptr;
}
#endif

TEST(LeakReport, TheProgramsOwnCheckReportsOnlyLeaksOfOurs) {
#ifndef TW_LEAK_CHECK
  GTEST_SKIP() << "no LeakSanitizer in this build";
#else
  tw_test::setup_tree();
  const std::string dest = tw_test::tree_root() + "/leaks";
  const std::string file = dest + "." + std::to_string(::getpid());
  const char* old = std::getenv("LSAN_OPTIONS");
  const std::string kept = old != nullptr ? old : "";
  ::setenv("LSAN_OPTIONS", (kept + (kept.empty() ? "" : ":") + "log_path=" + dest).c_str(), 1);

  // Seen by the sanitizer, said nowhere.
  leak_one_of_the_systems();
  std::string whole;
  EXPECT_FALSE(leak_check_run(&whole));
  EXPECT_NE(whole.find("Direct leak of 40 byte(s)"), std::string::npos) << whole;
  EXPECT_FALSE(std::filesystem::exists(file)) << tw_test::read_file(file.c_str());

  leak_one_of_ours();
  EXPECT_TRUE(leak_check_run(&whole));
  EXPECT_NE(whole.find("Direct leak of 40 byte(s)"), std::string::npos) << whole;
  const std::string report = tw_test::read_file(file.c_str());
  EXPECT_NE(report.find("Direct leak of 48 byte(s)"), std::string::npos) << report;
  EXPECT_NE(report.find("leak_one_of_ours"), std::string::npos) << report;
  EXPECT_EQ(report.find("40 byte(s)"), std::string::npos) << report;

  std::free(reinterpret_cast<void*>(g_hidden_ours ^ kHide));
  std::free(reinterpret_cast<void*>(g_hidden_system ^ kHide));
  if (old != nullptr) ::setenv("LSAN_OPTIONS", old, 1); else ::unsetenv("LSAN_OPTIONS");
#endif
}

}  // namespace
