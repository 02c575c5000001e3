/*
 * Follows progress reports from worker threads to the progress window and checks what the end of
 * an operation sets off: the page refresh, the buttons, log and port after a failure, the thread
 * clean-up and the OK button. The fixture installs a fake serial backend and opens the family
 * records before a test body runs. Reports reach the window through the GUI loop, so the tests
 * pump that loop until a widget has changed and only then check the rest. Family records and the
 * last report are shared by the whole process, so tests have to put back what they change.
 */
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/progress_gui.h"
#include "device/dev_info.h"
#include "device/exchange_workers.h"
#include "device/page_refresh.h"
#include "nav_gui_fixture.h"
#include "serial/com_channel.h"
#include "serial/serial_port.h"
#include "stub_port.h"
#include "toolkit/tk_qt_gui.h"

using namespace nav_test;
namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- fakes

struct fake_port_t : tw_test::null_port_t {
  // The tests only use its address, to see whether the port in a family's slot was closed or left
  // there.
  fake_port_t() : null_port_t("/dev/fake") {}
};

// Records which ports were closed (and frees them).
struct fake_backend_t : serial_backend_t {
  // Holds addresses of ports that are already deleted, so they may be compared but not
  // dereferenced.
  std::set<serial_port_t*> closed;
  const char* name() const override { return "fake"; }
  serial_port_t* open(const char*, int* os_error) override {
    // No port can be opened through this backend; tests that need one put a fake_port_t straight
    // into a family's slot.
    if (os_error) *os_error = 2;
    return nullptr;
  }
  void close(serial_port_t* port) override {
    closed.insert(port);
    // Whoever finds a port in closed must not delete it again; the slot clean-up in FailStepTest
    // checks the set for this reason.
    delete port;
  }
  com_resolve_t resolve(const std::string& text, bool, std::string* path) override {
    *path = text;
    return COM_RESOLVE_OK;
  }
};

// A file that cannot be opened reads as an empty string, so a missing log fails a comparison with
// its expected text.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    use_nav_ui_root();
    close_all_windows();
    report_gui_install();
    serial_backend_install(&backend_);
    // The records are opened once and then kept for later tests, so values written into them
    // outlive the test that wrote them.
    if (!family_record(FAMILY_QRN260F)) family_record(FAMILY_QRN260F) = dev_open("QRN260F");
    if (!family_record(FAMILY_QRN120E)) family_record(FAMILY_QRN120E) = dev_open("QRN120E");
    ASSERT_EQ(RET_OK, qrn151e_holders_init());
    std::error_code ec;
    // Entries of earlier runs would break the tests that compare the whole log. The error code
    // keeps a missing folder from throwing.
    fs::remove_all("../log", ec);
    ASSERT_EQ(RET_OK, err_log_init());
    tw_test::log_clear();
    saved_model_ = current_model_get();
    // The last report outlives a test: one that stopped part-way would look
    // like an operation still running to the next test in this process.
    if (progress_operation_running()) {
      ASSERT_EQ(RET_OK, progress_report(100, "earlier test", PROGRESS_READ));
      ASSERT_TRUE(pump_until([] { return !progress_operation_running(); }));
    }
  }
  void TearDown() override {
    close_all_windows();
    // backend_ is a member of the fixture and ends with the test, so it must not stay installed.
    serial_backend_install(nullptr);
    current_model_set(saved_model_.c_str());
    // Takes out the page hooks that a test may have installed. The loop walks the enum values from
    // FAMILY_QRN260F up to FAMILY_QRN151E, so it depends on their order.
    for (int f = FAMILY_QRN260F; f <= FAMILY_QRN151E; ++f)
      for (int t = 0; t < PAGE_TAB_COUNT; ++t) family_set_page(static_cast<family_t>(f), t, nullptr, nullptr);
    std::error_code ec;
    fs::remove_all("../log", ec);
  }

  widget_t* open_home() {
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. The
    // result may be null, so callers check it.
    EXPECT_EQ(RET_OK, navigator_to("home_page"));
    return open_window("home_page");
  }
  widget_t* open_progress() {
    EXPECT_EQ(RET_OK, navigator_to("progress"));
    return open_window("progress");
  }

  fake_backend_t backend_;
  std::string saved_model_;
};

// A widget that does not exist counts as not visible, so a false result does not prove that the
// name is right.
bool visible(widget_t* win, const char* name) {
  widget_t* w = child(win, name);
  return w && widget_get_visible(w);
}

// ---------------------------------------------------------------- progress step

struct report_t {
  uint32_t value;
  const char* text;
  uint8_t kind;
  const char* status;  // "label" afterwards
};

TEST_F(ProgressTest, ReportsFromAWorkerShowInTheWindowInOrder) {
  widget_t* progress = open_progress();
  ASSERT_NE(nullptr, progress);
  // Static, because the thread entry is a lambda without captures and can only reach the table
  // this way.
  static const report_t reports[] = {
      {10, "开始连接.....", PROGRESS_CONNECT, "   连接设备状态"},
      {40, "读配置.....", PROGRESS_READ, "   读取配置状态"},
      {99, "解析配置.....", PROGRESS_READ, "   读取配置状态"},
      {100, "读取配置成功", PROGRESS_READ, "   读取配置结束"},
  };
  // The worker sends one report, then waits until the test has seen it.
  tk_semaphore_t* seen = tk_semaphore_create(0, "seen");
  tk_thread_t* worker = tk_thread_create(
      [](void* arg) -> void* {
        for (const report_t& r : reports) {
          progress_report(r.value, r.text, r.kind);
          // The limit of 3000 ms lets the worker end by itself when the test stops answering.
          if (tk_semaphore_wait(static_cast<tk_semaphore_t*>(arg), 3000) != RET_OK) break;
        }
        return nullptr;
      },
      seen);
  ASSERT_EQ(RET_OK, tk_thread_start(worker));

  for (const report_t& r : reports) {
    SCOPED_TRACE(r.text);
    // Each text differs from the one before, so label3 tells when this very report has been shown.
    // The other widgets are then read without waiting again.
    ASSERT_TRUE(pump_until([&] { return text_of(progress, "label3") == r.text; }));
    EXPECT_EQ(static_cast<int32_t>(r.value), widget_get_value_int(child(progress, "progress_bar")));
    EXPECT_EQ(r.status, text_of(progress, "label"));
    EXPECT_TRUE(visible(progress, "progress_bar"));
    EXPECT_TRUE(visible(progress, "label3"));
    // The moving label and the ok button change places exactly at 100; the report of 99 still
    // counts as running.
    EXPECT_EQ(r.value == 100, visible(progress, "ok"));
    EXPECT_EQ(r.value < 100, visible(progress, "hscroll_label"));
    if (r.value == 40 || r.value == 100)
      tw_test::save_screenshot(progress, r.value == 100 ? "progress_done" : "progress_running");
    // Lets the worker send its next report. The post after the last report is needed too, as the
    // worker waits once more before it ends.
    tk_semaphore_post(seen);
  }
  tk_thread_join(worker);
  tk_thread_destroy(worker);
  tk_semaphore_destroy(seen);
}

TEST_F(ProgressTest, StatusTextOfEveryKindWhileRunningAndAtTheEnd) {
  widget_t* progress = open_progress();
  ASSERT_NE(nullptr, progress);
  // The running text is expected after a report of 30, the finished text after 100. A failure
  // looks like a connect until it ends, and a connect keeps its text even at 100.
  struct {
    uint8_t kind;
    const char* running;
    const char* finished;
  } cases[] = {
      {PROGRESS_CONNECT, "   连接设备状态", "   连接设备状态"},
      {PROGRESS_FAIL, "   连接设备状态", "   连接失败"},
      {PROGRESS_WRITE, "   写配置状态", "   写配置结束"},
      {PROGRESS_READ, "   读取配置状态", "   读取配置结束"},
      {PROGRESS_MODE, "   模式转换状态", "   模式转换结束"},
      {5, "before", "before"},  // unknown kinds leave the status alone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    // Gives the unknown kind a text to leave alone; its report must still move the bar and bring
    // up the ok button.
    widget_set_text_utf8(child(progress, "label"), "before");
    progress_report(30, "step", c.kind);
    // The bar stands at 100 after the case before, so 30 shows that the new report has arrived. In
    // the same way label3 goes from "step" to "done" below.
    ASSERT_TRUE(pump_until([&] { return widget_get_value_int(child(progress, "progress_bar")) == 30; }));
    EXPECT_EQ(c.running, text_of(progress, "label"));
    progress_report(100, "done", c.kind);
    ASSERT_TRUE(pump_until([&] { return text_of(progress, "label3") == "done"; }));
    EXPECT_EQ(c.finished, text_of(progress, "label"));
    EXPECT_TRUE(visible(progress, "ok"));
  }
}

TEST_F(ProgressTest, AReportWithoutAWindowOrTextChangesNothing) {
  progress_report(50, "nobody sees this", PROGRESS_READ);
  pump();  // no window: must not crash
  widget_t* progress = open_progress();
  widget_set_text_utf8(child(progress, "label3"), "kept");
  // A report without text is dropped as a whole: neither the label nor the value 60 may reach the
  // window.
  progress_report(60, nullptr, PROGRESS_READ);
  pump();
  EXPECT_EQ("kept", text_of(progress, "label3"));
  EXPECT_NE(60, widget_get_value_int(child(progress, "progress_bar")));
}

// ---------------------------------------------------------------- nothing running

TEST_F(ProgressTest, BroughtBackWithNothingRunningItSaysSoUntilAnOperationReports) {
  // Holds because SetUp has ended any operation that an earlier test left part-way.
  ASSERT_FALSE(progress_operation_running());
  ASSERT_EQ(RET_OK, progress_view_open());
  widget_t* progress = open_window("progress");
  ASSERT_NE(nullptr, progress);
  pump();
  EXPECT_EQ("   当前没有正在进行的操作", text_of(progress, "label"));
  for (const char* hidden : {"progress_bar", "label3", "hscroll_label"}) EXPECT_FALSE(visible(progress, hidden)) << hidden;
  EXPECT_TRUE(visible(progress, "ok"));
  tw_test::save_screenshot(progress, "progress_nothing_running");

  // A second press brings the same window back rather than a fresh one.
  ASSERT_EQ(RET_OK, progress_view_open());
  EXPECT_EQ(progress, open_window("progress"));

  // The first report must take the window out of its idle look: the bar and the moving label
  // return and the ok button goes.
  progress_report(10, "开始连接.....", PROGRESS_CONNECT);
  ASSERT_TRUE(pump_until([&] { return visible(progress, "progress_bar"); }));
  EXPECT_EQ("   连接设备状态", text_of(progress, "label"));
  EXPECT_TRUE(visible(progress, "hscroll_label"));
  EXPECT_FALSE(visible(progress, "ok"));
}

TEST_F(ProgressTest, ReopenedDuringAnOperationShowsWhereItIs) {
  widget_t* progress = open_progress();
  progress_report(40, "写配置.....", PROGRESS_WRITE);
  ASSERT_TRUE(pump_until([&] { return widget_get_value_int(child(progress, "progress_bar")) == 40; }));
  close_all_windows();  // the user closed it with the window's own button
  // Closing the window does not end the operation; only a report of 100 does, as the end of this
  // test shows.
  ASSERT_TRUE(progress_operation_running());

  ASSERT_EQ(RET_OK, progress_view_open());
  progress = open_window("progress");
  ASSERT_NE(nullptr, progress);
  // Checked without pumping first: the window must already carry the last report when
  // progress_view_open returns.
  EXPECT_EQ(40, widget_get_value_int(child(progress, "progress_bar")));
  EXPECT_EQ("写配置.....", text_of(progress, "label3"));
  EXPECT_EQ("   写配置状态", text_of(progress, "label"));
  EXPECT_FALSE(visible(progress, "ok"));

  progress_report(100, "写配置完成", PROGRESS_WRITE);
  ASSERT_TRUE(pump_until([&] { return visible(progress, "ok"); }));
  EXPECT_FALSE(progress_operation_running());
}

TEST_F(ProgressTest, TheMovingLabelStaysWholeInsideItsWindow) {
  widget_t* progress = open_progress();
  progress_report(30, "写配置.....", PROGRESS_WRITE);
  ASSERT_TRUE(pump_until([&] { return visible(progress, "hscroll_label"); }));
  auto* label = dynamic_cast<tkq::HScrollLabel*>(qt(child(progress, "hscroll_label")));
  ASSERT_NE(nullptr, label);
  QWidget* win = qt(progress);
  // The label's corner is mapped into window coordinates, since its own geometry is relative to
  // its direct parent.
  const QRect label_in_win(label->mapTo(win, QPoint(0, 0)), label->size());
  EXPECT_TRUE(win->rect().contains(label_in_win)) << "label outside its window";

  // From its first frame on the text is drawn whole, and it does move.
  std::set<int> xs;
  // Takes 40 samples about 30 ms apart, a little over a second. Every sample must lie inside the
  // label, and more than five different x positions prove that the text moves.
  for (int i = 0; i < 40; i++) {
    const QRect r = label->text_rect();
    ASSERT_TRUE(label->contentsRect().contains(r))
        << "text at x " << r.x() << " width " << r.width() << " in " << label->contentsRect().width();
    xs.insert(r.x());
    pump(30);
  }
  EXPECT_GT(xs.size(), 5u);
  tw_test::save_screenshot(progress, "progress_moving_label");
}

// ---------------------------------------------------------------- refresh at 100

struct page_probe_t {
  // Written as numbers, so a call for family F and tab 2 reads "F:2" with F as the enum value.
  std::vector<std::string> calls;  // "<family>:<tab>" of each call
  widget_t* container = nullptr;
  uint8_t refresh_seen = 0;
  // One flag per family and tab, handed to family_set_page together with the hook. After a refresh
  // the visible tab's flag must be 1 and the others of that family 0.
  uint8_t bound[FAMILY_QRN151E + 1][PAGE_TAB_COUNT] = {};
};
// Global, because a page hook is a plain function that receives nothing but its container.
page_probe_t g_page;

// The family and tab are template arguments so that each hook is a separate function that knows
// which page it stands for.
template <family_t Family, int Tab>
ret_t probe_page_init(widget_t* container) {
  g_page.calls.push_back(std::to_string(Family) + ":" + std::to_string(Tab));
  g_page.container = container;
  uint8_t* flag = family_refresh_flag(Family);
  // Read before it is cleared below. 0xEE marks a family without a flag and can never pass for the
  // expected 1.
  g_page.refresh_seen = flag ? *flag : 0xEE;
  if (flag) *flag = 0;  // as the real page initialisers do at their end
  return RET_OK;
}

template <family_t Family>
void install_probes() {
  // The literal tab numbers must agree with the PAGE_TAB constants beside them, because the test
  // builds the expected call from the constant.
  family_set_page(Family, PAGE_TAB_CHANGE, probe_page_init<Family, 0>, &g_page.bound[Family][0]);
  family_set_page(Family, PAGE_TAB_SPI, probe_page_init<Family, 1>, &g_page.bound[Family][1]);
  family_set_page(Family, PAGE_TAB_UART, probe_page_init<Family, 2>, &g_page.bound[Family][2]);
  family_set_page(Family, PAGE_TAB_CAN, probe_page_init<Family, 3>, &g_page.bound[Family][3]);
}

// The end of an operation names its family: that family's visible page is
// refreshed, whatever the model list shows by then.
TEST_F(ProgressTest, AtOneHundredTheVisiblePageOfTheOperationsFamilyIsReinitialised) {
  // The last row has QRN151E in the list while the operation belongs to the QRN260F family, so a
  // refresh that followed the list would call the wrong page.
  struct {
    const char* shown;
    family_t family;  // the operation's
    const char* selected_tab;
    int tab;
    const char* container;
  } cases[] = {
      {"QRN150E", FAMILY_QRN151E, "table_button_uart", PAGE_TAB_UART, "pages"},
      {"QRN291F", FAMILY_QRN260F, "qrn260f_tab_button_canfd", PAGE_TAB_CAN, "qrn260f_pages"},
      {"QRN151E", FAMILY_QRN260F, "qrn260f_tab_button_spi", PAGE_TAB_SPI, "qrn260f_pages"},
  };
  widget_t* home = open_home();
  ASSERT_NE(nullptr, home);
  widget_t* progress = open_progress();
  ASSERT_NE(nullptr, progress);
  install_probes<FAMILY_QRN260F>();
  install_probes<FAMILY_QRN151E>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    // The assignment resets g_page in place, so the flag addresses given to family_set_page stay
    // valid.
    g_page = {};
    widget_t* combo = child(home, "combo_box_ex_dev");
    for (int i = 0; i < combo_box_count_options(combo); ++i)
      if (std::string(combo_box_get_option_text(combo, i)) == c.shown) combo_box_set_selected_index(combo, i);
    // Catches a model that the list does not offer, in which case the loop above has selected
    // nothing.
    ASSERT_EQ(c.shown, widget_get_text_string(combo));
    widget_set_value_int(child(home, c.selected_tab), 1);
    // All cases end with the same text, so without this the wait further down would return at once
    // on the text of the case before.
    widget_set_text_utf8(child(progress, "label3"), "");
    pump(10);
    // Choosing the model and the tab may already have called a page hook; this second reset leaves
    // only the calls caused by the operation's end.
    g_page = {};

    // The success tail of a read of that family, from its own thread.
    struct args_t {
      family_t family;
      widget_t* home;
    } args{c.family, home};
    tk_thread_t* worker = tk_thread_create(
        [](void* arg) -> void* {
          auto* a = static_cast<args_t*>(arg);
          worker_run run(a->family, worker_args_t{a->home, "", "", com_timing_base()}, OP_READ, PROGRESS_READ);
          run.succeed(90, "读取配置成功", false);
          return nullptr;
        },
        &args);
    ASSERT_EQ(RET_OK, tk_thread_start(worker));
    // The thread uses args from this stack frame, so it has to be over before the case ends. Its
    // report is waited for afterwards.
    tk_thread_join(worker);
    tk_thread_destroy(worker);
    ASSERT_TRUE(pump_until([&] { return text_of(progress, "label3") == "读取配置成功"; }));

    const std::string want = std::to_string(c.family) + ":" + std::to_string(c.tab);
    ASSERT_EQ(std::vector<std::string>{want}, g_page.calls) << "only at 100, and only the operation's family";
    EXPECT_EQ(child(home, c.container), g_page.container);
    EXPECT_EQ(1, g_page.refresh_seen) << "the page must run in refresh mode";
    for (int t = 0; t < PAGE_TAB_COUNT; ++t) EXPECT_EQ(t == c.tab ? 1 : 0, g_page.bound[c.family][t]) << t;
  }
}

// ---------------------------------------------------------------- failure step

struct buttons_t {
  // True means enabled. The constants below fill the fields by position, so a change of order here
  // changes their meaning.
  bool button, button2, read, write, def, dev, serial;
};

void set_buttons(widget_t* home, const buttons_t& b) {
  widget_set_enable(child(home, "button"), b.button);
  widget_set_enable(child(home, "button2"), b.button2);
  widget_set_enable(child(home, "button_read"), b.read);
  widget_set_enable(child(home, "button_write"), b.write);
  widget_set_enable(child(home, "button_default"), b.def);
  widget_set_enable(child(home, "combo_box_ex_dev"), b.dev);
  widget_set_enable(child(home, "combo_box_ex_serial"), b.serial);
}

void expect_buttons(widget_t* home, const buttons_t& b) {
  EXPECT_EQ(b.button, widget_get_enable(child(home, "button"))) << "button";
  EXPECT_EQ(b.button2, widget_get_enable(child(home, "button2"))) << "button2";
  EXPECT_EQ(b.read, widget_get_enable(child(home, "button_read"))) << "button_read";
  EXPECT_EQ(b.write, widget_get_enable(child(home, "button_write"))) << "button_write";
  EXPECT_EQ(b.def, widget_get_enable(child(home, "button_default"))) << "button_default";
  EXPECT_EQ(b.dev, widget_get_enable(child(home, "combo_box_ex_dev"))) << "combo_box_ex_dev";
  EXPECT_EQ(b.serial, widget_get_enable(child(home, "combo_box_ex_serial"))) << "combo_box_ex_serial";
}

// Launcher states and what a failure of each operation leaves (button table
// of the operation launcher; "unchanged" columns keep the launcher's value).
const buttons_t kConnecting = {false, false, false, false, false, false, false};
// After a failed connect the user can choose again: `button` and both lists come back, while
// button2, read and write stay off.
const buttons_t kConnectFailed = {true, false, false, false, true, true, true};
const buttons_t kBusy = {false, false, false, false, false, false, false};
// A failed read or write keeps its port, so read and write come back at once while `button` and
// both lists stay off.
const buttons_t kReadWriteFailed = {false, true, true, true, true, false, false};

// Only borrows its pointers: the structure and the texts it names must live until the thread has
// been joined.
struct worker_args_t {
  widget_t* home;
  const char* entry;
  const char* step_text;
  uint8_t op;
  family_t family;
};

// A worker of the family: takes the family lock, then fails.
void* failing_worker(void* arg) {
  auto* a = static_cast<worker_args_t*>(arg);
  tk_mutex_t* lock = family_lock(a->family);
  tk_mutex_lock(lock);
  // The lock is passed on still held and is not released here, so fail_report has to let it go;
  // otherwise a second failure of the same family would block.
  fail_report(a->family, lock, a->home, a->entry, a->step_text, a->op);
  return nullptr;
}

struct fail_case_t {
  const char* label;
  const char* model;
  family_t family;
  const char* thread;
  uint8_t op;
  // States set before the worker runs, and states expected once the failure has been shown.
  buttons_t before, after;
  // True for a connect that fails with its port open; a failed read or write leaves the port in
  // its slot.
  bool port_closed;
};
// Names the case in test listings instead of dumping its bytes.
void PrintTo(const fail_case_t& c, std::ostream* os) { *os << c.label; }

// Returns the address of the slot, so a test can both look at the port and replace it. Two
// families keep the handle in their record, which must be open by then; QRN151E keeps it in its
// holders.
serial_port_t** port_slot(family_t family) {
  switch (family) {
    case FAMILY_QRN260F: return &family_record(FAMILY_QRN260F)->com_handle;
    case FAMILY_QRN120E: return &family_record(FAMILY_QRN120E)->com_handle;
    default: return &family_holders(FAMILY_QRN151E).com_handle;
  }
}

// Serves both TEST_P and TEST_F. The TEST_F cases build their own fail_case_t, because GetParam
// works only in a parameterised test.
class FailStepTest : public ProgressTest, public ::testing::WithParamInterface<fail_case_t> {
 protected:
  // Runs one failing worker with a port in the family's slot, then waits for
  // the progress window's end.
  void run_failure(widget_t* home, const fail_case_t& c, const char* entry) {
    current_model_set(c.model);
    // A failed QRN151E connect closes its port only when this mark is set; for the other families
    // it makes no difference here.
    family_holders(FAMILY_QRN151E).port_open = 1;
    serial_port_t** slot = port_slot(c.family);
    // Matters when a test calls run_failure twice: a failed read keeps its port, which nobody else
    // would free, while a closed one is already deleted by the backend.
    if (*slot && !backend_.closed.count(*slot)) delete *slot;  // left open by an earlier run
    port_ = new fake_port_t();
    *slot = port_;
    fail_on_thread(worker_args_t{home, entry, "打开串口失败", c.op, c.family}, c.thread);
  }
  // The failing worker on a thread of that name, until the progress window
  // shows its failure; joined here, as no family holder keeps it.
  void fail_on_thread(worker_args_t args, const char* thread) {
    tk_thread_t* t = tk_thread_create(failing_worker, &args);
    tk_thread_set_name(t, thread);
    ASSERT_EQ(RET_OK, tk_thread_start(t));
    // Waits for the failure text itself, so the label must not still show it from an earlier run
    // in the same test.
    ASSERT_TRUE(pump_until([&] { return text_of(open_window("progress"), "label") == "   连接失败"; }));
    tk_thread_join(t);
    tk_thread_destroy(t);
  }
  void TearDown() override {
    for (family_t f : {FAMILY_QRN260F, FAMILY_QRN120E, FAMILY_QRN151E}) {
      // A port still in its slot and not in closed belongs to the test. Emptying the slot keeps a
      // dead pointer out of the shared records.
      serial_port_t** slot = port_slot(f);
      if (*slot && !backend_.closed.count(*slot)) delete *slot;
      *slot = nullptr;
    }
    family_holders(FAMILY_QRN151E).port_open = 0;
    ProgressTest::TearDown();
  }
  serial_port_t* port_ = nullptr;
};

TEST_P(FailStepTest, RestoresTheButtonsLogsOnceAndClosesAFailedConnectsPort) {
  const fail_case_t c = GetParam();
  widget_t* home = open_home();
  widget_t* progress = open_progress();
  ASSERT_TRUE(home && progress);
  set_buttons(home, c.before);

  // Made once and used both as the input and as the expected log, so a changing clock cannot make
  // the two differ.
  const std::string entry = log_entry_make("\n %s \n[%d-%d-%d]open: open serial failed!\n\n", c.model);
  run_failure(home, c, entry.c_str());

  expect_buttons(home, c.after);
  EXPECT_EQ("打开串口失败", text_of(progress, "label3"));
  EXPECT_EQ(100, widget_get_value_int(child(progress, "progress_bar")));
  EXPECT_TRUE(visible(progress, "ok"));
  // Comparing the whole file shows that the entry was written exactly once and nothing else with
  // it.
  EXPECT_EQ(entry, read_file(err_log_path()));
  EXPECT_EQ(c.port_closed, backend_.closed.count(port_) == 1);
  // A closed port must also leave its slot, or the family would keep a pointer to freed memory.
  // Otherwise the very same port is still there.
  EXPECT_EQ(c.port_closed ? nullptr : port_, *port_slot(c.family));
}

// The connect rows expect a closed port and the read and write rows an open one. The label also
// becomes the test's name, so it must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Operations, FailStepTest,
    ::testing::Values(
        fail_case_t{"connect260f", "QRN260F", FAMILY_QRN260F, "thread_qrn260f_connect", OP_CONNECT, kConnecting,
                    kConnectFailed, true},
        fail_case_t{"connect120e", "QRN120E", FAMILY_QRN120E, "thread_qrn120e_connect", OP_CONNECT, kConnecting,
                    kConnectFailed, true},
        fail_case_t{"connect151e", "QRN151E", FAMILY_QRN151E, "connect_entry", OP_CONNECT, kConnecting,
                    kConnectFailed, true},
        fail_case_t{"read260f", "QRN290F", FAMILY_QRN260F, "thread_qrn260f_read", OP_READ, kBusy,
                    kReadWriteFailed, false},
        fail_case_t{"write120e", "QRN120E", FAMILY_QRN120E, "thread_qrn120e_write", OP_WRITE, kBusy,
                    kReadWriteFailed, false},
        fail_case_t{"write151e", "QRN150E", FAMILY_QRN151E, "write_entry", OP_WRITE, kBusy, kReadWriteFailed,
                    false}),
    [](const ::testing::TestParamInfo<fail_case_t>& info) { return std::string(info.param.label); });

TEST_F(FailStepTest, QRN151EConnectLeavesAPortThatIsNotMarkedOpen) {
  widget_t* home = open_home();
  ASSERT_NE(nullptr, open_progress());
  fail_case_t c{"", "QRN151E", FAMILY_QRN151E, "connect_entry", OP_CONNECT, kConnecting, kConnectFailed, false};
  set_buttons(home, c.before);
  current_model_set(c.model);
  port_ = new fake_port_t();
  family_holders(FAMILY_QRN151E).com_handle = port_;
  // Set by hand instead of through run_failure, which would mark the port as open. The buttons
  // must come back all the same, with the port neither closed nor taken out of its slot.
  family_holders(FAMILY_QRN151E).port_open = 0;
  // An ASSERT inside the helper only leaves the helper; this wrapper makes it end the test as
  // well.
  ASSERT_NO_FATAL_FAILURE(fail_on_thread(worker_args_t{home, "\n entry \n", "打开串口失败", c.op, c.family}, c.thread));
  expect_buttons(home, c.after);
  EXPECT_EQ(port_, family_holders(FAMILY_QRN151E).com_handle);
  EXPECT_TRUE(backend_.closed.empty());
}

TEST_F(FailStepTest, TwoFailuresInTheSameHourShareOneLogFile) {
  widget_t* home = open_home();
  ASSERT_NE(nullptr, open_progress());
  fail_case_t c{"", "QRN260F", FAMILY_QRN260F, "thread_qrn260f_read", OP_READ, kBusy, kReadWriteFailed, false};
  run_failure(home, c, "\n first \n");
  // The first failure left its text in the label, and the second wait would take that for its own
  // end.
  widget_set_text_utf8(child(open_window("progress"), "label"), "");
  run_failure(home, c, "\n second \n");
  EXPECT_EQ("\n first \n\n second \n", read_file(err_log_path()));
  size_t files = 0;
  // Each regular file adds 1, so a total of 1 together with both entries above shows that the
  // second one was appended.
  for (auto& e : fs::directory_iterator("../log")) files += e.is_regular_file();
  EXPECT_EQ(1u, files);
}

// A log that cannot be opened must not leave the user with dead buttons, a
// failed connect's port open, or a progress window that never ends.
TEST_F(FailStepTest, AnUnwritableLogFolderStillRestoresButtonsPortAndProgress) {
  std::error_code ec;
  // The folder has to go first, so that a plain file can take its name and keep the log from being
  // opened. TearDown removes that file in the same way.
  fs::remove_all("../log", ec);
  { std::ofstream("../log") << "in the way"; }
  widget_t* home = open_home();
  widget_t* progress = open_progress();
  fail_case_t c{"", "QRN260F", FAMILY_QRN260F, "thread_qrn260f_connect", OP_CONNECT, kConnecting, kConnectFailed,
                true};
  set_buttons(home, c.before);
  run_failure(home, c, "\n lost \n");
  expect_buttons(home, c.after);
  EXPECT_EQ(1u, backend_.closed.count(port_));
  EXPECT_EQ(nullptr, family_record(FAMILY_QRN260F)->com_handle);
  EXPECT_TRUE(visible(progress, "ok"));
  // With the entry lost, the failure to write it must at least show up in the program's own log,
  // with the path.
  EXPECT_TRUE(tw_test::log_contains(err_log_path())) << tw_test::log_text();
  EXPECT_EQ("in the way", read_file("../log"));
}

// ---------------------------------------------------------------- clean-up, buttons ready

TEST_F(ProgressTest, CleanUpJoinsTheFamilysThreadsAndClearsTheHolders) {
  current_model_set("QRN120E");
  // Static, because the thread function has no captures; it is set back to 0 for a repeated run in
  // the same process.
  static std::atomic<int> finished{0};
  finished = 0;
  auto slow = [](void*) -> void* {
    // Long enough for the threads to be still running when the clean-up starts, so a release
    // without a join would show in the counter.
    sleep_ms(60);
    finished++;
    return nullptr;
  };
  dev_info_t* dev = family_record(FAMILY_QRN120E);
  for (tk_thread_t** holder : {&dev->connect_thread, &dev->read_thread, &dev->write_thread}) {
    *holder = tk_thread_create(slow, nullptr);
    ASSERT_EQ(RET_OK, tk_thread_start(*holder));
  }
  // Another family's holder is not this clean-up's business.
  family_holders(FAMILY_QRN151E).read_thread = tk_thread_create(slow, nullptr);
  ASSERT_EQ(RET_OK, tk_thread_start(family_holders(FAMILY_QRN151E).read_thread));

  ASSERT_EQ(RET_OK, report_cleanup(FAMILY_QRN120E));
  // The holders are cleared while the GUI loop runs, so the test pumps instead of checking right
  // after the call.
  ASSERT_TRUE(pump_until([&] { return dev->connect_thread == nullptr && dev->write_thread == nullptr; }));
  EXPECT_EQ(nullptr, dev->read_thread);
  // At least 3 rather than exactly 3, because the other family's thread counts too and may have
  // ended by now.
  EXPECT_GE(finished.load(), 3) << "released before the threads ended";
  ASSERT_NE(nullptr, family_holders(FAMILY_QRN151E).read_thread);
  // The clean-up left this thread alone, so the test itself has to join and free it.
  tk_thread_join(family_holders(FAMILY_QRN151E).read_thread);
  tk_thread_destroy(family_holders(FAMILY_QRN151E).read_thread);
  family_holders(FAMILY_QRN151E).read_thread = nullptr;
}

TEST_F(ProgressTest, ButtonsReadyEnablesTheConnectedButtons) {
  widget_t* home = open_home();
  // Starts with everything off, so each enabled button below was switched on by the call. `button`
  // and the two lists must stay off.
  set_buttons(home, kBusy);
  ASSERT_EQ(RET_OK, report_buttons_ready(home));
  ASSERT_TRUE(pump_until([&] { return widget_get_enable(child(home, "button_default")); }));
  expect_buttons(home, {false, true, true, true, true, false, false});
}

// ---------------------------------------------------------------- OK button

struct ok_probe_t {
  bool err_open = false;
  std::string err_text;
};

// Runs from a timer: notes whether the error dialog is open and what it says, then closes it.
// Without a dialog the text becomes a "<missing ...>" mark. RET_REMOVE makes it run once.
ret_t close_err_display(void* ctx) {
  auto* p = static_cast<ok_probe_t*>(ctx);
  widget_t* dlg = open_window("err_display");
  p->err_open = dlg != nullptr;
  p->err_text = text_of(dlg, "err_str");
  if (dlg) dialog_quit(dlg, 0);
  return RET_REMOVE;
}

// The OK button acts on the family of the operation that ended, not on the
// model the list shows by then.
TEST_F(ProgressTest, OkReturnsHomeUnlessAQRN260FDataPageRequestWaits) {
  // The data page opens only for a QRN260F family model with a waiting request. With protocol 0 or
  // 1 on channel 1, or protocol 0 on channel 0, the listed rates other than 10 bring the board
  // message instead; the last two rows use 16 for both and still pass, because their setup is not
  // held to the rates.
  struct {
    const char* label;
    const char* model;
    uint8_t request;
    uint32_t uart1, uart2, protocol, channel;
    bool board_message;
    bool data_page;
  } cases[] = {
      {"other family", "QRN151E", 1, 10, 10, 0, 0, false, false},
      {"no request", "QRN260F", 0, 16, 10, 0, 0, false, false},
      {"good rates", "QRN290F", 1, 10, 10, 0, 0, false, true},
      {"uart1 1.5M", "QRN260F", 1, 16, 10, 0, 0, true, false},
      {"uart2 300", "QRN260F", 1, 10, 0, 0, 1, true, false},
      {"uart1 3M", "QRN291F", 1, 19, 10, 1, 1, true, false},
      {"uart2 3.5M", "QRN260F", 1, 10, 20, 0, 1, true, false},
      {"uart1 6M", "QRN260F", 1, 23, 10, 0, 0, true, false},
      {"other setup", "QRN260F", 1, 16, 16, 1, 0, false, true},
      {"channel 2", "QRN260F", 1, 16, 16, 0, 2, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Windows of the case before would otherwise satisfy or spoil the checks on which windows are
    // open.
    close_all_windows();
    open_home();
    widget_t* progress = open_progress();
    ASSERT_NE(nullptr, progress);
    // The list shows another family's model than the read that ended.
    current_model_set(model_family(c.model) == FAMILY_QRN260F ? "QRN151E" : "QRN260F");
    ASSERT_EQ(RET_OK, progress_report(model_family(c.model), OP_READ, 100, "读配置完成", PROGRESS_READ));
    pump(20);
    dev_info_t* dev = family_record(FAMILY_QRN260F);
    dev->data_page_request = c.request;
    tk_object_set_prop_uint8(dev->props, "uart1_bps_qrn260f", static_cast<uint8_t>(c.uart1));
    tk_object_set_prop_uint8(dev->props, "uart2_bps_qrn260f", static_cast<uint8_t>(c.uart2));
    tk_object_set_prop_uint8(dev->props, "change_protcol_qrn260f", static_cast<uint8_t>(c.protocol));
    tk_object_set_prop_uint8(dev->props, "change_can_channel_qrn260f", static_cast<uint8_t>(c.channel));

    ok_probe_t probe;
    // Set before the click, because a modal error dialog would hold the click until something
    // closes it, and this callback does that.
    const uint32_t timer = timer_add(close_err_display, &probe, 50);
    QTest::mouseClick(qt(child(progress, "ok")), Qt::LeftButton);
    // 80 ms outlasts the 50 ms of the timer, so the probe has been filled before it is read.
    pump(80);
    // The timer holds the address of probe, which ends with this case, so it must not fire later.
    timer_remove(timer);

    EXPECT_EQ(c.board_message, probe.err_open);
    if (c.board_message) {
      EXPECT_EQ(ERR_TEXT_EVAL_BOARD_BPS, probe.err_text);
      EXPECT_NE(nullptr, open_window("progress")) << "the progress window stays";
    } else {
      EXPECT_EQ(nullptr, open_window("progress"));
      EXPECT_NE(nullptr, open_window("home_page"));
    }
    EXPECT_EQ(c.data_page, open_window("data_page") != nullptr);
    // The std::string makes this a comparison of the text and not of two pointers. A request of
    // the QRN260F family is used up even when the board message appears; only the other family's
    // OK leaves it at 1.
    if (c.model == std::string("QRN151E"))
      EXPECT_EQ(1, dev->data_page_request) << "left for its own family";
    else
      EXPECT_EQ(0, dev->data_page_request);
  }
  // The record outlives the test, and a request left behind would change what OK does in a later
  // one.
  family_record(FAMILY_QRN260F)->data_page_request = 0;
}

}  // namespace
