// Values and their events: "changed" exactly when a value really changes,
// for program and user changes alike; "changing" while typing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QTest>
#include <string>
#include <vector>

#include "toolkit/tk_gui.h"
#include "toolkit/tk_qt_gui.h"
#include "tw_gui_test.h"

namespace {

struct event_log_t {
  std::vector<uint32_t> types;
  std::vector<int32_t> values;  // widget value when the event ran
  int count(uint32_t type) const {
    int n = 0;
    for (uint32_t t : types) n += t == type;
    return n;
  }
  void clear() {
    types.clear();
    values.clear();
  }
};

ret_t record(void* ctx, event_t* e) {
  auto* log = static_cast<event_log_t*>(ctx);
  log->types.push_back(e->type);
  log->values.push_back(widget_get_value_int(e->target));
  return RET_OK;
}

class TkValues : public ::testing::Test {
 protected:
  void SetUp() override {
    win_ = window_open("tk_values");
    ASSERT_NE(win_, nullptr);
    tw_test::pump(10);
  }
  widget_t* w(const char* name) {
    widget_t* r = widget_lookup(win_, name, true);
    EXPECT_NE(r, nullptr) << name;
    return r;
  }
  void listen(widget_t* widget) {
    widget_on(widget, EVT_VALUE_CHANGED, record, &log_);
    widget_on(widget, EVT_VALUE_CHANGING, record, &log_);
  }
  event_log_t log_;
  widget_t* win_ = nullptr;
  // Last, so the windows close while what their handlers use still lives.
  tw_test::fixture_ui_scope ui_;
};

TEST_F(TkValues, KindsFollowTheDescription) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"combo", "combo_box"},   {"check", "check_button"}, {"spin", "spin_box"},      {"switch1", "switch"},
      {"bar", "scroll_bar"},    {"edit", "edit"},          {"mledit", "mledit"},      {"progress", "progress_bar"},
      {"marquee", "hscroll_label"}, {"tab_a", "tab_button"}, {"fixture_pages", "pages"}, {"tabs_row", "view"},
  };
  for (const auto& [name, kind] : cases) EXPECT_STREQ(widget_get_type(w(name)), kind) << name;
  EXPECT_STREQ(widget_get_type(win_), "window");
}

// A kind is known once per class, but being a program window belongs to the
// widget: two labels of one class, one of them a window's top, and our own
// kinds, which stay what they are as a window's top.
TEST_F(TkValues, KindsOfOneClassDifferWhereOnlyTheWidgetDiffers) {
  QWidget holder;
  auto* plain = new QLabel(&holder);
  auto* top = new QLabel(&holder);
  auto* marquee = new tkq::HScrollLabel(&holder);
  EXPECT_STREQ(widget_get_type(tkq::tw(plain)), "label");
  tkq::mark_tk_window(top);
  tkq::mark_tk_window(marquee);
  EXPECT_STREQ(widget_get_type(tkq::tw(top)), "window");
  EXPECT_STREQ(widget_get_type(tkq::tw(plain)), "label");
  EXPECT_STREQ(widget_get_type(tkq::tw(marquee)), "hscroll_label");
}

// Program sets: one event per real change, none for the same value again.
TEST_F(TkValues, ProgramSetsRaiseChangedOnlyOnRealChange) {
  widget_t* combo = w("combo");
  combo_box_append_option(combo, 3, "QRN120E");
  combo_box_append_option(combo, 1, "QRN151E");
  combo_box_append_option(combo, 6, "QRN150E");

  struct step_t {
    const char* name;
    std::vector<int32_t> sets;
    std::vector<int32_t> expected_events;  // values seen by the handler
  };
  const std::vector<step_t> steps = {
      {"combo", {3, 1, 1, 6, 99, 6}, {1, 6}},  // 3 is already selected; 99 is no option
      {"check", {0, 1, 1, 0}, {1, 0}},
      {"switch1", {1, 1, 0, 0}, {1, 0}},
      {"spin", {0, 5, 5, 700, 700}, {5, 700}},
      {"bar", {10, 10, 90, 0}, {10, 90, 0}},
      {"progress", {40, 40, 100}, {40, 100}},
      {"tab_b", {0, 1, 1}, {1}},
  };
  for (const step_t& s : steps) {
    widget_t* widget = w(s.name);
    log_.clear();
    widget_on(widget, EVT_VALUE_CHANGED, record, &log_);
    for (int32_t v : s.sets) widget_set_value_int(widget, v);
    EXPECT_EQ(log_.values, s.expected_events) << s.name;
    EXPECT_EQ(log_.count(EVT_VALUE_CHANGED), static_cast<int>(log_.types.size())) << s.name;
  }
}

TEST_F(TkValues, ComboOptionsAreValuesAndTexts) {
  widget_t* combo = w("combo");
  listen(combo);
  // Qt selects the first option appended; that is no change for the program.
  combo_box_append_option(combo, 3, "QRN120E");
  combo_box_append_option(combo, 1, "QRN151E");
  EXPECT_TRUE(log_.types.empty());
  EXPECT_EQ(widget_get_value_int(combo), 3);
  EXPECT_EQ(combo_box_count_options(combo), 2);
  EXPECT_STREQ(combo_box_get_option_text(combo, 1), "QRN151E");
  EXPECT_EQ(combo_box_get_option_value(combo, 1), 1);

  EXPECT_EQ(widget_set_value_int(combo, 1), RET_OK);
  EXPECT_EQ(widget_get_text_string(combo), "QRN151E");
  EXPECT_EQ(combo_box_get_selected_index(combo), 1);
  EXPECT_EQ(log_.count(EVT_VALUE_CHANGED), 1);

  log_.clear();
  combo_box_reset_options(combo);
  combo_box_append_option(combo, 8, "仅扩展帧滤波");
  EXPECT_TRUE(log_.types.empty());
  EXPECT_EQ(widget_get_value_int(combo), 8);
  // The value after the silent refill is the base for the next change.
  widget_set_value_int(combo, 8);
  EXPECT_TRUE(log_.types.empty());
}

TEST_F(TkValues, UserChangesRaiseChangedToo) {
  widget_t* check = w("check");
  widget_t* sw = w("switch1");
  widget_t* tab_b = w("tab_b");
  widget_t* combo = w("combo");
  combo_box_append_option(combo, 5, "5k");
  combo_box_append_option(combo, 10, "10k");
  for (widget_t* x : {check, sw, tab_b, combo}) widget_on(x, EVT_VALUE_CHANGED, record, &log_);

  tw_test::click(check);
  tw_test::click(sw);
  tw_test::click(tab_b);
  tw_test::click(tab_b);  // already selected: no change
  QTest::keyClick(reinterpret_cast<QWidget*>(combo), Qt::Key_Down);
  EXPECT_EQ(log_.values, (std::vector<int32_t>{1, 1, 1, 10}));
  EXPECT_EQ(widget_get_value_int(w("tab_a")), 0);
}

// Spin boxes: typing raises "changing" per keystroke; Enter commits once;
// leaving the box afterwards commits nothing new.
TEST_F(TkValues, SpinBoxTypingIsChangingUntilCommitted) {
  widget_t* spin = w("spin");
  widget_set_value_int(spin, 7);
  listen(spin);
  ASSERT_TRUE(tw_test::focus(spin));
  QTest::keyClick(reinterpret_cast<QWidget*>(spin), Qt::Key_A, Qt::ControlModifier);
  tw_test::type_text(spin, "42");
  EXPECT_EQ(log_.types, (std::vector<uint32_t>{EVT_VALUE_CHANGING, EVT_VALUE_CHANGING}));
  EXPECT_EQ(log_.values, (std::vector<int32_t>{4, 42}));

  tw_test::press_enter(spin);
  EXPECT_EQ(log_.count(EVT_VALUE_CHANGED), 1);
  EXPECT_EQ(log_.values.back(), 42);

  ASSERT_TRUE(tw_test::focus(w("edit")));
  EXPECT_EQ(log_.count(EVT_VALUE_CHANGED), 1);

  // An arrow step is typed and committed at once.
  log_.clear();
  QTest::keyClick(reinterpret_cast<QWidget*>(spin), Qt::Key_Up);
  EXPECT_EQ(log_.types, (std::vector<uint32_t>{EVT_VALUE_CHANGING, EVT_VALUE_CHANGED}));
  EXPECT_EQ(log_.values.back(), 43);
}

// A locked area keeps its looks but takes neither clicks nor keys; unlocking
// gives both back.
TEST_F(TkValues, InsensitiveAreaTakesNoPointerAndNoKeys) {
  widget_t* spin = w("spin");
  widget_t* check = w("check");
  widget_set_value_int(spin, 7);
  listen(spin);
  ASSERT_TRUE(tw_test::focus(spin));

  widget_set_sensitive(win_, false);
  EXPECT_FALSE(widget_get_prop_bool(win_, "sensitive", true));
  EXPECT_TRUE(widget_get_enable(spin));  // looks unchanged
  QTest::keyClick(reinterpret_cast<QWidget*>(spin), Qt::Key_Up);
  tw_test::type_text(spin, "9");
  tw_test::click(check);
  EXPECT_EQ(widget_get_value_int(spin), 7);
  EXPECT_EQ(widget_get_value_int(check), 0);
  EXPECT_TRUE(log_.types.empty());

  widget_set_sensitive(win_, true);
  ASSERT_TRUE(tw_test::focus(spin));
  QTest::keyClick(reinterpret_cast<QWidget*>(spin), Qt::Key_Up);
  EXPECT_EQ(widget_get_value_int(spin), 8);
  tw_test::click(check);
  EXPECT_EQ(widget_get_value_int(check), 1);
}

TEST_F(TkValues, SpinBoxFocusOutCommitsTypedValue) {
  widget_t* spin = w("spin");
  listen(spin);
  ASSERT_TRUE(tw_test::focus(spin));
  QTest::keyClick(reinterpret_cast<QWidget*>(spin), Qt::Key_A, Qt::ControlModifier);
  tw_test::type_text(spin, "9");
  EXPECT_EQ(log_.count(EVT_VALUE_CHANGED), 0);
  ASSERT_TRUE(tw_test::focus(w("edit")));
  EXPECT_EQ(log_.count(EVT_VALUE_CHANGED), 1);
  EXPECT_EQ(widget_get_value_int(spin), 9);
}

TEST_F(TkValues, EditTypingAndCommit) {
  widget_t* edit = w("edit");
  widget_set_text_utf8(edit, "FF");
  listen(edit);
  std::vector<std::string> texts;
  widget_on(
      edit, EVT_VALUE_CHANGING,
      [](void* ctx, event_t* e) {
        static_cast<std::vector<std::string>*>(ctx)->push_back(widget_get_text_string(e->target));
        return RET_OK;
      },
      &texts);
  ASSERT_TRUE(tw_test::focus(edit));
  tw_test::type_text(edit, "1A");
  EXPECT_EQ(texts, (std::vector<std::string>{"FF1", "FF1A"}));
  EXPECT_EQ(log_.count(EVT_VALUE_CHANGED), 0);
  tw_test::press_enter(edit);
  EXPECT_EQ(log_.count(EVT_VALUE_CHANGED), 1);

  // Program texts: changed when different, silent when the same.
  log_.clear();
  widget_set_text_utf8(edit, "FF1A");
  EXPECT_TRUE(log_.types.empty());
  widget_set_text_utf8(edit, "00");
  EXPECT_EQ(log_.types, (std::vector<uint32_t>{EVT_VALUE_CHANGED}));
}

// Hexadecimal input keeps what the program sets and takes only hex digits
// from the keyboard; text input takes anything again.
TEST_F(TkValues, HexInputTypeFiltersTypedCharacters) {
  widget_t* edit = w("edit");
  ASSERT_EQ(edit_set_input_type(edit, INPUT_HEX), RET_OK);
  ASSERT_EQ(edit_set_input_type(edit, INPUT_HEX), RET_OK);  // twice is once
  widget_set_text_utf8(edit, "00 00 12 AB");
  EXPECT_EQ(widget_get_text_string(edit), "00 00 12 AB") << "program texts are kept";
  ASSERT_TRUE(tw_test::focus(edit));
  widget_set_text_utf8(edit, "");
  tw_test::type_text(edit, "1g-aF z9");
  EXPECT_EQ(widget_get_text_string(edit), "1aF9");
  ASSERT_EQ(edit_set_input_type(edit, INPUT_TEXT), RET_OK);
  tw_test::type_text(edit, " x");
  EXPECT_EQ(widget_get_text_string(edit), "1aF9 x");
  EXPECT_EQ(edit_set_input_type(w("spin"), INPUT_HEX), RET_BAD_PARAMS) << "edits only";
}

// A spin box's bounds as properties; a value the new maximum moves is a
// program change (changed, never changing).
TEST_F(TkValues, SpinBoxBoundsAsProperties) {
  widget_t* spin = w("spin");
  widget_set_value_int(spin, 4);
  listen(spin);
  ASSERT_EQ(widget_set_prop_int(spin, "max", 2), RET_OK);
  EXPECT_EQ(widget_get_prop_int(spin, "max", 0), 2);
  EXPECT_EQ(widget_get_value_int(spin), 2);
  EXPECT_EQ(log_.types, (std::vector<uint32_t>{EVT_VALUE_CHANGED}));
  ASSERT_EQ(widget_set_prop_int(spin, "min", 1), RET_OK);
  EXPECT_EQ(widget_get_prop_int(spin, "min", 0), 1);
  widget_set_value_int(spin, 9);
  EXPECT_EQ(widget_get_value_int(spin), 2);
}

TEST_F(TkValues, TextsAreUtf8AndCutOnCharacterBoundaries) {
  widget_t* label = w("check");
  char buf[8];
  ASSERT_EQ(widget_get_text_utf8(label, buf, sizeof(buf)), RET_OK);
  EXPECT_STREQ(buf, "校验");
  char small[5];  // room for one three-byte character and a half
  widget_get_text_utf8(label, small, sizeof(small));
  EXPECT_STREQ(small, "校");
  EXPECT_EQ(widget_get_text_utf8(label, buf, 0), RET_BAD_PARAMS);

  widget_t* ml = w("mledit");
  widget_set_text_utf8(ml, "F7 F8 01\n3C");
  EXPECT_EQ(widget_get_text_string(ml), "F7 F8 01\n3C");
}

TEST_F(TkValues, HandlersCountRemoveAndStop) {
  widget_t* check = w("check");
  int calls = 0;
  auto count = [](void* ctx, event_t*) {
    ++*static_cast<int*>(ctx);
    return RET_OK;
  };
  auto stop = [](void* ctx, event_t*) {
    ++*static_cast<int*>(ctx);
    return RET_STOP;
  };
  auto once = [](void* ctx, event_t*) {
    ++*static_cast<int*>(ctx);
    return RET_REMOVE;
  };
  const uint32_t a = widget_on(check, EVT_VALUE_CHANGED, count, &calls);
  widget_on(check, EVT_VALUE_CHANGED, once, &calls);
  widget_on(check, EVT_CLICK, count, &calls);
  EXPECT_EQ(widget_count_handlers(check, EVT_VALUE_CHANGED), 2u);
  EXPECT_EQ(widget_count_handlers(check, EVT_CLICK), 1u);

  widget_set_value_int(check, 1);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(widget_count_handlers(check, EVT_VALUE_CHANGED), 1u);  // "once" removed itself

  EXPECT_EQ(widget_off(check, a), RET_OK);
  EXPECT_EQ(widget_off(check, a), RET_NOT_FOUND);
  EXPECT_EQ(widget_count_handlers(check, EVT_VALUE_CHANGED), 0u);

  calls = 0;
  widget_on(check, EVT_VALUE_CHANGED, stop, &calls);
  widget_on(check, EVT_VALUE_CHANGED, count, &calls);
  widget_set_value_int(check, 0);
  EXPECT_EQ(calls, 1);
}

TEST_F(TkValues, PropertiesAndFlags) {
  widget_t* edit = w("edit");
  EXPECT_TRUE(widget_get_prop_bool(edit, "enable", false));
  widget_set_enable(win_, false);
  // The widget's own flag, not its parent's.
  EXPECT_TRUE(widget_get_enable(edit));
  widget_set_enable(win_, true);
  widget_set_prop_bool(edit, "enable", false);
  EXPECT_FALSE(widget_get_enable(edit));

  widget_set_visible(edit, false);
  EXPECT_FALSE(widget_get_visible(edit));
  EXPECT_FALSE(widget_get_prop_bool(edit, "visible", true));
  widget_set_visible(edit, true);
  EXPECT_TRUE(widget_get_visible(edit));

  EXPECT_EQ(widget_get_prop_int(edit, "missing", 17), 17);
  widget_set_prop_int(edit, "line", 5);
  EXPECT_EQ(widget_get_prop_int(edit, "line", 0), 5);
  widget_set_prop_str(edit, "line_text", "8000 2 7");
  EXPECT_EQ(widget_get_prop_string(edit, "line_text"), "8000 2 7");
  EXPECT_FALSE(widget_get_prop_bool(edit, "to_modal", false));
  EXPECT_EQ(widget_get_prop_int(edit, "w", -1), widget_get_w(edit));
}

}  // namespace
