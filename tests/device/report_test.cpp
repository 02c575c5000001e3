/*
 * Checks the path from a worker thread's report to the GUI steps, then the log texts and files and
 * the page table. Reports are queued by the worker and run when the test calls idle_manual_pump,
 * where the recorder steps copy them into g_seen; tests therefore join the worker, pump, and then
 * compare rows. Failure reports must also give up the family lock before the GUI side runs, but
 * only if the failing worker holds it. The file tests work on the real ../log path, so they depend
 * on the working directory and clear that path around each test.
 */
#include "device/report.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "device/dev_info.h"
#include "device/exchange_workers.h"
#include "device/family.h"
#include "device/page_refresh.h"
#include "tw_test.h"

namespace fs = std::filesystem;

namespace {

// What the recorder steps saw, in the order they ran: each its own copy.
struct seen_t {
  // Names the recorder that made the row and so tells which of the members below carries data; the
  // others keep their defaults.
  std::string step;
  progress_report_t progress;
  fail_report_t fail;
  report_end_t end;
  // Filled by the buttons step alone; the window of a failure is in fail.win.
  widget_t* win = nullptr;
};
// Has no lock: the recorders run inside idle_manual_pump on the test's own thread, while workers
// merely queue.
std::vector<seen_t> g_seen;

void rec_progress(const progress_report_t& r) { g_seen.push_back({"progress", r, {}, {}, nullptr}); }
void rec_fail(const fail_report_t& r) { g_seen.push_back({"fail", {}, r, {}, nullptr}); }
void rec_cleanup(const report_end_t& e) { g_seen.push_back({"cleanup", {}, {}, e, nullptr}); }
void rec_buttons(widget_t* win) { g_seen.push_back({"buttons", {}, {}, {}, win}); }

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    idle_manual_install();
    // Runs whatever an earlier test left in the queue before g_seen is cleared, so that old
    // reports cannot appear as rows of this test.
    idle_manual_pump();
    g_seen.clear();
    report_set_steps({rec_progress, rec_fail, rec_cleanup, rec_buttons});
    tw_test::log_clear();
  }
  void TearDown() override {
    // Pumps while the recorders are still installed, so leftover reports end in g_seen and not in
    // the empty steps set below.
    idle_manual_pump();
    g_seen.clear();
    report_set_steps({});
  }
};

TEST_F(ReportTest, ProgressReportsFromAWorkerArriveInOrderWithTheirValues) {
  std::thread worker([] {
    EXPECT_EQ(RET_OK, progress_report(10, "开始连接.....", PROGRESS_CONNECT));
    EXPECT_EQ(RET_OK, progress_report(35, "写寄存器", PROGRESS_WRITE));
    EXPECT_EQ(RET_OK, progress_report(100, "写配置结束", PROGRESS_WRITE));
  });
  // With the worker finished, its three reports are queued for certain, so an empty g_seen shows
  // that queuing alone runs no step.
  worker.join();
  EXPECT_TRUE(g_seen.empty()) << "nothing may run before the GUI thread pumps";
  // The pump returns how many queued calls it ran, here one for each report.
  EXPECT_EQ(3u, idle_manual_pump());

  ASSERT_EQ(3u, g_seen.size());
  const uint32_t values[] = {10, 35, 100};
  const char* texts[] = {"开始连接.....", "写寄存器", "写配置结束"};
  // Plain numbers rather than the enum names, so the test also pins PROGRESS_CONNECT to 0 and
  // PROGRESS_WRITE to 2.
  const uint8_t kinds[] = {0, 2, 2};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ("progress", g_seen[i].step);
    EXPECT_EQ(values[i], g_seen[i].progress.value);
    EXPECT_EQ(texts[i], g_seen[i].progress.text.value_or("<none>"));
    EXPECT_EQ(kinds[i], g_seen[i].progress.kind);
  }
}

TEST_F(ReportTest, ProgressReportWithoutTextCarriesNoTextAndWithoutQueueFails) {
  EXPECT_EQ(RET_OK, progress_report(50, nullptr, PROGRESS_READ));
  idle_manual_pump();
  ASSERT_EQ(1u, g_seen.size());
  EXPECT_FALSE(g_seen[0].progress.text.has_value());

  // With no dispatcher there is nowhere to queue, and the caller must learn this from the return
  // value.
  idle_set_dispatcher(nullptr);
  EXPECT_NE(RET_OK, progress_report(60, "x", PROGRESS_READ));
  EXPECT_NE(RET_OK, report_buttons_ready(nullptr));
  // The queue has to be back before the pump below can show that neither refused report was
  // stored.
  idle_manual_install();
  EXPECT_EQ(0u, idle_manual_pump()) << "a refused report was kept";
}

// A failing worker holds its family's lock; fail_report must give it up
// before anything is queued, and the clean-up step must follow the failure
// step with the same context.
struct fail_case_t {
  const char* thread_name;
  family_t family;
};
void PrintTo(const fail_case_t& c, std::ostream* os) { *os << c.thread_name; }

class FailReportTest : public ReportTest, public ::testing::WithParamInterface<fail_case_t> {};

TEST_P(FailReportTest, ReleasesTheLockFirstThenQueuesFailureAndCleanUp) {
  const fail_case_t c = GetParam();
  // Family records outlive a single test, so a device is opened only when no earlier test has done
  // so. QRN151E keeps its lock in holders that have their own set-up call.
  if (c.family == FAMILY_QRN260F && !family_record(FAMILY_QRN260F)) family_record(FAMILY_QRN260F) = dev_open("QRN260F");
  if (c.family == FAMILY_QRN120E && !family_record(FAMILY_QRN120E)) family_record(FAMILY_QRN120E) = dev_open("QRN120E");
  if (c.family == FAMILY_QRN151E) {
    ASSERT_EQ(RET_OK, qrn151e_holders_init());
  }
  tk_mutex_t* lock = family_lock(c.family);
  ASSERT_NE(nullptr, lock);

  int home_page_stand_in = 0;
  // The test needs a recognisable address, not a widget: the recorders copy the pointer and the
  // checks compare it, without reading through it.
  auto* win = reinterpret_cast<widget_t*>(&home_page_stand_in);
  std::atomic<bool> locked{false}, waiter_got_lock{false};
  std::atomic<int> result{0};

  // A toolkit thread, so that it carries a worker's name.
  struct args_t {
    const fail_case_t* c;
    tk_mutex_t* lock;
    std::atomic<bool>* locked;
    std::atomic<bool>* waiter_got_lock;
    std::atomic<int>* result;
    widget_t* win;
  } args{&c, lock, &locked, &waiter_got_lock, &result, win};

  // The thread entry is a plain function pointer, so the lambda cannot capture and gets its data
  // through args. args lives on this stack frame, which stays in place until the join below.
  tk_thread_t* t = tk_thread_create(
      [](void* p) -> void* {
        auto* a = static_cast<args_t*>(p);
        tk_mutex_lock(a->lock);
        // Set after the lock is taken; the waiter starts once this is seen, so it cannot get the
        // lock first.
        a->locked->store(true);
        // Hold on until the waiter is blocked on the lock.
        sleep_ms(30);
        // There is no unlock in this thread: fail_report is given the lock and has to release it,
        // which lets the waiter through.
        a->result->store(fail_report(a->c->family, a->lock, a->win, "\n entry \n", "打开串口失败", OP_READ));
        return nullptr;
      },
      &args);
  ASSERT_NE(nullptr, t);
  // Named before the start, so the name is already there when the body runs.
  tk_thread_set_name(t, c.thread_name);
  ASSERT_EQ(RET_OK, tk_thread_start(t));
  ASSERT_TRUE(tw_test::wait_until([&] { return locked.load(); }, 2000));

  std::thread waiter([&] {
    tk_mutex_lock(lock);
    waiter_got_lock.store(true);
    tk_mutex_unlock(lock);
  });
  // The time limit turns a lock that is never released into a failed check instead of a test that
  // hangs.
  const bool proceeded = tw_test::wait_until([&] { return waiter_got_lock.load(); }, 3000);
  EXPECT_TRUE(proceeded) << "the family lock was kept";
  if (proceeded) {
    waiter.join();
  } else {
    // A join would block for as long as the lock is kept, and destroying a std::thread that is
    // still joinable ends the program.
    waiter.detach();
  }
  tk_thread_join(t);
  tk_thread_destroy(t);

  // fail_report returns 1, and the callers in this file pass that on as the worker's result.
  EXPECT_EQ(1, result.load());
  // By now the lock has been released and the worker has ended, yet the GUI steps still wait for
  // the pump.
  EXPECT_TRUE(g_seen.empty());
  idle_manual_pump();
  // One fail_report call queues two steps, the failure and then the clean-up.
  ASSERT_EQ(2u, g_seen.size());
  EXPECT_EQ("fail", g_seen[0].step);
  EXPECT_EQ("cleanup", g_seen[1].step);
  const fail_report_t& r = g_seen[0].fail;
  EXPECT_EQ(win, r.win);
  EXPECT_EQ("\n entry \n", r.log_entry.value_or("<none>"));
  EXPECT_EQ("打开串口失败", r.step_text.value_or("<none>"));
  EXPECT_EQ(OP_READ, r.operation);
  EXPECT_EQ(c.family, r.family);
  EXPECT_EQ(c.family, g_seen[1].end.family);
  EXPECT_EQ(OP_READ, g_seen[1].end.operation);
}

INSTANTIATE_TEST_SUITE_P(Families, FailReportTest,
                         ::testing::Values(fail_case_t{"thread_qrn260f_read", FAMILY_QRN260F},
                                           fail_case_t{"thread_qrn120e_connect", FAMILY_QRN120E},
                                           fail_case_t{"write_entry", FAMILY_QRN151E}),
                         [](const ::testing::TestParamInfo<fail_case_t>& info) {
                           std::string n = info.param.thread_name;
                           // GoogleTest advises against underscores in test names, so
                           // "write_entry" becomes "writeXentry".
                           for (char& ch : n)
                             if (ch == '_') ch = 'X';
                           return n;
                         });

TEST_F(ReportTest, CleanUpAndButtonsReadyCarryFamilyAndWindow) {
  int stand_in = 0;
  auto* win = reinterpret_cast<widget_t*>(&stand_in);
  EXPECT_EQ(RET_OK, report_buttons_ready(win));
  // Queued second, so its row must come second: both kinds of report share one queue and keep
  // their order.
  EXPECT_EQ(RET_OK, report_cleanup(FAMILY_QRN120E));
  idle_manual_pump();
  ASSERT_EQ(2u, g_seen.size());
  EXPECT_EQ("buttons", g_seen[0].step);
  EXPECT_EQ(win, g_seen[0].win);
  EXPECT_EQ("cleanup", g_seen[1].step);
  EXPECT_EQ(FAMILY_QRN120E, g_seen[1].end.family);
}

// True while some thread other than the caller holds the lock.
bool held_elsewhere(tk_mutex_t* lock) {
  bool busy = false;
  // The try runs in a thread of its own, so a lock held by the calling thread reads as busy too,
  // which is how the test below uses it. A lock that was free is given back at once.
  std::thread probe([&] {
    busy = tk_mutex_try_lock(lock) != RET_OK;
    if (!busy) tk_mutex_unlock(lock);
  });
  probe.join();
  return busy;
}

// A failure that holds no lock of its own must leave every lock alone: the
// family lock below belongs to another thread (and to the current model's
// family), and unlocking it from here would be undefined behaviour.
TEST_F(ReportTest, AFailureHoldingNoLockUnlocksNothing) {
  if (!family_record(FAMILY_QRN260F)) family_record(FAMILY_QRN260F) = dev_open("QRN260F");
  tk_mutex_t* lock = family_lock(FAMILY_QRN260F);
  ASSERT_NE(nullptr, lock);
  // The current model is shared by the whole process, so the old one is put back at the end.
  const std::string before = current_model_get();
  current_model_set("QRN260F");
  tk_mutex_lock(lock);

  struct case_t {
    const char* what;
    std::function<int()> fail;
  } cases[] = {
      {"no family", [] { return fail_report(FAMILY_NONE, nullptr, nullptr, "\n e \n", "x", OP_CONNECT); }},
      {"a run that never took its lock",
       [] {
         // The run is built but its lock is not taken, so fail has nothing to release even though
         // the run names the family whose lock this test holds.
         worker_run run(FAMILY_QRN260F, worker_args_t{}, OP_WRITE, PROGRESS_WRITE);
         return run.fail({"\n %s \n[%d-%d-%d]x\n", "写配置命令失败"});
       }},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    int result = 0;
    std::pair<const case_t*, int*> arg{&c, &result};
    // Each case fails on a new thread while the test's thread holds the lock, so an unlock there
    // would come from a thread that does not own it.
    tk_thread_t* t = tk_thread_spawn(
        [](void* p) -> void* {
          auto* a = static_cast<std::pair<const case_t*, int*>*>(p);
          *a->second = a->first->fail();
          return nullptr;
        },
        &arg, "com_get_entry2", 4, 4096);
    ASSERT_NE(nullptr, t);
    tk_thread_join(t);
    tk_thread_destroy(t);
    EXPECT_EQ(1, result);
    EXPECT_TRUE(held_elsewhere(lock)) << "the lock was released by a thread that did not hold it";
  }
  tk_mutex_unlock(lock);
  current_model_set(before.c_str());
  idle_manual_pump();
  // Two cases with a failure and a clean-up each give four rows, so the failures are at 0 and 2.
  ASSERT_EQ(4u, g_seen.size());
  EXPECT_EQ(FAMILY_NONE, g_seen[0].fail.family);
  EXPECT_EQ(FAMILY_QRN260F, g_seen[2].fail.family);
}

// %s takes the model, or nothing when it is null, and each %d takes the next of hour, minute and
// second. With 7, 5 and 9 a fourth %d gives 0, a width such as %02d is respected, and conversions
// outside these stay in the text as written.
TEST(LogEntry, FillsModelAndTimeInOrder) {
  struct {
    const char* format;
    const char* model;
    const char* expected;
  } cases[] = {
      {"\n %s \n[%d-%d-%d]open: open serial failed!\n\n", "QRN260F",
       "\n QRN260F \n[7-5-9]open: open serial failed!\n\n"},
      // QRN151E texts carry no model.
      {"\n[%d-%d-%d]read: crc error\n\n", "QRN151E", "\n[7-5-9]read: crc error\n\n"},
      {"%s at %02d:%02d:%02d", nullptr, " at 07:05:09"},
      {"100%% %d", "M", "100% 7"},
      // More numbers than we have, a conversion we do not fill, a stray '%'.
      {"%d %d %d %d", "M", "7 5 9 0"},
      {"%f|%p|end %", "M", "%f|%p|end %"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(c.expected, log_entry_make_at(c.format, c.model, 7, 5, 9));
  }
  // A null format gives an empty entry.
  EXPECT_EQ("", log_entry_make_at(nullptr, "M", 1, 2, 3));
}

// ---------------------------------------------------------------- files

std::string read_file(const std::string& path) {
  // Binary mode keeps \r\n as written. A file that cannot be opened gives an empty string, so an
  // empty result does not prove that the file exists.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class LogFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    // Removes a folder with its content as well as the plain file that one test puts at this path.
    // With the error code passed in, a failure to remove does not throw.
    fs::remove_all("../log", ec);
    tw_test::log_clear();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all("../log", ec);
  }
};

TEST_F(LogFilesTest, PathIsMadeOnceFromDateAndHourAndFolderCreated) {
  date_time_t before{}, after{};
  // The time is taken on both sides of err_log_init, because the hour is part of the file name and
  // may change in between.
  date_time_init(&before);
  ASSERT_EQ(RET_OK, err_log_init());
  std::string path = err_log_path();
  date_time_init(&after);
  // The full path of the folder beside bin/, normalised: no "bin/..".
  auto name_at = [](const date_time_t& d) {
    return tw_test::tree_root() + tk_format("/log/err-%d-%d-%d-%d.txt", d.year, d.month, d.day, d.hour);
  };
  // A test that starts at hh:59:59 may see the next hour.
  EXPECT_TRUE(path == name_at(before) || path == name_at(after)) << path;
  EXPECT_TRUE(fs::is_directory("../log"));
  // A repeated call succeeds and leaves the path as it was.
  EXPECT_EQ(RET_OK, err_log_init());
  EXPECT_EQ(path, err_log_path());
}

TEST_F(LogFilesTest, TwoFailuresAppendToTheSameFile) {
  ASSERT_EQ(RET_OK, err_log_init());
  ASSERT_EQ(RET_OK, err_log_append("\n first \n"));
  ASSERT_EQ(RET_OK, err_log_append("\n second \n"));
  EXPECT_EQ("\n first \n\n second \n", read_file(err_log_path()));
  size_t files = 0;
  // Adds 1 for each regular file; a total of one shows that the second entry did not open a file
  // of its own.
  for (auto& e : fs::directory_iterator("../log")) files += e.is_regular_file();
  EXPECT_EQ(1u, files);
}

TEST_F(LogFilesTest, UnwritableLogFolderLosesTheEntryWithADiagnostic) {
  { std::ofstream("../log") << "not a folder"; }
  // A plain file now has the folder's name, so the folder cannot be made.
  EXPECT_NE(RET_OK, log_dir_ensure());
  EXPECT_NE(RET_OK, err_log_append("\n lost \n"));
  // The entry is lost, but the diagnostic has to name the file it was meant for.
  EXPECT_TRUE(tw_test::log_contains(err_log_path())) << tw_test::log_text();
  EXPECT_EQ("not a folder", read_file("../log"));
}

TEST_F(LogFilesTest, ProductInformationAppendsAndClears) {
  ASSERT_EQ(RET_OK, log_dir_ensure());
  ASSERT_EQ(RET_OK, p_v_info_append("QRN120E:\n"));
  ASSERT_EQ(RET_OK, p_v_info_append("QRN120E, 01-02-03, 04-05\r\n"));
  EXPECT_EQ("../log/p_v_info.txt", p_v_info_path());
  EXPECT_EQ("QRN120E:\nQRN120E, 01-02-03, 04-05\r\n", read_file("../log/p_v_info.txt"));
  EXPECT_EQ(RET_OK, p_v_info_clear());
  // Clearing empties the file and keeps it. This needs its own check, since read_file returns an
  // empty string for a missing file too.
  EXPECT_TRUE(fs::exists("../log/p_v_info.txt"));
  EXPECT_EQ("", read_file("../log/p_v_info.txt"));
}

TEST_F(LogFilesTest, ProductInformationClearCreatesAMissingFile) {
  ASSERT_EQ(RET_OK, log_dir_ensure());
  ASSERT_FALSE(fs::exists("../log/p_v_info.txt"));
  EXPECT_EQ(RET_OK, p_v_info_clear());
  EXPECT_TRUE(fs::is_regular_file("../log/p_v_info.txt"));
  EXPECT_EQ("", read_file("../log/p_v_info.txt"));
}

// ---------------------------------------------------------------- page table

ret_t page_a(widget_t*) { return RET_OK; }
// Neither page does anything; there are two so that the table's answers can be told apart by
// address.
ret_t page_b(widget_t*) { return RET_OK; }

TEST(PageRefreshTable, RegistersPerFamilyAndTabAndRejectsOthers) {
  uint8_t bound = 0;
  EXPECT_EQ(RET_OK, family_set_page(FAMILY_QRN120E, PAGE_TAB_UART, page_a, &bound));
  EXPECT_EQ(RET_OK, family_set_page(FAMILY_QRN260F, PAGE_TAB_CAN, page_b, nullptr));
  page_entry_t e = page_refresh_entry(FAMILY_QRN120E, PAGE_TAB_UART);
  EXPECT_EQ(page_a, e.init);
  // The table hands back the caller's own flag address, not a copy of its value.
  EXPECT_EQ(&bound, e.bound_flag);
  EXPECT_EQ(page_b, page_refresh_entry(FAMILY_QRN260F, PAGE_TAB_CAN).init);
  EXPECT_EQ(nullptr, page_refresh_entry(FAMILY_QRN151E, PAGE_TAB_UART).init);

  EXPECT_EQ(RET_BAD_PARAMS, family_set_page(FAMILY_NONE, 0, page_a, nullptr));
  // Tabs run from 0 to 3, so 4 and -1 are the nearest values outside on either side.
  EXPECT_EQ(RET_BAD_PARAMS, family_set_page(FAMILY_QRN151E, 4, page_a, nullptr));
  EXPECT_EQ(RET_BAD_PARAMS, family_set_page(FAMILY_QRN151E, -1, page_a, nullptr));
  // Looking up a tab out of range gives an empty entry rather than an error.
  EXPECT_EQ(nullptr, page_refresh_entry(FAMILY_QRN151E, 7).init);

  EXPECT_STREQ("qrn260f_tab_button_canfd", page_family_names(FAMILY_QRN260F)->tab_buttons[PAGE_TAB_CAN]);
  EXPECT_STREQ("pages", page_family_names(FAMILY_QRN151E)->container);
  EXPECT_EQ(nullptr, page_family_names(FAMILY_NONE));
  // The table outlives this test, and bound is a local variable, so its address must not stay
  // registered.
  family_set_page(FAMILY_QRN120E, PAGE_TAB_UART, nullptr, nullptr);
  family_set_page(FAMILY_QRN260F, PAGE_TAB_CAN, nullptr, nullptr);
}

}  // namespace
