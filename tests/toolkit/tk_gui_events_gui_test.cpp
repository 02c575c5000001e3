// Pointer, wheel, focus and geometry events, scroll views and the table client.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QWheelEvent>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "toolkit/tk_gui.h"
#include "toolkit/tk_qt_gui.h"
#include "tw_gui_test.h"

namespace {

// The handle is the address of the widget's QWidget, so Qt calls can be made on what the toolkit
// returns.
QWidget* qw(widget_t* w) { return reinterpret_cast<QWidget*>(w); }

struct trace_t {
  std::vector<std::string> seen;  // "<widget>:<event>"
  int32_t last_dy = 0;
};

// The target is the widget the handler was set on, not the one the event landed on: a wheel over
// inner_combo is noted as scroll_view and scroll_content. The order of the notes is the order in
// which the handlers ran.
ret_t trace(void* ctx, event_t* e) {
  auto* t = static_cast<trace_t*>(ctx);
  t->seen.push_back(std::string(widget_get_name(e->target)) + ":" + std::to_string(e->type));
  if (e->type == EVT_WHEEL) t->last_dy = e->dy;
  return RET_OK;
}

std::string ev(const char* name, uint32_t type) { return std::string(name) + ":" + std::to_string(type); }

class TkEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    win_ = window_open("tk_events");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use win_
    // without asking.
    ASSERT_NE(win_, nullptr);
    tw_test::pump(20);
  }
  // A missing name is reported but does not stop the test; the caller then gets null.
  widget_t* w(const char* name) {
    widget_t* r = widget_lookup(win_, name, true);
    EXPECT_NE(r, nullptr) << name;
    return r;
  }
  // Sends one wheel event to the middle of the widget. Qt counts 120 per notch of a common wheel,
  // so -120 is one notch towards the user.
  void send_wheel(widget_t* target, int dy) {
    QWidget* t = qw(target);
    const QPointF pos = QRectF(t->rect()).center();
    QWheelEvent e(pos, t->mapToGlobal(pos), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    // Delivered before the call returns, so the checks can follow without running the event loop.
    QApplication::sendEvent(t, &e);
  }
  trace_t trace_;
  widget_t* win_ = nullptr;
  // Last, so the windows close while what their handlers use still lives.
  tw_test::fixture_ui_scope ui_;
};

// The scroll view hears the wheel before the widgets inside it, and the
// program, not Qt, decides what scrolls.
TEST_F(TkEvents, WheelReachesOuterHandlersFirstAndIsConsumed) {
  widget_t* view = w("scroll_view");
  widget_t* combo = w("inner_combo");
  // The options hold the values 0 and 8. If the combo took the wheel it would move to the second
  // one, and both its value and the trace would show it.
  combo_box_append_option(combo, 0, "标准帧");
  combo_box_append_option(combo, 8, "扩展帧");
  // The inner handler is set first, so the outer one can only come first because of the nesting,
  // not the order of registration.
  widget_on(w("scroll_content"), EVT_WHEEL, trace, &trace_);
  widget_on(view, EVT_WHEEL, trace, &trace_);
  widget_on(combo, EVT_VALUE_CHANGED, trace, &trace_);

  send_wheel(combo, -120);
  EXPECT_EQ(trace_.seen, (std::vector<std::string>{ev("scroll_view", EVT_WHEEL), ev("scroll_content", EVT_WHEEL)}));
  EXPECT_LT(trace_.last_dy, 0);
  EXPECT_EQ(widget_get_value_int(combo), 0);  // the combo did not take it
  // The handlers here only take notes, and nothing else moved the view.
  EXPECT_EQ(scroll_view_get_yoffset(view), 0);

  trace_.seen.clear();
  // The label has no handler of its own, yet both widgets around it hear the wheel. Turning it the
  // other way must change the sign of dy.
  send_wheel(w("inner_label"), 120);
  EXPECT_EQ(trace_.seen.size(), 2u);
  EXPECT_GT(trace_.last_dy, 0);
}

TEST_F(TkEvents, PointerDownReachesEachHandlerOnceOuterFirst) {
  // Again the inner widget is registered first, so the order checked comes from the nesting. The
  // click follows on release and is last.
  widget_on(w("inner_label"), EVT_POINTER_DOWN, trace, &trace_);
  widget_on(w("scroll_view"), EVT_POINTER_DOWN, trace, &trace_);
  widget_on(w("inner_label"), EVT_CLICK, trace, &trace_);
  // The label ignores the press; Qt then offers it to every parent in turn.
  tw_test::click(w("inner_label"));
  EXPECT_EQ(trace_.seen, (std::vector<std::string>{ev("scroll_view", EVT_POINTER_DOWN),
                                                   ev("inner_label", EVT_POINTER_DOWN),
                                                   ev("inner_label", EVT_CLICK)}));
  // A second press is a new one.
  trace_.seen.clear();
  // The filter that keeps one press from being told several times must not swallow the next press:
  // again three notes.
  tw_test::click(w("inner_label"));
  EXPECT_EQ(trace_.seen.size(), 3u);
}

TEST_F(TkEvents, FocusBlurAndResize) {
  widget_t* e1 = w("edit1");
  widget_t* e2 = w("edit2");
  for (widget_t* e : {e1, e2}) {
    widget_on(e, EVT_FOCUS, trace, &trace_);
    widget_on(e, EVT_BLUR, trace, &trace_);
  }
  ASSERT_TRUE(tw_test::focus(e1));
  ASSERT_TRUE(tw_test::focus(e2));
  // The old field hears its blur before the new one hears its focus, so a handler that stores the
  // old field's text runs first.
  EXPECT_EQ(trace_.seen, (std::vector<std::string>{ev("edit1", EVT_FOCUS), ev("edit1", EVT_BLUR),
                                                   ev("edit2", EVT_FOCUS)}));

  trace_.seen.clear();
  widget_on(e2, EVT_MOVE_RESIZE, trace, &trace_);
  widget_resize(e2, widget_get_w(e2) - 10, widget_get_h(e2));
  // Asks only that the change was told. How many events one resize gives is left open.
  EXPECT_FALSE(trace_.seen.empty());
}

TEST_F(TkEvents, PointerEnterAndLeave) {
  widget_t* e1 = w("edit1");
  widget_t* e2 = w("edit2");
  widget_on(e1, EVT_POINTER_ENTER, trace, &trace_);
  widget_on(e1, EVT_POINTER_LEAVE, trace, &trace_);
  // Moves to the middle of the first field, then to the second. Only the first has handlers, so
  // its leave comes from the pointer entering another widget.
  QTest::mouseMove(qw(e1));
  tw_test::pump(10);
  QTest::mouseMove(qw(e2));
  tw_test::pump(10);
  EXPECT_EQ(trace_.seen, (std::vector<std::string>{ev("edit1", EVT_POINTER_ENTER), ev("edit1", EVT_POINTER_LEAVE)}));
}

TEST_F(TkEvents, ScrollViewKeepsTheOffsetAsked) {
  widget_t* view = w("scroll_view");
  // The offset must come back exactly as given, not rounded to a row or a scroll step.
  ASSERT_EQ(scroll_view_set_offset(view, 0, 183), RET_OK);
  EXPECT_EQ(scroll_view_get_yoffset(view), 183);
  // The offset alone could be a stored number; the content's top edge above the view's own shows
  // that it really moved.
  EXPECT_LT(qw(w("scroll_content"))->mapTo(qw(view), QPoint(0, 0)).y(), 0);  // the content moved up
  scroll_view_set_offset(view, 0, 0);
  EXPECT_EQ(scroll_view_get_yoffset(view), 0);
  // A widget that is no scroll view is refused, not scrolled.
  EXPECT_EQ(scroll_view_set_offset(w("edit1"), 0, 1), RET_BAD_PARAMS);
}

// The loader is asked for what is on screen only, also with 5000 rows.
struct rows_asked_t {
  // Sorted and without doubles, so the last element is the highest row asked for, however many
  // columns were read.
  std::set<int> rows;
  int calls = 0;
};

// Keeps a note of the row and returns a text that names the cell, so a value read through the
// model shows which cell it came from.
std::string load_cell(void* ctx, int32_t row, int32_t col) {
  auto* asked = static_cast<rows_asked_t*>(ctx);
  asked->rows.insert(row);
  asked->calls++;
  return std::to_string(row) + "/" + std::to_string(col);
}

TEST_F(TkEvents, TableClientLoadsOnlyVisibleRows) {
  widget_t* table = w("table");
  EXPECT_STREQ(widget_get_type(table), "table_client");
  rows_asked_t asked;
  table_client_set_columns(table, 3);
  table_client_set_loader(table, load_cell, &asked);
  table_client_set_rows(table, 5000);
  EXPECT_EQ(table_client_get_rows(table), 5000);
  // Gives the view a chance to draw, and so to ask for its cells.
  tw_test::pump(30);
  ASSERT_FALSE(asked.rows.empty());
  // The top of the table is on screen, and 40 is a generous bound for the rows that fit there.
  EXPECT_LT(*asked.rows.rbegin(), 40);

  // The table's widget is itself a QTableView, so its scroll bar and model can be reached
  // directly.
  auto* view = static_cast<QTableView*>(qw(table));
  asked.rows.clear();
  view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
  tw_test::pump(30);
  ASSERT_FALSE(asked.rows.empty());
  EXPECT_GT(*asked.rows.begin(), 4950);
  // Rows count from 0, so the last of 5000 is 4999.
  EXPECT_EQ(*asked.rows.rbegin(), 4999);
  EXPECT_EQ(view->model()->index(4999, 2).data().toString(), QStringLiteral("4999/2"));

  // Same count again: the cells on screen are asked again (their records moved).
  asked.rows.clear();
  table_client_set_rows(table, 5000);
  tw_test::pump(30);
  EXPECT_FALSE(asked.rows.empty());
  EXPECT_LT(asked.rows.size(), 40u);
}

// A row loader is asked once per visible row, the row's style with it.
struct row_calls_t {
  std::map<int, int> rows;  // row -> calls
  int styles = 0;
};

// Fills four cells whatever the table's column count is. The check with five columns relies on
// that to get a row that is one short.
void load_row(void* ctx, int32_t row, std::vector<std::string>* cells) {
  static_cast<row_calls_t*>(ctx)->rows[row]++;
  for (int col = 0; col < 4; col++) cells->push_back(std::to_string(row) + ":" + std::to_string(col));
}

// Uses the same counters as the loader, so the number of style calls can be compared with the
// number of rows.
const char* count_style(void* ctx, int32_t row) {
  static_cast<row_calls_t*>(ctx)->styles++;
  return row % 2 ? "odd" : "even";
}

TEST_F(TkEvents, TableClientFetchesWholeRowsOncePerRefresh) {
  widget_t* table = w("table");
  auto* view = static_cast<QTableView*>(qw(table));
  row_calls_t calls;
  table_client_set_columns(table, 4);
  table_client_set_row_loader(table, load_row, &calls);
  table_client_set_row_style(table, count_style, &calls);
  table_client_set_rows(table, 5000);
  tw_test::pump(30);
  ASSERT_FALSE(calls.rows.empty());
  EXPECT_LT(calls.rows.rbegin()->first, 40);
  // Four columns are drawn from each row, so a count of 1 means the row was kept after its first
  // cell was asked for. Asking per cell would give at least 4.
  for (const auto& [row, n] : calls.rows) EXPECT_EQ(n, 1) << "row " << row << " asked per cell";
  EXPECT_EQ(calls.styles, static_cast<int>(calls.rows.size()));
  EXPECT_EQ(view->model()->index(3, 2).data().toString(), QStringLiteral("3:2"));

  // A refresh asks the rows on screen again, each once.
  calls = row_calls_t{};
  // The same row count means a refresh: the rows kept so far are dropped and fetched anew. The
  // counters were emptied in place, so the table still points at them.
  table_client_set_rows(table, 5000);
  tw_test::pump(30);
  ASSERT_FALSE(calls.rows.empty());
  for (const auto& [row, n] : calls.rows) EXPECT_EQ(n, 1) << "row " << row;
  // A column the loader did not fill shows empty, and the cell loader
  // takes over again when it is set.
  table_client_set_columns(table, 5);
  EXPECT_EQ(view->model()->index(0, 4).data().toString(), QString());
  rows_asked_t cells;
  calls = row_calls_t{};
  table_client_set_loader(table, load_cell, &cells);
  // The two loaders write different separators: "1/4" comes from the cell loader, and a colon
  // would show a row left over from the row loader.
  EXPECT_EQ(view->model()->index(1, 4).data().toString(), QStringLiteral("1/4"));
  EXPECT_GT(cells.calls, 0);
  EXPECT_TRUE(calls.rows.empty());
}

}  // namespace

namespace {

// Returns literals, so the pointer stays valid however long the table holds it.
const char* parity_style(void*, int32_t row) { return row % 2 ? "odd" : "even"; }
std::string plain_cell(void*, int32_t row, int32_t col) { return std::to_string(row * 10 + col); }

struct hover_trace_t {
  std::vector<std::pair<int, int>> cells;
};

void trace_hover(void* ctx, int32_t row, int32_t col) { static_cast<hover_trace_t*>(ctx)->cells.push_back({row, col}); }

// The viewport, not the table around it, gets the mouse in a Qt item view, and the position is
// counted from the viewport's corner.
void move_in_viewport(QTableView* view, QPoint at) {
  QMouseEvent move(QEvent::MouseMove, at, view->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(view->viewport(), &move);
}

TEST_F(TkEvents, TableClientRowStylesAndTheCellUnderThePointer) {
  widget_t* table = w("table");
  auto* view = static_cast<QTableView*>(qw(table));
  // The style's name picks the property: a row styled "odd" takes style_odd_background.
  view->setProperty("style_odd_background", "#102030");
  view->setProperty("style_even_background", "#405060");
  table_client_set_columns(table, 3);
  table_client_set_loader(table, plain_cell, nullptr);
  table_client_set_rows(table, 10);
  ASSERT_EQ(table_client_set_row_style(table, parity_style, nullptr), RET_OK);
  QAbstractItemModel* m = view->model();
  for (int row : {0, 1, 2, 7}) {
    const char* want = row % 2 ? "odd" : "even";
    // The model gives out the style's name under Qt::UserRole + 1 and its colour as the normal
    // background brush.
    EXPECT_EQ(m->index(row, 1).data(Qt::UserRole + 1).toString().toStdString(), want) << row;
    EXPECT_EQ(m->index(row, 1).data(Qt::BackgroundRole).value<QBrush>().color(),
              QColor(row % 2 ? "#102030" : "#405060"))
        << row;
  }
  // Qt's own striping must be off, or it would compete with the row styles for the background.
  EXPECT_FALSE(view->alternatingRowColors());

  hover_trace_t trace;
  ASSERT_EQ(table_client_set_on_hover(table, trace_hover, &trace), RET_OK);
  tw_test::pump(20);
  // visualRect counts from the viewport's corner, as the moves do, so its centre can be sent as it
  // is.
  const QRect cell = view->visualRect(m->index(2, 1));
  move_in_viewport(view, cell.center());
  move_in_viewport(view, cell.center() + QPoint(1, 0));  // same cell: told once
  move_in_viewport(view, view->visualRect(m->index(3, 2)).center());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(view->viewport(), &leave);
  // Three calls for four events: the second move stays in cell 2,1 and is not told. Leaving the
  // table is told as -1,-1.
  EXPECT_EQ(trace.cells, (std::vector<std::pair<int, int>>{{2, 1}, {3, 2}, {-1, -1}}));
  EXPECT_EQ(table_client_set_on_hover(w("edit1"), trace_hover, &trace), RET_BAD_PARAMS);
}

}  // namespace

namespace {

struct clicks_t {
  std::vector<std::string> heard;  // "<handler>:<tips>"
};

// Differs from new_click only in the prefix, so a handler that outlived the reset gives itself
// away. The tips are read at the time of the click, which shows the entry's present ones.
ret_t old_click(void* ctx, event_t* e) {
  static_cast<clicks_t*>(ctx)->heard.push_back("old:" + widget_get_prop_string(e->target, "tips"));
  return RET_OK;
}

ret_t new_click(void* ctx, event_t* e) {
  static_cast<clicks_t*>(ctx)->heard.push_back("new:" + widget_get_prop_string(e->target, "tips"));
  return RET_OK;
}

// The entries a lookup finds under the list, in tree order, by their "tips".
std::vector<std::string> entry_tips(widget_t* list) {
  std::vector<std::string> out;
  // Returning RET_OK for every widget keeps the walk going through the whole tree. Only entries
  // are noted, so the scroll view and the bar leave no mark.
  widget_foreach(
      list,
      [](void* c, const void* data) {
        auto* w = static_cast<widget_t*>(const_cast<void*>(data));
        if (std::string(widget_get_type(w)) == "list_item")
          static_cast<std::vector<std::string>*>(c)->push_back(widget_get_prop_string(w, "tips"));
        return RET_OK;
      },
      &out);
  return out;
}

// Makes one entry per text, 30 high and stacked from 0: the third starts at 60. The widgets come
// back in that order, so tests can compare them with those of an earlier fill.
std::vector<widget_t*> fill(widget_t* view, const std::vector<std::string>& tips, event_func_t on_click, clicks_t* c) {
  std::vector<widget_t*> items;
  int32_t y = 0;
  for (const std::string& t : tips) {
    widget_t* item = list_item_create(view, 0, y, 200, 30);
    y += 30;
    widget_set_text_utf8(item, ("entry " + t).c_str());
    widget_set_prop_str(item, "tips", t.c_str());
    widget_on(item, EVT_CLICK, on_click, c);
    items.push_back(item);
  }
  return items;
}

}  // namespace

// A list emptied and filled again reuses its entry widgets: they come back
// in list order, with nothing of their last use (handler, tips, text, font
// size), and the unused ones are out of lookups and deaf.
TEST_F(TkEvents, ListViewResetReusesEntriesAsNew) {
  widget_t* list = list_view_create(win_, 0, 0, 210, 120);
  widget_t* view = scroll_view_create(list, 0, 0, 200, 120);
  scroll_bar_create(list, 200, 0, 10, 120);
  clicks_t clicks;
  std::vector<widget_t*> first = fill(view, {"a", "b", "c", "d", "e"}, old_click, &clicks);
  // Only the first entry gets its own font size, and that widget is the first to be reused below.
  widget_set_style_int(first[0], "normal:font_size", 20);
  tw_test::pump(2);
  EXPECT_EQ(entry_tips(list), std::vector<std::string>({"a", "b", "c", "d", "e"}));

  // The reset takes the list, although the entries sit in the scroll view inside it. The widgets
  // in first stay valid: they are kept as spares, not deleted.
  ASSERT_EQ(list_view_reset(list), RET_OK);
  EXPECT_TRUE(entry_tips(list).empty());
  std::vector<widget_t*> second = fill(view, {"x", "y"}, new_click, &clicks);
  tw_test::pump(2);
  EXPECT_EQ(second[0], first[0]) << "the first entry widget is reused";
  EXPECT_EQ(entry_tips(list), std::vector<std::string>({"x", "y"}));
  EXPECT_EQ(widget_get_text_string(second[0]), "entry x");
  // 0 means no size of its own: the 20 set before the reset is gone.
  EXPECT_EQ(dynamic_cast<tkq::ListItem*>(qw(second[0]))->font_size(), 0);
  EXPECT_FALSE(widget_get_visible(first[4]));
  tw_test::click(second[0]);
  tw_test::click(first[4]);  // a spare: hears nothing
  // One click arrived, from the reused entry's new handler only. Its old handler is gone and the
  // spare stayed silent.
  EXPECT_EQ(clicks.heard, std::vector<std::string>({"new:x"}));

  // More than before: the spares first, in order, then new entries after them.
  list_view_reset(list);
  // Five widgets exist and seven are needed, so the last two are new. The order of the tips shows
  // that they come after the reused ones.
  fill(view, {"1", "2", "3", "4", "5", "6", "7"}, new_click, &clicks);
  tw_test::pump(2);
  EXPECT_EQ(entry_tips(list), std::vector<std::string>({"1", "2", "3", "4", "5", "6", "7"}));
  EXPECT_EQ(list_view_reset(nullptr), RET_BAD_PARAMS);
  // The scroll view inside is not accepted in place of its list.
  EXPECT_EQ(list_view_reset(view), RET_BAD_PARAMS);
}
