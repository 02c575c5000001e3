// What the configuration pages of every family share, on the real home page
// from res/: each tab shown by its button, the wheel and the bar of a
// scrolled page, the whole page within reach of the wheel, the report of an
// initialiser given no container, the restore-defaults button, the rate lists
// and a refresh of values read. One table row per family.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWheelEvent>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "device/dev_info.h"
#include "device/mutex_hold.h"
#include "device/page_framework.h"
#include "device/page_refresh.h"
#include "family_qrn120e/qrn120e_pages.h"
#include "family_qrn120e/qrn120e_regs.h"
#include "family_qrn151e/qrn151e_pages.h"
#include "family_qrn151e/qrn151e_regs.h"
#include "family_qrn260f/qrn260f_pages.h"
#include "family_qrn260f/qrn260f_regs.h"
#include "home_page_fixture.h"
#include "tw_gui_test.h"
#include "tw_test.h"

namespace {

using home_fixture::choose;
using home_fixture::enabled;
using home_fixture::find;
using home_fixture::frame_byte;
using home_fixture::home;
using home_fixture::must;
using home_fixture::text;
using home_fixture::value;

struct tab_t {
  const char* button;
  const char* inner;  // the inner tab of a page with two, or nullptr
  const char* ready;  // a widget of the page, bound once it is built
  uint32_t event;
  const char* picture;
};

struct scrolled_t {
  const char* tab;  // the button (or inner button) of its tab
  const char* view;
  const char* bar;
  const char* wheel_on;  // where the wheel turns: the view or its content
  std::vector<std::string> bottom;  // the last widgets of the page
};

// The restore-defaults button with a page on show: a choice made on the page
// and other properties edited behind it go back to the created values, the
// page shows them without binding anything twice, and the code view follows.
struct restore_t {
  const char* model;  // chosen first: any model of the family
  int tab;            // the page on show, in tabs
  const char* combo;  // a choice on it, as a user makes it
  const char* option;
  const char* created;  // the combo's text after the restore
  int32_t options;
  std::function<void()> edit;      // other edits, before the button
  std::function<void()> restored;  // what else the restore gave
};

// A rate list on its page: the same options each time the page is built,
// the created value shown, and each choice stored as its option's value.
struct rate_list_t {
  int tab;  // in tabs
  const char* combo;
  int32_t count;
  std::vector<std::pair<int32_t, const char*>> options;  // index, text
  const char* created;
  const char* key;
  std::vector<std::pair<const char*, uint32_t>> choices;  // option, stored
  std::function<void()> packed;  // where the last choice shows in the code view
};

// A refresh of values read from the module, with a page on show: the page
// shows them, keeps its lists, binds nothing twice and stores nothing; a
// change afterwards is stored once.
struct refresh_t {
  int tab;
  const char* key;
  uint8_t read;
  const char* combo;
  const char* shown;
  std::vector<std::pair<const char*, int32_t>> counts;  // lists and their lengths
  std::vector<std::pair<const char*, uint32_t>> bound;  // widget, event bound once
  std::function<void()> flags;  // the family's refresh and bound flags back at rest
  const char* option;           // then chosen
  uint32_t stored;
};

struct family_pages_t {
  const char* model;
  dev_info_t** record;  // renders counted through it; nullptr: none
  uint32_t (*prop)(const char* key);
  void (*set_prop)(const char* key, uint8_t value);
  std::vector<tab_t> tabs;
  std::vector<scrolled_t> scrolled;
  std::vector<std::pair<const char*, page_initialiser_t>> initialisers;
  restore_t restore;
  std::vector<rate_list_t> rates;
  refresh_t refresh;
};

uint32_t record_u32(dev_info_t* dev, const char* key) { return home_fixture::record_prop(dev, key); }

uint32_t qrn120e_prop(const char* key) { return home_fixture::record_prop(family_record(FAMILY_QRN120E), key); }
void qrn120e_set(const char* key, uint8_t v) { home_fixture::record_set(family_record(FAMILY_QRN120E), key, v); }
uint32_t qrn260f_prop(const char* key) { return home_fixture::record_prop(family_record(FAMILY_QRN260F), key); }
void qrn260f_set(const char* key, uint8_t v) { home_fixture::record_set(family_record(FAMILY_QRN260F), key, v); }
uint8_t qrn151e_byte(size_t offset) {
  mutex_hold hold(family_holders(FAMILY_QRN151E).lock);
  return qrn151e_state().qrn151e_block[offset];
}

const family_pages_t kFamilies[] = {
    {"QRN120E",
     &family_record(FAMILY_QRN120E),
     qrn120e_prop,
     qrn120e_set,
     {{"qrn120e_tab_button_change", nullptr, "combo_box_ex_qrn120e", EVT_VALUE_CHANGED, "qrn120e_page_change"},
      {"qrn120e_tab_button_uart", nullptr, "combo_box_ex_bps_qrn120e", EVT_VALUE_CHANGED, "qrn120e_page_uart"},
      {"qrn120e_tab_button_spi", nullptr, "spin_box_number_qrn120e", EVT_VALUE_CHANGING, "qrn120e_page_spi"},
      {"qrn120e_tab_button_can", nullptr, "combo_box_ex_bps_qrn120e", EVT_VALUE_CHANGED, "qrn120e_page_can"}},
     {{"qrn120e_tab_button_can", "scroll_view_can_qrn120e", "scroll_bar_d_can_qrn120e", "scroll_view_can_qrn120e",
       {"edit_send_qrn120e", "edit_check5_qrn120e"}}},
     {{"page_qrn120e_change_init", page_qrn120e_change_init},
      {"page_qrn120e_uart_init", page_qrn120e_uart_init},
      {"page_qrn120e_spi_init", page_qrn120e_spi_init},
      {"page_qrn120e_can_init", page_qrn120e_can_init}},
     {"QRN120E", 1, "combo_box_ex_bps_qrn120e", "300", "115200", 16,
      [] {
        home_fixture::record_set(family_record(FAMILY_QRN120E), "change_mode_qrn120e", 3);
        home_fixture::record_set(family_record(FAMILY_QRN120E), "can_send_shield_qrn120e", 5, true);
      },
      [] {
        EXPECT_EQ(record_u32(family_record(FAMILY_QRN120E), "uart_bps_qrn120e"), 1u);
        EXPECT_EQ(record_u32(family_record(FAMILY_QRN120E), "change_mode_qrn120e"), 2u);
        EXPECT_EQ(record_u32(family_record(FAMILY_QRN120E), "can_send_shield_qrn120e"), 0xFFFFFFFFu);
        EXPECT_EQ(text("mledit"), value("code_mode_qrn120e") == 0 ? qrn120e_state().hex_text : qrn120e_state().list_text);
        EXPECT_EQ(frame_byte(4), "01");
        EXPECT_EQ(family_record(FAMILY_QRN120E)->refresh, 0);
        EXPECT_EQ(g_qrn120e_bound.uart, 0);
      }},
     {{1, "combo_box_ex_bps_qrn120e", 16, {{0, "300"}, {15, "921600"}}, "115200", "uart_bps_qrn120e",
       {{"300", 11}, {"128000", 12}}, [] { EXPECT_EQ(frame_byte(4), "0C"); }},
      {3, "combo_box_ex_bps_qrn120e", 15, {{0, "5k"}, {14, "1M"}}, "125k", "can_bps_qrn120e", {{"1M", 15}},
       [] { EXPECT_EQ(frame_byte(4 + 4), "0F"); }}},
     {3, "can_bps_qrn120e", 3, "combo_box_ex_bps_qrn120e", "20k",
      {{"combo_box_ex_bps_qrn120e", 15}, {"combo_box_ex_Fkind_qrn120e", 2}},
      {{"combo_box_ex_bps_qrn120e", EVT_VALUE_CHANGED},
       {"check_button_qrn120e", EVT_VALUE_CHANGED},
       {"combo_box_ex_rejector_qrn120e", EVT_VALUE_CHANGED},
       {"edit_check0_qrn120e", EVT_BLUR}},
      [] {
        EXPECT_EQ(family_record(FAMILY_QRN120E)->refresh, 0);
        EXPECT_EQ(g_qrn120e_bound.can, 0);
      },
      "1M", 15}},
    {"QRN151E",
     nullptr,
     home_fixture::qrn151e_prop,
     home_fixture::qrn151e_set,
     {{"table_button_change", nullptr, "combo_box_ex", EVT_VALUE_CHANGED, "qrn151e_page_change"},
      {"table_button_spi", nullptr, "spin_box_number", EVT_VALUE_CHANGING, "qrn151e_page_spi"},
      {"table_button_uart", nullptr, "combo_box_ex_bps", EVT_VALUE_CHANGED, "qrn151e_page_uart"},
      {"table_button_can", nullptr, "combo_box_ex_Fkind", EVT_VALUE_CHANGED, "qrn151e_page_can"}},
     {{"table_button_can", "scroll_view_can", "scroll_bar_d_can", "scroll_view_can",
       {"edit_send", "edit_check5", "combo_box_ex_Fkind"}}},
     {{"page_change_init", page_change_init},
      {"page_spi_init", page_spi_init},
      {"page_uart_init", page_uart_init},
      {"page_can_init", page_can_init}},
     {"QRN151E", 3, "combo_box_ex_bps", "25K", "125K", 16,
      [] {
        if (value("check_button") == 0) {
          ASSERT_TRUE(tw_test::click(home(), "check_button"));
        }
        ASSERT_TRUE(enabled("edit_check0")) << "the filter on";
        mutex_hold hold(family_holders(FAMILY_QRN151E).lock);
        tk_object_set_prop_uint8(family_holders(FAMILY_QRN151E).props, "change_mode", 4);
        tk_object_set_prop_str(family_holders(FAMILY_QRN151E).props, "change_fh", "7E");
      },
      [] {
        EXPECT_EQ(value("check_button"), 0);
        EXPECT_FALSE(enabled("edit_check0"));
        EXPECT_EQ(widget_count_handlers(must("check_button"), EVT_VALUE_CHANGED), 1u);
        {
          mutex_hold hold(family_holders(FAMILY_QRN151E).lock);
          EXPECT_EQ(tk_object_get_prop_uint8(family_holders(FAMILY_QRN151E).props, "change_mode", 0), 2);
          EXPECT_EQ(tk_object_get_prop_string(family_holders(FAMILY_QRN151E).props, "change_fh"), "40");
          EXPECT_EQ(qrn151e_state().qrn151e_block[4], 8);
        }
        // The filter switch's handler runs as its value is shown, so the code
        // view ends in the form a change gives; either way it holds the defaults.
        const std::vector<uint8_t> shown = home_fixture::code_view_block();
        ASSERT_EQ(shown.size(), 60u) << text("mledit");
        EXPECT_EQ(shown[4], 8);
        EXPECT_EQ(shown[8], 0);
        EXPECT_EQ(family_holders(FAMILY_QRN151E).refresh, 0);
      }},
     {{2, "combo_box_ex_bps", 19, {{0, "300"}, {18, "2M"}}, "115200", "uart_baud_rate", {{"1.5M", 18}},
       [] {
         EXPECT_EQ(qrn151e_byte(0), 0x12);
         EXPECT_EQ(frame_byte(4), "12");
         EXPECT_EQ(text("combo_box_ex_check"), "无校验");
         EXPECT_EQ(text("combo_box_ex_control"), "无");
       }},
      {3, "combo_box_ex_bps", 16, {{2, "20K"}, {3, "25K"}, {4, "40K"}}, "125K", "can_baud_rate", {{"25K", 16}},
       [] { EXPECT_EQ(qrn151e_byte(4), 0x10); }}},
     {3, "can_baud_rate", 3, "combo_box_ex_bps", "20K", {{"combo_box_ex_bps", 16}, {"combo_box_ex_Fkind", 2}},
      {{"combo_box_ex_bps", EVT_VALUE_CHANGED},
       {"check_button", EVT_VALUE_CHANGED},
       {"combo_box_ex_Fkind", EVT_VALUE_CHANGED},
       {"edit_check0", EVT_BLUR}},
      [] {
        EXPECT_EQ(family_holders(FAMILY_QRN151E).refresh, 0);
        EXPECT_EQ(g_qrn151e_bound.can, 0);
      },
      "25K", 16}},
    {"QRN260F",
     &family_record(FAMILY_QRN260F),
     qrn260f_prop,
     qrn260f_set,
     {{"qrn260f_tab_button_change", nullptr, "combo_box_ex_1_qrn260f", EVT_VALUE_CHANGED, "qrn260f_page_change"},
      {"qrn260f_tab_button_uart", "tab_button_uart1", "combo_box_ex_bps_1_qrn260f", EVT_VALUE_CHANGED,
       "qrn260f_page_uart1"},
      {"qrn260f_tab_button_uart", "tab_button_uart2", "combo_box_ex_bps_2_qrn260f", EVT_VALUE_CHANGED,
       "qrn260f_page_uart2"},
      {"qrn260f_tab_button_spi", nullptr, "spin_box_number_qrn260f", EVT_VALUE_CHANGING, "qrn260f_page_spi"},
      {"qrn260f_tab_button_canfd", "tab_button_canfd1", "combo_box_ex_bps_qrn260f_canfd1", EVT_VALUE_CHANGED,
       "qrn260f_page_canfd1"},
      {"qrn260f_tab_button_canfd", "tab_button_canfd2", "combo_box_ex_bps_qrn260f_canfd2", EVT_VALUE_CHANGED,
       "qrn260f_page_canfd2"}},
     // The calculator's button and the last filter words sit at the bottom.
     {{"tab_button_canfd1", "scroll_view_qrn260f_canfd1", "scroll_bar_d_can_qrn260f_canfd1",
       "qrn260f_canfd1_content",
       {"canfd1_button_bp_calculate", "edit_check7_qrn260f_canfd1", "edit_check3_qrn260f_canfd1"}},
      {"tab_button_canfd2", "scroll_view_qrn260f_canfd2", "scroll_bar_d_can_qrn260f_canfd2",
       "qrn260f_canfd2_content",
       {"canfd2_button_bp_calculate", "edit_check7_qrn260f_canfd2", "edit_check3_qrn260f_canfd2"}}},
     {{"page_qrn260f_change_init", page_qrn260f_change_init},
      {"page_qrn260f_uart_init", page_qrn260f_uart_init},
      {"page_qrn260f_uart_1_init", page_qrn260f_uart_1_init},
      {"page_qrn260f_uart_2_init", page_qrn260f_uart_2_init},
      {"page_qrn260f_spi_init", page_qrn260f_spi_init},
      {"page_qrn260f_canfd_init", page_qrn260f_canfd_init},
      {"page_qrn260f_canfd_1_init", page_qrn260f_canfd_1_init},
      {"page_qrn260f_canfd_2_init", page_qrn260f_canfd_2_init}},
     {"QRN291F", 1, "combo_box_ex_bps_1_qrn260f", "2.4k", "115.2k", 25,
      [] {
        home_fixture::record_set(family_record(FAMILY_QRN260F), "change_mode_qrn260f", 0);
        home_fixture::record_set(family_record(FAMILY_QRN260F), "canfd_bps_do_div_qrn260f", 7, true);
        home_fixture::record_set(family_record(FAMILY_QRN260F), "version", 0x01020304, true);
      },
      [] {
        EXPECT_EQ(record_u32(family_record(FAMILY_QRN260F), "uart1_bps_qrn260f"), 10u);
        EXPECT_EQ(record_u32(family_record(FAMILY_QRN260F), "change_mode_qrn260f"), 1u);
        EXPECT_EQ(record_u32(family_record(FAMILY_QRN260F), "canfd_bps_do_div_qrn260f"), 0x40004u);
        EXPECT_EQ(record_u32(family_record(FAMILY_QRN260F), "version"), 0x01020304u) << "the module's version is kept";
        EXPECT_EQ(text("mledit"), family_record(FAMILY_QRN260F)->code_mode_choice == 0 ? qrn260f_state().uart_text : qrn260f_state().spi_text);
        EXPECT_NE(text("mledit").find("寄存器 00 的配置指令"), std::string::npos);
        EXPECT_EQ(widget_count_handlers(must("tab_button_uart1"), EVT_VALUE_CHANGED), 1u);
        EXPECT_EQ(family_record(FAMILY_QRN260F)->refresh, 0);
        EXPECT_EQ(g_qrn260f_bound.uart, 0);
        EXPECT_EQ(g_qrn260f_bound.uart_1, 0);
      }},
     {{1, "combo_box_ex_bps_1_qrn260f", 25, {{0, "300"}, {24, "7M"}}, "115.2k", "uart1_bps_qrn260f",
       {{"921.6k", 14}, {"2.4k", 3}}, nullptr}},
     {1, "uart1_bps_qrn260f", 3, "combo_box_ex_bps_1_qrn260f", "2.4k", {{"combo_box_ex_bps_1_qrn260f", 25}},
      {{"combo_box_ex_bps_1_qrn260f", EVT_VALUE_CHANGED},
       {"tab_button_uart1", EVT_VALUE_CHANGED},
       {"tab_button_uart2", EVT_VALUE_CHANGED}},
      [] {
        EXPECT_EQ(family_record(FAMILY_QRN260F)->refresh, 0);
        EXPECT_EQ(g_qrn260f_bound.uart, 0);
        EXPECT_EQ(g_qrn260f_bound.uart_1, 0);
      },
      "7M", 24}},
};

void PrintTo(const family_pages_t& f, std::ostream* os) { *os << f.model; }

// A wheel turn over the widget's top, where no field of the page sits.
void wheel(widget_t* w, int dy) {
  QWidget* q = reinterpret_cast<QWidget*>(w);
  const QPointF at(q->width() / 2.0, 20);
  QWheelEvent ev(at, q->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                 false);
  QApplication::sendEvent(q, &ev);
  tw_test::pump(1);
}

class FamilyPages : public home_fixture::HomeTest, public ::testing::WithParamInterface<family_pages_t> {
 protected:
  void SetUp() override {
    HomeTest::SetUp();
    if (HasFatalFailure()) return;
    home_fixture::choose_model(GetParam().model);
    if (GetParam().record != nullptr) {
      dev_ = *GetParam().record;
      ASSERT_NE(dev_, nullptr);
      home_fixture::count_renders(dev_);
    }
    home_fixture::g_renders = 0;
    tw_test::log_clear();
  }
  void TearDown() override {
    home_fixture::stop_counting_renders(dev_);
    HomeTest::TearDown();
  }

  // Clicks the tab's button (and its inner one) on fresh widgets, as a user
  // coming from another tab does, and waits for the page to be bound.
  void show(const tab_t& t) {
    const tab_t& other = GetParam().tabs[std::string(t.button) == GetParam().tabs[0].button ? 1 : 0];
    if (value(t.button) != 0) {
      ASSERT_TRUE(tw_test::click(home(), other.button)) << other.button;
      tw_test::pump(5);
    }
    ASSERT_TRUE(tw_test::click(home(), t.button)) << t.button;
    if (t.inner != nullptr) {
      ASSERT_TRUE(tw_test::wait_gui([&] { return find(t.inner) != nullptr; }, 2000)) << t.inner;
      ASSERT_TRUE(tw_test::click(home(), t.inner)) << t.inner;
    }
    ASSERT_TRUE(tw_test::wait_gui([&] { return widget_count_handlers(find(t.ready), t.event) > 0; }, 2000))
        << t.button << " did not bind " << t.ready;
  }

  const tab_t& tab_of(const scrolled_t& s) {
    for (const tab_t& t : GetParam().tabs)
      if (s.tab == std::string(t.inner != nullptr ? t.inner : t.button)) return t;
    ADD_FAILURE() << "no tab " << s.tab;
    return GetParam().tabs[0];
  }

  dev_info_t* dev_ = nullptr;
};

// Also saves each page as a picture for people to look at; nothing compares pixels.
TEST_P(FamilyPages, EachTabButtonShowsItsPage) {
  for (const tab_t& t : GetParam().tabs) {
    SCOPED_TRACE(t.picture);
    show(t);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(widget_get_visible(must(t.ready)));
    EXPECT_EQ(widget_count_handlers(must(t.ready), t.event), 1u) << "bound once";
    tw_test::pump(20);
    EXPECT_FALSE(tw_test::save_screenshot(home(), t.picture).empty());
  }
  EXPECT_EQ(home_fixture::g_renders, 0) << "showing a page stores nothing";
}

// The wheel moves the page in steps of 100 up to 500 and the bar with it; the
// bar moves the view alone; the wheel goes on from its own position, which
// the page keeps while it is away.
TEST_P(FamilyPages, WheelAndBarScrollThePage) {
  for (const scrolled_t& s : GetParam().scrolled) {
    SCOPED_TRACE(s.view);
    const tab_t& t = tab_of(s);
    show(t);
    if (HasFatalFailure()) return;
    widget_t* view = must(s.view);
    widget_t* on = find(s.wheel_on);
    ASSERT_NE(on, nullptr) << s.wheel_on;
    for (int i = 0; i < 6; i++) wheel(on, 120);  // from the top, whatever an earlier test left
    EXPECT_EQ(scroll_view_get_yoffset(view), 0);
    for (int32_t want : {36, 73, 109, 146, 183, 183}) {
      wheel(on, -120);
      EXPECT_EQ(scroll_view_get_yoffset(view), want);
    }
    EXPECT_EQ(value(s.bar), 500);
    wheel(on, 120);
    EXPECT_EQ(scroll_view_get_yoffset(view), 146);
    EXPECT_EQ(value(s.bar), 400);
    widget_set_value_int(must(s.bar), 100);
    EXPECT_EQ(scroll_view_get_yoffset(view), 36);
    wheel(on, 120);
    EXPECT_EQ(value(s.bar), 300) << "the wheel goes on from its own position, not the bar's";
    EXPECT_EQ(scroll_view_get_yoffset(view), 109);

    show(GetParam().tabs[0]);
    show(t);
    if (HasFatalFailure()) return;
    view = must(s.view);
    on = find(s.wheel_on);
    ASSERT_NE(on, nullptr) << s.wheel_on;
    wheel(on, 120);
    EXPECT_EQ(value(s.bar), 200) << "the position is kept while the page is away";
    for (int i = 0; i < 2; i++) wheel(on, 120);
    EXPECT_EQ(scroll_view_get_yoffset(view), 0);
  }
  EXPECT_EQ(home_fixture::g_renders, 0) << "scrolling stores nothing";
}

TEST_P(FamilyPages, TheFurthestWheelPositionShowsTheWholePage) {
  for (const scrolled_t& s : GetParam().scrolled) {
    SCOPED_TRACE(s.view);
    show(tab_of(s));
    if (HasFatalFailure()) return;
    home_fixture::expect_reachable_by_wheel(s.view, s.bottom);
  }
}

TEST_P(FamilyPages, MissingContainerIsReportedByEachInitialiser) {
  home_fixture::expect_missing_container_reported(GetParam().initialisers);
}

TEST_P(FamilyPages, RestoreDefaultsRefreshesTheVisiblePageAndTheCode) {
  const restore_t& r = GetParam().restore;
  home_fixture::choose_model(r.model);
  show(GetParam().tabs[r.tab]);
  if (HasFatalFailure()) return;
  choose(r.combo, r.option);
  ASSERT_EQ(text(r.combo), r.option);
  r.edit();
  if (HasFatalFailure()) return;
  widget_set_text_utf8(must("mledit"), "");
  ASSERT_TRUE(tw_test::click(home(), "button_default"));
  ASSERT_TRUE(tw_test::wait_gui([&] { return text(r.combo) == r.created; }, 2000)) << text(r.combo);
  EXPECT_EQ(combo_box_count_options(must(r.combo)), r.options);
  EXPECT_EQ(widget_count_handlers(must(r.combo), EVT_VALUE_CHANGED), 1u);
  r.restored();
}

TEST_P(FamilyPages, RateListsKeepTheirOptionsEachTimeThePageIsBuilt) {
  ASSERT_TRUE(tw_test::click(home(), "button_default"));  // from the created values
  tw_test::pump(5);
  for (const rate_list_t& r : GetParam().rates) {
    SCOPED_TRACE(r.combo);
    for (int build = 0; build < 2; build++) {
      show(GetParam().tabs[r.tab]);  // on fresh widgets each time
      if (HasFatalFailure()) return;
      widget_t* combo = must(r.combo);
      ASSERT_EQ(combo_box_count_options(combo), r.count) << "build " << build;
      for (const auto& [index, option] : r.options) EXPECT_STREQ(combo_box_get_option_text(combo, index), option);
      EXPECT_EQ(text(r.combo), r.created);
    }
    for (const auto& [option, stored] : r.choices) {
      choose(r.combo, option);
      EXPECT_EQ(GetParam().prop(r.key), stored) << option;
    }
    if (r.packed) r.packed();
  }
}

TEST_P(FamilyPages, RefreshShowsWhatWasReadAndBindsNothingTwice) {
  const refresh_t& r = GetParam().refresh;
  show(GetParam().tabs[r.tab]);
  if (HasFatalFailure()) return;
  GetParam().set_prop(r.key, r.read);
  home_fixture::g_renders = 0;
  ASSERT_EQ(page_refresh_family(model_family(GetParam().model), home()), RET_OK);
  // A page inside another (the QRN260F UART pages) is shown again from the idle queue.
  ASSERT_TRUE(tw_test::wait_gui([&] { return text(r.combo) == r.shown; }, 2000)) << text(r.combo);
  tw_test::pump(5);
  for (const auto& [list, count] : r.counts) EXPECT_EQ(combo_box_count_options(must(list)), count) << list;
  for (const auto& [widget, event] : r.bound) EXPECT_EQ(widget_count_handlers(must(widget), event), 1u) << widget;
  r.flags();
  EXPECT_EQ(home_fixture::g_renders, 0) << "a refresh stores nothing";
  choose(r.combo, r.option);
  EXPECT_EQ(GetParam().prop(r.key), r.stored);
  if (dev_ != nullptr) {
    EXPECT_EQ(home_fixture::g_renders, 1) << "one change, one render";
  }
}

INSTANTIATE_TEST_SUITE_P(Families, FamilyPages, ::testing::ValuesIn(kFamilies),
                         [](const ::testing::TestParamInfo<family_pages_t>& info) { return info.param.model; });

}  // namespace
