// Windows, dialogs, the idle queue and timers on the Qt loop.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTest>
#include <QThread>
#include <thread>
#include <vector>

#include "toolkit/tk_gui.h"
#include "tw_gui_test.h"

namespace {

QWidget* qw(widget_t* w) { return reinterpret_cast<QWidget*>(w); }

class TkWindows : public ::testing::Test {
 protected:
  tw_test::fixture_ui_scope ui_;
  widget_t* wm_ = window_manager();
};

// ---------------------------------------------------------------- idle queue

struct idle_call_t {
  int thread;
  int seq;
  struct results_t* results;
};

struct results_t {
  std::vector<std::vector<int>> seqs;  // per thread, in the order they ran
  int off_gui_thread = 0;
  int total = 0;
};

ret_t idle_record(void* ctx) {
  auto* call = static_cast<idle_call_t*>(ctx);
  results_t* r = call->results;
  if (QThread::currentThread() != qApp->thread()) r->off_gui_thread++;
  r->seqs[call->thread].push_back(call->seq);
  r->total++;
  delete call;
  return RET_OK;
}

// Counts its runs in the int it is given.
ret_t idle_count(void* ran) {
  ++*static_cast<int*>(ran);
  return RET_OK;
}

TEST_F(TkWindows, IdleQueueFromEightThreadsRunsEachCallOnceInOrder) {
  constexpr int kThreads = 8;
  constexpr int kCalls = 500;
  results_t results;
  results.seqs.resize(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &results] {
      for (int i = 0; i < kCalls; ++i) ASSERT_EQ(idle_queue(idle_record, new idle_call_t{t, i, &results}), RET_OK);
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_TRUE(tw_test::wait_gui([&] { return results.total == kThreads * kCalls; }, 10000));
  tw_test::pump(20);
  EXPECT_EQ(results.total, kThreads * kCalls);
  EXPECT_EQ(results.off_gui_thread, 0);
  std::vector<int> expected(kCalls);
  for (int i = 0; i < kCalls; ++i) expected[i] = i;
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(results.seqs[t], expected) << "thread " << t;
}

// A burst from one thread costs the loop one queued event, and a call that
// runs a nested loop (a modal dialog) still sees the rest run in order.
std::vector<char>* g_order = nullptr;

ret_t note(void* ctx) {
  g_order->push_back(static_cast<char>(reinterpret_cast<intptr_t>(ctx)));
  return RET_OK;
}

ret_t note_then_nest(void* ctx) {
  note(ctx);
  idle_queue(note, reinterpret_cast<void*>(intptr_t('D')));  // queued behind B and C
  QCoreApplication::processEvents();  // a nested pass
  g_order->push_back('a');            // A ends after what the nested pass ran
  return RET_OK;
}

TEST_F(TkWindows, IdleQueueBurstIsOneEventAndKeepsOrderAcrossNestedLoops) {
  tw_test::pump(20);
  std::vector<char> order;
  g_order = &order;
  const tk_idle_stats_t before = tk_idle_stats();
  std::thread burst([] {
    idle_queue(note_then_nest, reinterpret_cast<void*>(intptr_t('A')));
    for (int i = 0; i < 500; i++) idle_queue(note, reinterpret_cast<void*>(intptr_t(i % 2 ? 'C' : 'B')));
  });
  burst.join();
  EXPECT_EQ(tk_idle_stats().posts - before.posts, 1u) << "one drain for the burst";
  ASSERT_TRUE(tw_test::wait_gui([&] { return order.size() == 503; }, 5000)) << order.size();
  EXPECT_EQ(order.front(), 'A');
  for (size_t i = 1; i <= 500; i++) ASSERT_EQ(order[i], i % 2 ? 'B' : 'C') << i;
  EXPECT_EQ(order[501], 'D');
  EXPECT_EQ(order[502], 'a');
  EXPECT_EQ(tk_idle_stats().pending, 0u);
  g_order = nullptr;
}

TEST_F(TkWindows, IdleAddRunsOnTheNextPassNotAtOnce) {
  int ran = 0;
  idle_add(idle_count, &ran);
  EXPECT_EQ(ran, 0);
  ASSERT_TRUE(tw_test::wait_gui([&] { return ran == 1; }, 2000));
  tw_test::pump(20);
  EXPECT_EQ(ran, 1);
}

// ---------------------------------------------------------------- timers

struct tick_t {
  int calls = 0;
  int repeat_until = 0;
};

ret_t tick(void* ctx) {
  auto* t = static_cast<tick_t*>(ctx);
  return ++t->calls < t->repeat_until ? RET_REPEAT : RET_REMOVE;
}

TEST_F(TkWindows, TimerRepeatsUntilItsCallbackSaysOtherwise) {
  tick_t t{0, 3};
  const uint32_t id = timer_add(tick, &t, 5);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(tw_test::wait_gui([&] { return t.calls == 3; }, 2000));
  tw_test::pump(40);
  EXPECT_EQ(t.calls, 3);
  EXPECT_EQ(timer_remove(id), RET_NOT_FOUND);  // gone by itself
}

TEST_F(TkWindows, TimerSuspendResumeRemove) {
  tick_t t{0, 1000};
  const uint32_t id = timer_add(tick, &t, 5);
  ASSERT_TRUE(tw_test::wait_gui([&] { return t.calls >= 1; }, 2000));
  EXPECT_EQ(timer_suspend(id), RET_OK);
  const int at_suspend = t.calls;
  tw_test::pump(40);
  EXPECT_EQ(t.calls, at_suspend);
  EXPECT_EQ(timer_resume(id), RET_OK);
  ASSERT_TRUE(tw_test::wait_gui([&] { return t.calls > at_suspend; }, 2000));
  EXPECT_EQ(timer_remove(id), RET_OK);
  const int at_remove = t.calls;
  tw_test::pump(40);
  EXPECT_EQ(t.calls, at_remove);
}

// ---------------------------------------------------------------- dialogs

struct quit_t {
  widget_t* dialog;
  int32_t code;
  bool was_modal = false;
};

ret_t quit_dialog(void* ctx) {
  auto* q = static_cast<quit_t*>(ctx);
  q->was_modal = QApplication::activeModalWidget() == qw(q->dialog);
  dialog_quit(q->dialog, q->code);
  return RET_REMOVE;
}

TEST_F(TkWindows, ModalDialogReturnsTheQuitCode) {
  widget_t* dialog = window_open("tk_dialog");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(widget_is_dialog(dialog));
  EXPECT_TRUE(widget_get_prop_bool(dialog, "to_modal", true));  // not set: the default
  quit_t q{dialog, 7};
  timer_add(quit_dialog, &q, 30);
  EXPECT_EQ(dialog_modal(dialog), 7);
  EXPECT_TRUE(q.was_modal);
  EXPECT_EQ(widget_child(wm_, "tk_dialog"), nullptr);
}

TEST_F(TkWindows, ClosingAModalDialogEndsItsLoop) {
  widget_t* dialog = window_open("tk_dialog");
  ASSERT_NE(dialog, nullptr);
  // The "ok" button's handler goes back, as the message windows do.
  widget_on(
      widget_lookup(dialog, "ok", true), EVT_CLICK,
      [](void*, event_t*) {
        window_manager_back(window_manager());
        return RET_OK;
      },
      nullptr);
  timer_add(
      [](void* ctx) {
        tw_test::click(static_cast<widget_t*>(ctx), "ok");
        return RET_REMOVE;
      },
      dialog, 30);
  EXPECT_EQ(dialog_modal(dialog), 0);
  EXPECT_EQ(window_manager_get_top_window(wm_), nullptr);
}

TEST_F(TkWindows, NonModalDialogLetsTheOpenerGoOn) {
  widget_t* dialog = window_open("tk_dialog_free");
  ASSERT_NE(dialog, nullptr);
  // We are here while it is shown: nothing waits for it.
  EXPECT_FALSE(widget_get_prop_bool(dialog, "to_modal", true));
  EXPECT_TRUE(widget_get_prop_bool(dialog, "single_instance", false));
  EXPECT_TRUE(qw(dialog)->isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(widget_child(wm_, "tk_dialog_free"), dialog);

  int ran = 0;
  idle_add(idle_count, &ran);
  ASSERT_TRUE(tw_test::wait_gui([&] { return ran == 1; }, 2000));
  EXPECT_EQ(dialog_quit(dialog, 3), RET_OK);
  EXPECT_EQ(widget_child(wm_, "tk_dialog_free"), nullptr);
}

TEST_F(TkWindows, CloseRequestGoesToTheHandlerWhenThereIsOne) {
  widget_t* dialog = window_open("tk_dialog_free");
  ASSERT_NE(dialog, nullptr);
  int requests = 0;
  widget_on(
      dialog, EVT_REQUEST_CLOSE_WINDOW,
      [](void* ctx, event_t*) {
        ++*static_cast<int*>(ctx);
        return RET_OK;
      },
      &requests);
  QTest::keyClick(qw(dialog), Qt::Key_Escape);
  qw(dialog)->close();
  EXPECT_EQ(requests, 2);
  EXPECT_EQ(widget_child(wm_, "tk_dialog_free"), dialog);

  // Without a handler a close request closes it.
  widget_t* plain = window_open("tk_dialog");
  QTest::keyClick(qw(plain), Qt::Key_Escape);
  EXPECT_EQ(widget_child(wm_, "tk_dialog"), nullptr);
}

// ---------------------------------------------------------------- program windows

ret_t count_event(void* ctx, event_t*) {
  ++*static_cast<int*>(ctx);
  return RET_OK;
}

TEST_F(TkWindows, StackOfProgramWindowsAndForeground) {
  widget_t* first = window_open("tk_values");
  ASSERT_NE(first, nullptr);
  int first_fg = 0;
  widget_on(first, EVT_WINDOW_TO_FOREGROUND, count_event, &first_fg);
  // A widget inside the window hears it as well.
  int inner_fg = 0;
  widget_on(widget_lookup(first, "mledit", true), EVT_WINDOW_TO_FOREGROUND, count_event, &inner_fg);
  ASSERT_TRUE(tw_test::wait_gui([&] { return first_fg == 1; }, 2000));
  EXPECT_EQ(inner_fg, 1);

  widget_t* second = window_open("tk_events");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(window_manager_get_top_window(wm_), second);
  EXPECT_TRUE(qw(second)->isVisible());
  EXPECT_FALSE(qw(first)->isVisible());
  EXPECT_EQ(qw(second)->size(), qw(second)->parentWidget()->size());  // full size in the main window

  EXPECT_EQ(window_manager_back(wm_), RET_OK);
  EXPECT_EQ(window_manager_get_top_window(wm_), first);
  EXPECT_EQ(widget_child(wm_, "tk_events"), nullptr);
  ASSERT_TRUE(tw_test::wait_gui([&] { return first_fg == 2; }, 2000));
  EXPECT_EQ(inner_fg, 2);

  // Switching: the target comes up, the old top closes on request.
  widget_t* third = window_open("tk_events");
  ASSERT_EQ(window_manager_switch_to(wm_, third, first, false), RET_OK);
  EXPECT_EQ(window_manager_get_top_window(wm_), first);
  EXPECT_EQ(widget_child(wm_, "tk_events"), third);
  ASSERT_EQ(window_manager_switch_to(wm_, first, third, true), RET_OK);
  EXPECT_EQ(widget_child(wm_, "tk_values"), nullptr);
  EXPECT_EQ(window_manager_get_top_window(wm_), third);

  widget_t* fourth = window_open_and_close("tk_values", third);
  ASSERT_NE(fourth, nullptr);
  EXPECT_EQ(widget_child(wm_, "tk_events"), nullptr);
  EXPECT_EQ(window_manager_get_top_window(wm_), fourth);
  EXPECT_EQ(window_open("no_such_window"), nullptr);
  EXPECT_EQ(window_manager_get_top_window(wm_), fourth);
}

// A dialog over the window and back, then the user leaving the program and
// returning: one event each time the window faces the user again.
TEST_F(TkWindows, ForegroundOncePerComingUp) {
  widget_t* home = window_open("tk_values");
  int fg = 0;
  widget_on(home, EVT_WINDOW_TO_FOREGROUND, count_event, &fg);
  ASSERT_TRUE(tw_test::wait_gui([&] { return fg == 1; }, 2000));

  widget_t* dialog = window_open("tk_dialog_free");
  QApplication::setActiveWindow(qw(dialog));
  tw_test::pump(20);
  dialog_quit(dialog, 0);
  QApplication::setActiveWindow(qw(wm_));
  ASSERT_TRUE(tw_test::wait_gui([&] { return fg == 2; }, 2000));
  tw_test::pump(30);
  EXPECT_EQ(fg, 2);

  QApplication::setActiveWindow(nullptr);
  tw_test::pump(10);
  QApplication::setActiveWindow(qw(wm_));
  ASSERT_TRUE(tw_test::wait_gui([&] { return fg == 3; }, 2000));
  tw_test::pump(30);
  EXPECT_EQ(fg, 3);
}

TEST_F(TkWindows, MainWindowIsTarnwickOfTheConfiguredSize) {
  QWidget* main = qw(wm_);
  ASSERT_NE(main, nullptr);
  window_open("tk_values");
  EXPECT_EQ(main->windowTitle(), QStringLiteral("Tarnwick"));
  EXPECT_EQ(main->size(), QSize(1280, 750));
  EXPECT_STREQ(widget_get_type(wm_), "window_manager");
}

// Counts the parent changes of widgets with one name.
class ParentChanges : public QObject {
 public:
  explicit ParentChanges(const char* name) : name_(QString::fromLatin1(name)) { qApp->installEventFilter(this); }
  ~ParentChanges() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::ParentChange && o->objectName() == name_) count++;
    return false;
  }
  int count = 0;

 private:
  QString name_;
};

// A program window is built where it is shown: a tree moved into the main
// window after loading is styled all over again under the theme. Its tabs
// still build their pages inside their own window only, though the other
// windows in the stack are there now while it loads.
TEST_F(TkWindows, ProgramWindowIsBuiltInTheStackWithItsOwnPages) {
  ParentChanges moves("tk_values");
  widget_t* first = window_open("tk_values");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(moves.count, 0);
  widget_t* second = window_open("tk_values");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(moves.count, 0);
  for (widget_t* win : {first, second}) {
    QWidget* pages = qw(widget_lookup(win, "fixture_pages", true));
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->window(), qw(wm_));
    const QList<QWidget*> built = pages->findChildren<QWidget*>(QStringLiteral("page_fixture_a"));
    EXPECT_EQ(built.size(), 1);
  }
  EXPECT_EQ(window_manager_get_top_window(wm_), second);

  // A tab whose window has no container of that name builds nothing.
  ASSERT_NE(window_open("tk_tab_alone"), nullptr);
  for (widget_t* win : {first, second}) {
    EXPECT_NE(widget_lookup(win, "page_fixture_a", true), nullptr);
    EXPECT_EQ(widget_lookup(win, "page_fixture_b", true), nullptr);
  }
}

// Loading layouts pulls in no Designer plugin: the ones installed with Qt's
// tools bring Qt Quick with them, a large part of the start-up.
TEST_F(TkWindows, LayoutsLoadNoDesignerPlugin) {
  const QDir plugins(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/designer"));
  if (plugins.entryList({QStringLiteral("*.so")}, QDir::Files).isEmpty())
    GTEST_SKIP() << "no Designer plugin installed in " << plugins.path().toStdString();
  ASSERT_NE(window_open("tk_values"), nullptr);
  ASSERT_NE(window_open("tk_dialog_free"), nullptr);
  QFile maps(QStringLiteral("/proc/self/maps"));
  ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
  const QByteArray mapped = maps.readAll();
  EXPECT_FALSE(mapped.contains("/designer/")) << "a Designer plugin is loaded";
  EXPECT_FALSE(mapped.contains("libQt6Quick")) << "Qt Quick is loaded";
}

}  // namespace
