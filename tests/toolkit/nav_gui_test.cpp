/*
 * Drives the navigator against real windows: opening by name, switching to an open window, modal
 * dialogs, and the initialisers that run when a window opens. Failures are checked by return code
 * and often by the logged condition as well. A modal dialog keeps its opener from returning, so
 * those tests set timers beforehand that act from inside the dialog's event loop. Open windows,
 * the log and registered initialisers outlive a single test, so the fixture clears them around
 * each one.
 */
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

#include "nav_gui_fixture.h"

using namespace nav_test;

namespace {

class NavigatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    use_nav_ui_root();
    // Windows go first and the log last, so that nothing logged while closing them can match a
    // test's log_contains.
    close_all_windows();
    tw_test::log_clear();
  }
  void TearDown() override {
    close_all_windows();
    // Drops the initialiser a test may have registered, so that later tests do not run it when
    // they open home_page.
    navigator_register_init("home_page", nullptr);
  }
};

TEST_F(NavigatorTest, EmptyOrMissingNamesAreBadParametersAndOpenNothing) {
  EXPECT_EQ(RET_BAD_PARAMS, navigator_to(""));
  EXPECT_EQ(RET_BAD_PARAMS, navigator_to(nullptr));
  EXPECT_EQ(RET_BAD_PARAMS, navigator_to_with_context("", (void*)"x"));
  // The whole text has to match, including the number after the function name and the odd spacing
  // of the condition.
  EXPECT_TRUE(tw_test::log_contains(
      "navigator_to_with_context:61 condition(target != NULL &&* target != '\\0') failed!\n"))
      << tw_test::log_text();
  EXPECT_EQ(RET_BAD_PARAMS, navigator_switch_to("", false));
  EXPECT_TRUE(tw_test::log_contains(
      "navigator_switch_to:82 condition(target != NULL &&* target != '\\0') failed!\n"));
  // Lets pending events run, so that a window opened late would be seen by the check below.
  pump();
  EXPECT_EQ(nullptr, window_manager_get_top_window(window_manager()));
}

TEST_F(NavigatorTest, AWindowThatDoesNotLoadFailsWithItsCondition) {
  EXPECT_EQ(RET_FAIL, navigator_to("no_such_window"));
  EXPECT_TRUE(tw_test::log_contains("navigator_window_open_and_close:43 condition(win != NULL) failed!\n"))
      << tw_test::log_text();
  EXPECT_EQ(nullptr, window_manager_get_top_window(window_manager()));
}

TEST_F(NavigatorTest, SwitchToProgressOpensOneWhenNoneIsOpenAndReusesIt) {
  ASSERT_EQ(nullptr, open_window("progress"));
  EXPECT_EQ(RET_OK, navigator_switch_to("progress", false));
  widget_t* progress = open_window("progress");
  ASSERT_NE(nullptr, progress);
  // The default passed is true, so this holds only when the window itself says it is not modal.
  EXPECT_FALSE(widget_get_prop_bool(progress, "to_modal", true));
  // Exactly one: none would leave the button dead, and two would mean the handler was attached
  // twice.
  EXPECT_EQ(1u, widget_count_handlers(child(progress, "ok"), EVT_CLICK));

  EXPECT_EQ(RET_OK, navigator_switch_to("progress", false));
  EXPECT_EQ(progress, open_window("progress"));
}

// The progress window is single-instance: opening it again replaces the old
// one, so the reports never address a stale window.
TEST_F(NavigatorTest, OpeningASingleInstanceWindowAgainClosesTheOldOne) {
  ASSERT_EQ(RET_OK, navigator_to("progress"));
  widget_t* first = open_window("progress");
  // Marks the old window by its content. Its address proves nothing, as the new window may be
  // given the same one.
  widget_set_text_utf8(child(first, "label3"), "old");
  ASSERT_EQ(RET_OK, navigator_to("progress"));
  pump();
  widget_t* second = open_window("progress");
  ASSERT_NE(nullptr, second);
  EXPECT_NE("old", text_of(second, "label3"));
  int count = 0;
  // Counts windows by closing the top one until none is left. The limit of 5 ends the loop if
  // closing has no effect.
  for (widget_t* w = window_manager_get_top_window(window_manager()); w && count < 5;) {
    ++count;
    window_manager_close_window_force(window_manager(), w);
    pump(5);
    w = window_manager_get_top_window(window_manager());
  }
  EXPECT_EQ(1, count) << "one progress window expected";
}

// Shared by the test and its timer callbacks through a plain pointer, so it must outlive the
// timers. The two names have no default and must be set before a timer can fire.
struct modal_probe_t {
  bool opener_returned = false;
  bool open_while_opener_waits = false;
  std::string shown;
  const char* window;
  const char* text_widget;
};

// Runs from a timer while the opener is still inside the navigator call, which opener_returned
// being false proves. The text and the screenshot are taken before the click, since the click
// closes the dialog.
ret_t click_ok_of_dialog(void* ctx) {
  auto* p = static_cast<modal_probe_t*>(ctx);
  widget_t* dlg = open_window(p->window);
  p->open_while_opener_waits = dlg != nullptr && !p->opener_returned;
  p->shown = text_of(dlg, p->text_widget);
  if (dlg) tw_test::save_screenshot(dlg, p->window);
  if (widget_t* ok = child(dlg, "ok")) QTest::mouseClick(qt(ok), Qt::LeftButton);
  return RET_REMOVE;
}

// Ends the modal run if the click did not, so that the test cannot hang.
ret_t quit_stuck_dialog(void* ctx) {
  auto* p = static_cast<modal_probe_t*>(ctx);
  if (widget_t* dlg = open_window(p->window)) dialog_quit(dlg, 99);
  return RET_REMOVE;
}

TEST_F(NavigatorTest, MessageDialogsRunModallyUntilTheirOkCloses) {
  struct {
    const char* window;
    const char* text_widget;
    const char* text;
  } cases[] = {
      {"err_display", "err_str", "请先连接设备"},
      {"data_info", "edit_data", "ID: 0x123  DATA: 01 02 03"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window);
    modal_probe_t probe;
    probe.window = c.window;
    probe.text_widget = c.text_widget;
    // Both timers must be set before the dialog opens, because the call below returns only when it
    // has closed. The click comes after 50 ms, the safety quit after 3000 ms.
    timer_add(click_ok_of_dialog, &probe, 50);
    const uint32_t safety = timer_add(quit_stuck_dialog, &probe, 3000);
    navigator_to_with_context(c.window, const_cast<char*>(c.text));
    probe.opener_returned = true;
    // This timer points at probe, which dies at the end of the iteration.
    timer_remove(safety);
    EXPECT_TRUE(probe.open_while_opener_waits) << "the opener went on while the dialog was open";
    EXPECT_EQ(c.text, probe.shown);
    pump();
    EXPECT_EQ(nullptr, open_window(c.window));
  }
}

// A modal run would return only once the window closed: it is still open
// when the opener goes on. The safety timer ends such a run instead of a hang.
bool g_progress_stuck = false;
TEST_F(NavigatorTest, ProgressOpensWithoutBlockingItsOpener) {
  g_progress_stuck = false;
  // The callback captures nothing and gets no context, so it reports through the global flag.
  const uint32_t safety = timer_add([](void*) -> ret_t {
    if (widget_t* dlg = open_window("progress")) {
      g_progress_stuck = true;
      dialog_quit(dlg, 99);
    }
    return RET_REMOVE;
  }, nullptr, 5000);
  EXPECT_EQ(RET_OK, navigator_to("progress"));
  // Left running, it would fire later and quit a progress window that some other test had opened.
  timer_remove(safety);
  EXPECT_FALSE(g_progress_stuck) << "the opener waited for the window";
  widget_t* progress = open_window("progress");
  ASSERT_NE(nullptr, progress);
  EXPECT_TRUE(widget_is_dialog(progress));
}

struct init_probe_t {
  widget_t* win = nullptr;
  void* ctx = nullptr;
  int calls = 0;
};
// Global because an initialiser's only context is the one given to the navigator, and that pointer
// is itself under test.
init_probe_t g_init;

ret_t recording_init(widget_t* win, void* ctx) {
  g_init.win = win;
  g_init.ctx = ctx;
  ++g_init.calls;
  return RET_OK;
}
// Returns a code that the navigator's own failures above do not use, so the test can tell that it
// was passed through.
ret_t failing_init(widget_t*, void*) { return RET_NOT_FOUND; }

TEST_F(NavigatorTest, RegisteredInitialiserGetsTheWindowAndContextAndItsErrorIsReturned) {
  g_init = {};
  int context = 7;
  ASSERT_EQ(RET_OK, navigator_register_init("home_page", recording_init));
  EXPECT_EQ(RET_OK, navigator_to_with_context("home_page", &context));
  EXPECT_EQ(1, g_init.calls);
  EXPECT_EQ(open_window("home_page"), g_init.win);
  EXPECT_EQ(&context, g_init.ctx);

  // Closes the first window, so that the one found after the failing initialiser must come from
  // that second call.
  navigator_back();
  pump();
  EXPECT_EQ(nullptr, open_window("home_page"));

  ASSERT_EQ(RET_OK, navigator_register_init("home_page", failing_init));
  EXPECT_EQ(RET_NOT_FOUND, navigator_to("home_page"));
  EXPECT_TRUE(tw_test::log_contains("navigator_window_open_and_close:46 condition(ret == RET_OK) failed!\n"));
  EXPECT_NE(nullptr, open_window("home_page")) << "the window stays open";
}

TEST_F(NavigatorTest, BuiltInInitialisersRejectAMissingWindow) {
  struct {
    window_init_t init;
    const char* message;
  } cases[] = {
      {data_info_init, "data_info_init:32 condition(win != NULL) failed!\n"},
      {err_display_init, "err_display_init:32 condition(win != NULL) failed!\n"},
      {progress_init, "progress_init:61 condition(win != NULL) failed!\n"},
  };
  // The log is not cleared between cases; each message names its own function, so an earlier one
  // cannot match.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(RET_BAD_PARAMS, c.init(nullptr, nullptr));
    EXPECT_TRUE(tw_test::log_contains(c.message));
  }
}

}  // namespace
