// The real home page from res/, opened by the program's own start-up and
// driven by widget name.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/application_gui.h"
#include "toolkit/navigator.h"
#include "device/report.h"
#include "toolkit/tk_gui.h"
#include "device/dev_info.h"
#include "device/family.h"
#include "app/home_page_gui.h"
#include "device/launcher_gui.h"
#include "family_qrn151e/qrn151e_workers.h"
#include "device/mutex_hold.h"
#include "family_qrn120e/qrn120e_regs.h"
#include "family_qrn260f/qrn260f_regs.h"
#include "home_page_fixture.h"
#include "modal_catcher.h"
#include "module_sim.h"
#include "serial/com_channel.h"
#include "serial/com_discovery.h"
#include "serial/serial_port.h"
#include "sim_port.h"
#include "tw_gui_test.h"
#include "tw_test.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------- helpers

using home_fixture::choose_model;
using home_fixture::find;
using home_fixture::home;
using home_fixture::must;
using home_fixture::text;

bool enabled(const char* name) { return widget_get_enable(must(name)); }
bool visible(const char* name) { return widget_get_visible(must(name)); }

using home_fixture::progress_text;
using home_fixture::progress_value;
using home_fixture::progress_window;

// The enabled state of the widgets of the launchers' button table.
struct buttons_t {
  bool button, button2, read, write, defaults, combos;
  bool operator==(const buttons_t& o) const {
    return button == o.button && button2 == o.button2 && read == o.read && write == o.write &&
           defaults == o.defaults && combos == o.combos;
  }
};
std::ostream& operator<<(std::ostream& os, const buttons_t& b) {
  return os << "{button " << b.button << ", button2 " << b.button2 << ", read " << b.read << ", write " << b.write
            << ", default " << b.defaults << ", combos " << b.combos << "}";
}

buttons_t buttons() {
  bool dev = enabled("combo_box_ex_dev"), serial = enabled("combo_box_ex_serial");
  EXPECT_EQ(dev, serial) << "the two lists change together";
  return {enabled("button"), enabled("button2"), enabled("button_read"), enabled("button_write"),
          enabled("button_default"), dev};
}

const buttons_t kAtStart{true, false, false, false, true, true};
const buttons_t kConnected{false, true, true, true, true, false};
const buttons_t kBusy{false, false, false, false, false, false};

// Each test starts from the program's start state and leaves it so.
class HomePage : public home_fixture::HomeTest {};

// The progress window's end as drawn: the flag on the bar and the step
// text, and the bar's chunk as the theme paints it (red, not blue).
bool drawn_failed() {
  widget_t* p = progress_window();
  if (p == nullptr) return false;
  widget_t* bar = widget_lookup(p, "progress_bar", true);
  widget_t* step = widget_lookup(p, "label3", true);
  const bool flagged = widget_get_prop_bool(bar, "failed", false) && widget_get_prop_bool(step, "failed", false);
  auto* q = reinterpret_cast<QWidget*>(bar);
  const QImage image = q->grab().toImage();
  const QColor chunk = image.pixelColor(image.width() / 2, image.height() / 2);
  const bool red = chunk.red() > chunk.blue() + 60;
  EXPECT_EQ(flagged, red) << "flag and paint differ: rgb " << chunk.red() << "," << chunk.green() << "," << chunk.blue();
  return flagged && red;
}

// ---------------------------------------------------------------- start

TEST_F(HomePage, StartsOnQrn151eWithOnlyConnectAndDefaultsEnabled) {
  EXPECT_EQ(text("combo_box_ex_dev"), "QRN151E");
  EXPECT_EQ(current_model_get(), "QRN151E");

  widget_t* models = must("combo_box_ex_dev");
  const std::vector<std::pair<int32_t, std::string>> want = {
      {3, "QRN120E"}, {1, "QRN151E"}, {6, "QRN150E"}, {2, "QRN260F"}, {4, "QRN290F"}, {5, "QRN291F"}};
  ASSERT_EQ(combo_box_count_options(models), 6);
  for (int32_t i = 0; i < 6; i++) {
    EXPECT_EQ(combo_box_get_option_value(models, i), want[i].first);
    EXPECT_EQ(combo_box_get_option_text(models, i), want[i].second);
  }

  for (const char* name : {"view10", "code_mode"}) EXPECT_TRUE(visible(name)) << name;
  for (const char* name : {"qrn260f_view_1", "qrn120e_view_1", "code_mode_qrn260f", "code_mode_qrn120e",
                           "button_data_lock", "button_serial_assistant", "progress_bar", "label2", "label3", "label4",
                           "hscroll_label"})
    EXPECT_FALSE(visible(name)) << name;
  EXPECT_EQ(buttons(), kAtStart);
  EXPECT_EQ(text("version_name"), "版本号：V2.0.1");
  // The code view shows the QRN151E configuration frame from the start.
  EXPECT_NE(text("mledit").find("F7 F8 01 3C"), std::string::npos) << text("mledit");

  const std::string& started = home_fixture::start_log();
  EXPECT_NE(started.find("Build at: "), std::string::npos) << started;
  EXPECT_NE(started.find(std::string("Build at: ") + __DATE__), std::string::npos) << started;
  // The home page and the start family set up once: one handler each, and
  // the set-up's one log line.
  size_t setups = 0;
  for (size_t at = started.find("设备名称: "); at != std::string::npos; at = started.find("设备名称: ", at + 1)) setups++;
  EXPECT_EQ(setups, 1u) << started;
  EXPECT_EQ(widget_count_handlers(must("button"), EVT_CLICK), 1u);
  EXPECT_EQ(widget_count_handlers(must("combo_box_ex_dev"), EVT_VALUE_CHANGED), 1u);
  EXPECT_EQ(widget_count_handlers(must("table_button_uart"), EVT_VALUE_CHANGED), 1u);
}

TEST_F(HomePage, EveryFamilyViewHasItsTabsAndContainer) {
  struct family_widgets_t {
    const char* view;
    const char* tabs[4];
    const char* pages;
    const char* code_mode;
  };
  const family_widgets_t families[] = {
      {"view10", {"table_button_change", "table_button_spi", "table_button_uart", "table_button_can"}, "pages",
       "code_mode"},
      {"qrn260f_view_1",
       {"qrn260f_tab_button_change", "qrn260f_tab_button_spi", "qrn260f_tab_button_uart",
        "qrn260f_tab_button_canfd"},
       "qrn260f_pages", "code_mode_qrn260f"},
      {"qrn120e_view_1",
       {"qrn120e_tab_button_change", "qrn120e_tab_button_spi", "qrn120e_tab_button_uart", "qrn120e_tab_button_can"},
       "qrn120e_pages", "code_mode_qrn120e"},
  };
  for (const family_widgets_t& f : families) {
    widget_t* view = must(f.view);
    ASSERT_NE(view, nullptr);
    for (const char* tab : f.tabs) {
      widget_t* t = widget_lookup(view, tab, true);
      ASSERT_NE(t, nullptr) << tab << " not in " << f.view;
      EXPECT_STREQ(widget_get_type(t), "tab_button") << tab;
    }
    // The change tab is the one selected, and it has built its page.
    EXPECT_EQ(widget_get_value_int(widget_lookup(view, f.tabs[0], true)), 1) << f.view;
    widget_t* pages = widget_lookup(view, f.pages, true);
    ASSERT_NE(pages, nullptr) << f.pages;
    EXPECT_STREQ(widget_get_type(pages), "pages");
    EXPECT_STREQ(widget_get_type(must(f.code_mode)), "switch");
  }
  EXPECT_STREQ(widget_get_type(must("mledit")), "mledit");
  EXPECT_STREQ(widget_get_type(must("scroll_view_home")), "scroll_view");
}

TEST_F(HomePage, Screenshot) {
  tw_test::pump(30);
  std::string path = tw_test::save_screenshot(home(), "home_page");
  ASSERT_FALSE(path.empty());
  EXPECT_GT(fs::file_size(path), 10000u);
}

// ---------------------------------------------------------------- model switching

TEST_F(HomePage, ModelSwitchMakesEachRecordOnceAndShowsItsView) {
  choose_model("QRN290F");
  ASSERT_NE(family_record(FAMILY_QRN260F), nullptr);
  dev_info_t* first = family_record(FAMILY_QRN260F);
  EXPECT_STREQ(first->name, "QRN260F");
  EXPECT_EQ(current_model_get(), "QRN290F");
  for (const char* name : {"qrn260f_view_1", "code_mode_qrn260f", "button_data_lock"}) {
    EXPECT_TRUE(visible(name)) << name;
    EXPECT_TRUE(enabled(name)) << name;
  }
  for (const char* name : {"view10", "code_mode", "qrn120e_view_1", "button_serial_assistant"})
    EXPECT_FALSE(visible(name)) << name;
  widget_t* tab = must("qrn260f_tab_button_uart");
  EXPECT_EQ(widget_count_handlers(tab, EVT_VALUE_CHANGED), 1u);
  // The code view follows the family on show.
  EXPECT_NE(text("mledit").find("寄存器 00 的配置指令"), std::string::npos) << text("mledit");
  tw_test::pump(20);
  tw_test::save_screenshot(home(), "home_page_qrn260f");

  choose_model("QRN260F");
  EXPECT_EQ(family_record(FAMILY_QRN260F), first);
  EXPECT_EQ(widget_count_handlers(tab, EVT_VALUE_CHANGED), 1u) << "a second set-up on a family switch";
  EXPECT_TRUE(visible("qrn260f_view_1"));

  choose_model("QRN150E");
  for (const char* name : {"view10", "code_mode"}) EXPECT_TRUE(visible(name)) << name;
  for (const char* name : {"qrn260f_view_1", "code_mode_qrn260f", "button_data_lock"})
    EXPECT_FALSE(visible(name)) << name;
  EXPECT_FALSE(enabled("button_data_lock"));
  EXPECT_NE(text("mledit").find("F7 F8 01 3C"), std::string::npos) << text("mledit");
}

TEST_F(HomePage, EditedPropertySurvivesSwitchingFamilies) {
  choose_model("QRN260F");
  ASSERT_NE(family_record(FAMILY_QRN260F), nullptr);
  dev_info_t* dev = family_record(FAMILY_QRN260F);
  // Edited on the change page, as a user does.
  widget_set_value_int(must("qrn260f_tab_button_change"), 1);
  tw_test::pump(5);
  widget_t* mode = must("combo_box_ex_1_qrn260f");
  ASSERT_NE(mode, nullptr);
  const int32_t edited = widget_get_value_int(mode) == 0 ? 1 : 0;
  widget_set_value_int(mode, edited);
  tw_test::pump(5);
  ASSERT_EQ(tk_object_get_prop_uint8(dev->props, "change_mode_qrn260f", 9), edited);
  choose_model("QRN120E");
  ASSERT_NE(family_record(FAMILY_QRN120E), nullptr);
  EXPECT_TRUE(visible("qrn120e_view_1"));
  EXPECT_TRUE(visible("code_mode_qrn120e"));
  EXPECT_FALSE(visible("qrn260f_view_1"));
  widget_t* tab = must("qrn120e_tab_button_uart");
  EXPECT_EQ(widget_count_handlers(tab, EVT_VALUE_CHANGED), 1u);

  choose_model("QRN260F");
  EXPECT_EQ(family_record(FAMILY_QRN260F), dev);
  EXPECT_EQ(tk_object_get_prop_uint8(dev->props, "change_mode_qrn260f", 9), edited);
  EXPECT_EQ(widget_get_value_int(must("combo_box_ex_1_qrn260f")), edited);
  choose_model("QRN120E");
  EXPECT_EQ(widget_count_handlers(tab, EVT_VALUE_CHANGED), 1u) << "a second set-up on a family switch";
}

TEST_F(HomePage, HomeTabSwitchBuildsThePageAndResetsTheScrollBar) {
  choose_model("QRN120E");
  widget_t* bar = must("scroll_bar_d_home");
  widget_set_value_int(bar, 200);
  widget_t* tab = must("qrn120e_tab_button_uart");
  widget_set_value_int(tab, 1);
  tw_test::pump(10);
  EXPECT_EQ(widget_get_value_int(bar), 0);
  widget_t* pages = must("qrn120e_pages");
  EXPECT_NE(widget_lookup(pages, "page_qrn120e_uart", true), nullptr);
  EXPECT_EQ(widget_lookup(pages, "page_qrn120e_change", true), nullptr) << "the container keeps one page";
  widget_set_value_int(must("qrn120e_tab_button_change"), 1);
  tw_test::pump(10);
  EXPECT_NE(widget_lookup(pages, "page_qrn120e_change", true), nullptr);
}

TEST_F(HomePage, Qrn260fTabSwitchRunsThePagesInitialiser) {
  choose_model("QRN260F");
  widget_set_value_int(must("qrn260f_tab_button_uart"), 1);
  widget_t* pages = must("qrn260f_pages");
  widget_t* rate = nullptr;
  ASSERT_TRUE(tw_test::wait_gui([&] {
    rate = widget_lookup(pages, "combo_box_ex_bps_1_qrn260f", true);
    return rate != nullptr && combo_box_count_options(rate) == 25;
  }, 2000)) << "the UART page was not bound";
  EXPECT_EQ(widget_get_value_int(rate), tk_object_get_prop_uint8(family_record(FAMILY_QRN260F)->props, "uart1_bps_qrn260f", 0));
  widget_set_value_int(must("qrn260f_tab_button_change"), 1);
  tw_test::pump(10);
  EXPECT_EQ(widget_lookup(pages, "combo_box_ex_bps_1_qrn260f", true), nullptr);
  EXPECT_NE(widget_lookup(pages, "combo_box_ex_1_qrn260f", true), nullptr);
}

TEST_F(HomePage, ModelTextOfNoFamilyChangesNothing) {
  choose_model("QRN260F");
  widget_t* combo = must("combo_box_ex_dev");
  combo_box_append_option(combo, 99, "QRN999X");
  widget_set_value_int(combo, 99);
  tw_test::pump(5);
  EXPECT_EQ(current_model_get(), "QRN999X");
  EXPECT_TRUE(visible("qrn260f_view_1")) << "the last family's view stays";
  EXPECT_EQ(buttons(), kAtStart);
  combo_box_reset_options(combo);
  for (const model_entry_t& m : MODEL_TABLE) combo_box_append_option(combo, m.option_value, m.name);
}

// ---------------------------------------------------------------- restore defaults, code view

// The restore of every family is in tests/device/family_pages_gui_test.cpp;
// the QRN151E's shows its grouped form when no page handler changed a field.
TEST_F(HomePage, RestoreDefaultsQrn151eShowsTheGroupedForm) {
  choose_model("QRN151E");
  {
    mutex_hold hold(family_holders(FAMILY_QRN151E).lock);
    tk_object_set_prop_uint8(family_holders(FAMILY_QRN151E).props, "change_mode", 4);
    tk_object_set_prop_str(family_holders(FAMILY_QRN151E).props, "change_fh", "7E");
  }
  ASSERT_TRUE(tw_test::click(home(), "button_default"));
  tw_test::pump(5);
  EXPECT_EQ(tk_object_get_prop_uint8(family_holders(FAMILY_QRN151E).props, "change_mode", 0), 2);
  EXPECT_EQ(tk_object_get_prop_string(family_holders(FAMILY_QRN151E).props, "change_fh"), "40");
  EXPECT_EQ(text("mledit").rfind("  F7 F8 01 3C   ", 0), 0u) << text("mledit");
}

TEST_F(HomePage, CodeModeSwitchesRenderTheirFamily) {
  choose_model("QRN260F");
  ASSERT_NE(family_record(FAMILY_QRN260F), nullptr);
  widget_t* sw = must("code_mode_qrn260f");
  widget_set_value_int(sw, 0);
  tw_test::pump(2);
  ASSERT_TRUE(tw_test::click(sw));  // to SPI frames
  tw_test::pump(5);
  EXPECT_EQ(widget_get_value_int(sw), 1);
  EXPECT_NE(family_record(FAMILY_QRN260F)->code_mode_choice, 0);
  EXPECT_EQ(text("mledit"), qrn260f_state().spi_text);
  ASSERT_TRUE(tw_test::click(sw));  // back to UART frames
  tw_test::pump(5);
  EXPECT_EQ(family_record(FAMILY_QRN260F)->code_mode_choice, 0);
  EXPECT_EQ(text("mledit"), qrn260f_state().uart_text);
}

// ---------------------------------------------------------------- data and lock buttons

TEST_F(HomePage, DataButtonAsksForAConnectionFirst) {
  choose_model("QRN120E");
  {
    modal_catcher_t modal;
    ASSERT_TRUE(tw_test::click(home(), "button_data"));
    tw_test::pump(5);
    EXPECT_EQ(modal.seen, 1);
    EXPECT_EQ(modal.text, "请先连接设备");
  }
  // Connected but not of the QRN260F family: nothing at all.
  family_record(FAMILY_QRN120E)->port_open = 1;
  {
    modal_catcher_t modal;
    ASSERT_TRUE(tw_test::click(home(), "button_data"));
    tw_test::pump(5);
    EXPECT_EQ(modal.seen, 0);
    EXPECT_EQ(progress_window(), nullptr);
  }
}

struct lock_case_t {
  const char* name;
  uint8_t port_open;
  buttons_t unlocked;  // after the second press
};

class LockToggle : public HomePage, public ::testing::WithParamInterface<lock_case_t> {};

TEST_P(LockToggle, TwicePressedGivesEveryWidgetBack) {
  const lock_case_t& c = GetParam();
  choose_model("QRN260F");
  ASSERT_NE(family_record(FAMILY_QRN260F), nullptr);
  family_record(FAMILY_QRN260F)->port_open = c.port_open;
  if (c.port_open) {
    widget_set_enable(must("button"), false);
    for (const char* name : {"button2", "button_read", "button_write"}) widget_set_enable(must(name), true);
  }
  widget_t* lock = must("button_data_lock");
  ASSERT_EQ(widget_get_text_string(lock), "锁定");

  // A real click: the button must stay reachable while it locks the views.
  ASSERT_TRUE(tw_test::click(lock));
  tw_test::pump(5);
  EXPECT_EQ(widget_get_text_string(lock), "解锁");
  for (const char* name : {"button_default", "button_read", "button", "button2", "button_data"})
    EXPECT_FALSE(enabled(name)) << name;
  for (const char* name : {"view1", "qrn260f_view_1"})
    EXPECT_FALSE(widget_get_prop_bool(must(name), "sensitive", true)) << name;

  ASSERT_TRUE(tw_test::click(lock));
  tw_test::pump(5);
  EXPECT_EQ(widget_get_text_string(lock), "锁定");
  for (const char* name : {"view1", "qrn260f_view_1"})
    EXPECT_TRUE(widget_get_prop_bool(must(name), "sensitive", false)) << name;
  EXPECT_TRUE(enabled("button_data"));
  buttons_t b = buttons();
  b.combos = c.unlocked.combos;  // the lock leaves the lists alone
  EXPECT_EQ(b, c.unlocked);
}

// The locked views take no input and look it: everything inside is drawn in
// its disabled state (the theme's ":disabled" looks), while every widget keeps
// its own enabled flag for the program, and gets its looks back when unlocked.
TEST_F(HomePage, LockedViewsAreDrawnAsDisabled) {
  choose_model("QRN260F");
  ASSERT_TRUE(tw_test::wait_gui([] { return find("combo_box_ex_1_qrn260f") != nullptr; }, 3000));
  auto drawn_enabled = [](const char* name) { return reinterpret_cast<QWidget*>(must(name))->isEnabled(); };
  const char* inside[] = {"combo_box_ex_1_qrn260f", "combo_box_ex_2_qrn260f", "combo_box_ex_dev",
                          "combo_box_ex_serial", "mledit", "qrn260f_tab_button_change", "code_mode_qrn260f"};
  for (const char* name : inside) ASSERT_TRUE(drawn_enabled(name)) << name;
  tw_test::save_screenshot(home(), "home_page_qrn260f_unlocked");

  ASSERT_TRUE(tw_test::click(must("button_data_lock")));
  tw_test::pump(20);
  for (const char* name : inside) {
    EXPECT_FALSE(drawn_enabled(name)) << name << " looks editable while locked";
    EXPECT_TRUE(enabled(name)) << name << ": insensitive is not disabled";
  }
  EXPECT_TRUE(drawn_enabled("button_data_lock")) << "the lock button itself stays usable";
  tw_test::save_screenshot(home(), "home_page_qrn260f_locked");

  // A widget enabled or disabled while locked gets that state afterwards.
  widget_set_enable(must("combo_box_ex_dev"), false);
  widget_set_enable(must("view1"), true);
  EXPECT_FALSE(enabled("combo_box_ex_dev"));

  ASSERT_TRUE(tw_test::click(must("button_data_lock")));
  tw_test::pump(20);
  EXPECT_FALSE(drawn_enabled("combo_box_ex_dev"));
  widget_set_enable(must("combo_box_ex_dev"), true);
  for (const char* name : inside) EXPECT_TRUE(drawn_enabled(name)) << name << " stays grey after the unlock";
  EXPECT_TRUE(enabled("view1"));
}

INSTANTIATE_TEST_SUITE_P(Cases, LockToggle,
                         ::testing::Values(lock_case_t{"not_connected", 0, kAtStart},
                                           lock_case_t{"connected", 1, kConnected}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- scrolling

TEST_F(HomePage, VerticalBarMovesTheWorkAreaByTheViewsSpan) {
  widget_t* bar = must("scroll_bar_d_home");
  const int32_t y = widget_get_y(must("view"));
  widget_set_value_int(bar, 320);
  tw_test::pump(2);
  const float ratio = static_cast<float>((720 - y) / 640.0);
  EXPECT_FLOAT_EQ(home_page_scroll()->yratio, ratio);
  EXPECT_EQ(home_page_scroll()->yoffset, static_cast<int32_t>(320 * ratio));
  widget_set_value_int(bar, 0);
  tw_test::pump(2);
  EXPECT_EQ(home_page_scroll()->yoffset, 0);
}

// In a window lower than the work area the bar really scrolls it: moving
// the content is no new layout, so the bar keeps its value; a new size of
// the window is, and puts the bar back to 0.
TEST_F(HomePage, VerticalBarScrollsAWorkAreaTallerThanTheWindow) {
  QWidget* top = reinterpret_cast<QWidget*>(home())->window();
  const QSize size = top->size();
  top->resize(size.width(), 560);
  tw_test::pump(30);
  widget_t* view1 = must("view1");
  ASSERT_GT(widget_get_h(view1), widget_get_h(must("scroll_view_home"))) << "the work area fits the window";
  ASSERT_TRUE(visible("scroll_bar_d_home"));

  widget_t* bar = must("scroll_bar_d_home");
  widget_set_value_int(bar, 64);
  tw_test::pump(20);
  const float ratio = static_cast<float>((720 - widget_get_y(must("view"))) / 640.0);
  EXPECT_EQ(widget_get_value_int(bar), 64);
  EXPECT_EQ(home_page_scroll()->yoffset, static_cast<int32_t>(64 * ratio));
  EXPECT_LT(widget_get_y(view1), 0) << "the work area did not move";

  top->resize(size);
  tw_test::pump(30);
  EXPECT_EQ(widget_get_value_int(bar), 0);
  EXPECT_EQ(home_page_scroll()->yoffset, 0);
}

TEST_F(HomePage, HorizontalBarDoesNothingWhileTheWorkAreaIsWide) {
  ASSERT_GE(widget_get_w(must("view1")), 1000);
  home_scroll_t before = *home_page_scroll();
  widget_set_value_int(must("scroll_bar_d_home_c"), 500);
  tw_test::pump(2);
  EXPECT_EQ(home_page_scroll()->xoffset, before.xoffset);
  EXPECT_FLOAT_EQ(home_page_scroll()->xratio, before.xratio);
  widget_set_value_int(must("scroll_bar_d_home_c"), 0);
}

// ---------------------------------------------------------------- launchers without workers

TEST_F(HomePage, ConnectWithoutAWorkerLeavesTheConnectingState) {
  // Without QRN151E workers the launcher sets the buttons and the progress
  // window, and starts nothing.
  family_set_workers(FAMILY_QRN151E, nullptr, nullptr, nullptr);
  choose_model("QRN151E");
  ASSERT_TRUE(tw_test::click(home(), "button"));
  ASSERT_TRUE(tw_test::wait_gui([] { return progress_value() == 10; }, 2000));
  EXPECT_EQ(progress_text("label3"), "开始连接.....");
  EXPECT_EQ(progress_text("label"), "   连接设备状态");
  buttons_t want{false, false, false, false, false, false};
  EXPECT_EQ(buttons(), want);
  EXPECT_EQ(family_holders(FAMILY_QRN151E).connect_thread, nullptr);
  qrn151e_workers_register();
}

TEST_F(HomePage, WriteAndReadDisableTheOperationButtons) {
  family_set_workers(FAMILY_QRN151E, nullptr, nullptr, nullptr);  // the launcher's steps alone
  choose_model("QRN151E");
  widget_t* h = home();
  for (const char* op : {"button_write", "button_read"}) {
    for (const char* name : {"button2", "button_read", "button_write"}) widget_set_enable(widget_lookup(h, name, true), true);
    widget_set_enable(widget_lookup(h, "button", true), false);
    ASSERT_TRUE(tw_test::click(h, op));
    ASSERT_TRUE(tw_test::wait_gui([] { return progress_value() == 10; }, 2000)) << op;
    EXPECT_EQ(progress_text("label3"), "获取配置.....") << op;
    EXPECT_EQ(progress_text("label"), std::string(op) == "button_write" ? "   写配置状态" : "   读取配置状态");
    buttons_t want{false, false, false, false, false, true};
    EXPECT_EQ(buttons(), want) << op;
    window_close(progress_window());
    tw_test::pump(2);
  }
  qrn151e_workers_register();
}

// Workers that only record how they were started.
struct started_t {
  std::string thread;
  worker_args_t args;
  bool holder_stored = false;
};
started_t g_started;
tk_thread_t** g_expected_holder = nullptr;
family_t g_expected_family = FAMILY_NONE;

void* recording_worker(void* arg) {
  // As a real worker: the family's lock first, so the launcher has stored the thread.
  mutex_hold hold(family_lock(g_expected_family));
  g_started.thread = tk_thread_self_name();
  g_started.args = worker_args_take(arg);
  g_started.holder_stored = g_expected_holder != nullptr && *g_expected_holder != nullptr;
  return nullptr;
}

struct dispatch_case_t {
  const char* name;
  const char* model;
  const char* button;
  const char* thread;
};

class LauncherDispatch : public HomePage, public ::testing::WithParamInterface<dispatch_case_t> {};

TEST_P(LauncherDispatch, StartsTheFamilysWorkerOnItsNamedThread) {
  const dispatch_case_t& c = GetParam();
  choose_model(c.model);
  const family_t family = model_family(c.model);
  dev_info_t* dev = family == FAMILY_QRN260F ? family_record(FAMILY_QRN260F) : family == FAMILY_QRN120E ? family_record(FAMILY_QRN120E) : nullptr;
  const std::string button = c.button;
  const int op = button == "button" ? 0 : button == "button_write" ? 1 : 2;
  tk_thread_t** holders151[] = {&family_holders(FAMILY_QRN151E).connect_thread, &family_holders(FAMILY_QRN151E).write_thread, &family_holders(FAMILY_QRN151E).read_thread};
  tk_thread_t** holder = holders151[op];
  if (dev != nullptr) {
    tk_thread_t** holders[] = {&dev->connect_thread, &dev->write_thread, &dev->read_thread};
    holder = holders[op];
  }
  worker_entry_t saved[3];
  for (int i = 0; i < 3; i++) saved[i] = family_desc(family)->entries[i];
  worker_entry_t w[3] = {saved[0], saved[1], saved[2]};
  w[op] = recording_worker;
  family_set_workers(family, w[0], w[1], w[2]);
  g_started = started_t{};
  g_expected_holder = holder;
  g_expected_family = family;
  for (const char* name : {"button2", "button_read", "button_write"}) widget_set_enable(must(name), true);
  widget_t* ports = must("combo_box_ex_serial");
  std::vector<std::pair<int32_t, std::string>> listed;
  for (int32_t i = 0; i < combo_box_count_options(ports); i++)
    listed.emplace_back(combo_box_get_option_value(ports, i), combo_box_get_option_text(ports, i));
  const int32_t selected = combo_box_get_selected_index(ports);
  combo_box_append_option(ports, 0, "ttyDISPATCH");
  combo_box_set_selected_index(ports, combo_box_count_options(ports) - 1);

  ASSERT_TRUE(tw_test::click(home(), c.button));
  ASSERT_NE(*holder, nullptr);
  tk_thread_join(*holder);
  tk_thread_destroy(*holder);
  *holder = nullptr;
  EXPECT_EQ(g_started.thread, c.thread);
  // Started with what the window showed: the model chosen, the port listed;
  // and with the time-outs the window's start-up was given.
  EXPECT_EQ(g_started.args.win, home());
  EXPECT_EQ(g_started.args.model, c.model);
  EXPECT_EQ(g_started.args.port_text, "ttyDISPATCH");
  EXPECT_TRUE(tw_test::same_timing(g_started.args.timing, home_fixture::window_timing()));
  EXPECT_TRUE(g_started.holder_stored);
  combo_box_reset_options(ports);
  for (const auto& [value, text] : listed) combo_box_append_option(ports, value, text.c_str());
  combo_box_set_selected_index(ports, selected);

  family_set_workers(family, saved[0], saved[1], saved[2]);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LauncherDispatch,
    ::testing::Values(dispatch_case_t{"connect_qrn290f", "QRN290F", "button", "thread_qrn260f_connect"},
                      dispatch_case_t{"write_qrn291f", "QRN291F", "button_write", "thread_qrn260f_write"},
                      dispatch_case_t{"read_qrn260f", "QRN260F", "button_read", "thread_qrn260f_read"},
                      dispatch_case_t{"connect_qrn120e", "QRN120E", "button", "thread_qrn120e_connect"},
                      dispatch_case_t{"write_qrn120e", "QRN120E", "button_write", "thread_qrn120e_write"},
                      dispatch_case_t{"read_qrn120e", "QRN120E", "button_read", "thread_qrn120e_read"},
                      dispatch_case_t{"read_qrn150e", "QRN150E", "button_read", "read_entry"},
                      dispatch_case_t{"connect_qrn151e", "QRN151E", "button", "connect_entry"},
                      dispatch_case_t{"write_qrn151e", "QRN151E", "button_write", "write_entry"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- mode switch

// A family connected on `port` as a connect leaves it: the port stored and
// marked open, the operation buttons on and the connect controls off.
void connected_on(family_t family, serial_port_t* port) {
  const family_state_t st = family_state(family);
  *st.port = port;
  *st.port_open = 1;
  for (const char* name : {"button2", "button_read", "button_write"}) widget_set_enable(must(name), true);
  for (const char* name : {"button", "combo_box_ex_dev", "combo_box_ex_serial"}) widget_set_enable(must(name), false);
}

TEST_F(HomePage, ModeSwitchSendsTransferOnTheQrn260fPortAndClosesIt) {
  choose_model("QRN260F");
  ASSERT_NE(family_record(FAMILY_QRN260F), nullptr);
  sim_port_t s("QRN260F");
  ASSERT_NE(s.port, nullptr);
  connected_on(FAMILY_QRN260F, s.port);
  const tw_test::scan_mark_t scans = tw_test::scan_mark();

  ASSERT_TRUE(tw_test::click(home(), "button2"));
  ASSERT_TRUE(s.sim.wait_received(9, 2000));
  const std::vector<uint8_t> want = {0x74, 0x72, 0x61, 0x6E, 0x73, 0x66, 0x65, 0x72, 0x00};
  EXPECT_EQ(s.sim.received(), want);

  ASSERT_TRUE(tw_test::wait_gui([] { return progress_value() == 100; }, 2000));
  EXPECT_EQ(family_record(FAMILY_QRN260F)->com_handle, nullptr);
  EXPECT_EQ(family_record(FAMILY_QRN260F)->port_open, 0);
  EXPECT_EQ(buttons(), kAtStart);
  EXPECT_EQ(progress_text("label3"), "现在设备为传输模式");
  EXPECT_EQ(progress_text("label"), "   模式转换结束");
  // The one periodic scanner is asked for a scan now.
  EXPECT_TRUE(tw_test::wait_gui([&] { return tw_test::scanned_since(scans); }, 3000));
  EXPECT_TRUE(s.sim.wait_received(9, 100));
  EXPECT_EQ(s.sim.received().size(), 9u) << "nothing after the command";
}

// Ports whose writes wait until the test lets them go (at most 5 s, the
// command's own write bound). The gate is the backend's: it outlives the
// ports, which the switch closes.
struct held_write_backend_t : serial_backend_t {
  std::mutex m;
  std::condition_variable cv;
  bool released = false, writing = false;

  struct port_t : serial_port_t {
    held_write_backend_t* gate;
    serial_port_t* inner;
    port_t(held_write_backend_t* g, serial_port_t* p) : gate(g), inner(p) {}
    int set_queue_sizes(uint32_t i, uint32_t o) override { return inner->set_queue_sizes(i, o); }
    int configure(const serial_line_t& l) override { return inner->configure(l); }
    int purge(bool i, bool o) override { return inner->purge(i, o); }
    int clear_errors(uint32_t* i, uint32_t* o) override { return inner->clear_errors(i, o); }
    serial_io_t read(uint8_t* b, uint32_t w, const serial_read_timeouts_t& t) override { return inner->read(b, w, t); }
    serial_io_t read_available(uint8_t* b, uint32_t n) override { return inner->read_available(b, n); }
    serial_io_t write(const uint8_t* d, uint32_t n, uint64_t bound_us) override {
      std::unique_lock<std::mutex> g(gate->m);
      gate->writing = true;
      gate->cv.wait_for(g, std::chrono::seconds(5), [this] { return gate->released; });
      gate->writing = false;
      g.unlock();
      return inner->write(d, n, bound_us);
    }
    const char* path() const override { return inner->path(); }
  };

  const char* name() const override { return "held write"; }
  serial_port_t* open(const char* path, int* err) override {
    serial_port_t* p = serial_backend_native()->open(path, err);
    return p != nullptr ? new port_t(this, p) : nullptr;
  }
  void close(serial_port_t* port) override {
    auto* held = static_cast<port_t*>(port);
    serial_backend_native()->close(held->inner);
    delete held;
  }
  com_resolve_t resolve(const std::string& text, bool strict, std::string* path) override {
    return serial_backend_native()->resolve(text, strict, path);
  }
  void release() {
    std::lock_guard<std::mutex> g(m);
    released = true;
    cv.notify_all();
  }
  bool in_write() {
    std::lock_guard<std::mutex> g(m);
    return writing;
  }
};

// A module slow to take the command (a write that blocks up to its bound)
// leaves the window working: the click returns while the write still
// waits, the work area is insensitive meanwhile, and the switch ends as
// usual once the write goes through.
TEST_F(HomePage, ModeSwitchWritesOffTheGuiThread) {
  choose_model("QRN260F");
  ASSERT_NE(family_record(FAMILY_QRN260F), nullptr);
  held_write_backend_t backend;
  serial_backend_install(&backend);
  {
    sim_port_t s("QRN260F");
    ASSERT_NE(s.port, nullptr);
    connected_on(FAMILY_QRN260F, s.port);

    ASSERT_TRUE(tw_test::click(home(), "button2"));
    const bool waiting = tw_test::wait_gui([&] { return backend.in_write(); }, 3000);
    EXPECT_TRUE(waiting) << "the click returned only after the write";
    if (waiting) {
      EXPECT_FALSE(widget_get_prop_bool(must("view1"), "sensitive", true));
      EXPECT_FALSE(widget_get_enable(must("button2")));
      EXPECT_TRUE(launcher_operation_running());
    }
    backend.release();
    ASSERT_TRUE(tw_test::wait_gui([] { return progress_value() == 100; }, 3000));
    EXPECT_EQ(progress_text("label3"), "现在设备为传输模式");
    ASSERT_TRUE(s.sim.wait_received(9, 2000));
    EXPECT_EQ(family_record(FAMILY_QRN260F)->com_handle, nullptr);
    EXPECT_EQ(buttons(), kAtStart);
    EXPECT_TRUE(widget_get_prop_bool(must("view1"), "sensitive", false));
    EXPECT_FALSE(launcher_operation_running());
  }
  serial_backend_install(nullptr);
}

// The command does not reach the module: the failure text ends the
// progress; the connect controls come back, so the port is closed with them.
TEST_F(HomePage, ModeSwitchWriteFailureClosesThePortItGivesTheConnectBackFor) {
  choose_model("QRN260F");
  ASSERT_NE(family_record(FAMILY_QRN260F), nullptr);
  sim_port_t s("QRN260F");
  ASSERT_NE(s.port, nullptr);
  s.sim.stop();  // the other end hangs up: the write fails
  connected_on(FAMILY_QRN260F, s.port);

  ASSERT_TRUE(tw_test::click(home(), "button2"));
  ASSERT_TRUE(tw_test::wait_gui([] { return progress_value() == 100; }, 8000));
  const std::string step = progress_text("label3");
  EXPECT_TRUE(step == "创建写事件失败" || step == "写操作失败" || step == "等待写操作完成失败" ||
              step == "获取写操作结果失败")
      << step;
  EXPECT_EQ(progress_text("label"), "   模式转换结束");
  EXPECT_TRUE(drawn_failed()) << "a switch that did not reach the module looks failed";
  EXPECT_EQ(family_record(FAMILY_QRN260F)->com_handle, nullptr) << "the port was left behind";
  EXPECT_EQ(family_record(FAMILY_QRN260F)->port_open, 0);
  EXPECT_EQ(buttons(), kAtStart);
}

// The families that are sent nothing at the switch: their port is closed,
// and the window says so as it does for the QRN260F family.
TEST_F(HomePage, ModeSwitchOfAFamilyToldNothingClosesItsPortAndSaysSo) {
  for (const char* model : {"QRN120E", "QRN151E"}) {
    SCOPED_TRACE(model);
    choose_model(model);
    const family_state_t st = family_state(model_family(model));
    ASSERT_TRUE(st.exists());
    sim_port_t s(model);
    ASSERT_NE(s.port, nullptr);
    connected_on(model_family(model), s.port);
    ASSERT_TRUE(tw_test::click(home(), "button2"));
    ASSERT_TRUE(tw_test::wait_gui([] { return progress_value() == 100; }, 2000));
    EXPECT_EQ(progress_text("label3"), "已断开连接，串口已关闭");
    EXPECT_EQ(progress_text("label"), "   模式转换结束");
    EXPECT_EQ(*st.port, nullptr);
    EXPECT_EQ(*st.port_open, 0);
    EXPECT_TRUE(s.sim.received().empty());
    EXPECT_EQ(buttons(), kAtStart);
    home_fixture::reset_home();
  }
}

TEST_F(HomePage, ProgressButtonBeforeAnyOperationSaysNothingRuns) {
  home();
  ASSERT_EQ(progress_window(), nullptr);
  ASSERT_TRUE(tw_test::click(must("progress_button")));
  ASSERT_TRUE(tw_test::wait_gui([] { return progress_window() != nullptr; }, 3000));
  EXPECT_EQ(progress_text("label"), "   当前没有正在进行的操作");
  widget_t* bar = widget_lookup(progress_window(), "progress_bar", true);
  widget_t* moving = widget_lookup(progress_window(), "hscroll_label", true);
  EXPECT_FALSE(widget_get_visible(bar));
  EXPECT_FALSE(widget_get_visible(moving));
  ASSERT_TRUE(tw_test::click(progress_window(), "ok"));
  EXPECT_TRUE(tw_test::wait_gui([] { return progress_window() == nullptr; }, 3000));
}

// ---------------------------------------------------------------- port list

using home_fixture::has_option;
using home_fixture::rescan;

TEST_F(HomePage, PortListShowsTheSimulatorFirstAndKeepsTheChosenPort) {
  module_sim::Simulator a("QRN260F"), b("QRN120E");
  ASSERT_TRUE(a.start("tw-sim-a")) << a.error();
  ASSERT_TRUE(b.start("tw-sim-b")) << b.error();
  widget_t* ports = must("combo_box_ex_serial");

  // Filled from empty: a simulated module's port is the one shown.
  combo_box_reset_options(ports);
  ASSERT_TRUE(rescan());
  ASSERT_TRUE(has_option(ports, "tw-sim-a"));
  ASSERT_TRUE(has_option(ports, "tw-sim-b"));
  std::string shown = widget_get_text_string(ports);
  EXPECT_TRUE(shown == "tw-sim-a" || shown == "tw-sim-b") << shown;

  // The user's choice outlives the next refresh.
  const std::string other = shown == "tw-sim-a" ? "tw-sim-b" : "tw-sim-a";
  for (int32_t i = 0; i < combo_box_count_options(ports); i++)
    if (other == combo_box_get_option_text(ports, i)) combo_box_set_selected_index(ports, i);
  tw_test::pump(2);
  ASSERT_EQ(widget_get_text_string(ports), other);
  ASSERT_TRUE(rescan());
  EXPECT_EQ(widget_get_text_string(ports), other);

  // A port that has gone is not replaced by another one: nothing is
  // selected, the list says which port is missing, and a connect now would
  // have no port to open. It stays so over further refreshes.
  module_sim::Simulator& gone = other == "tw-sim-a" ? a : b;
  gone.stop();
  for (int round = 0; round < 2; round++) {
    ASSERT_TRUE(rescan());
    EXPECT_FALSE(has_option(ports, other));
    EXPECT_TRUE(has_option(ports, shown)) << "the other port is still listed";
    EXPECT_EQ(combo_box_get_selected_index(ports), -1);
    EXPECT_EQ(widget_get_text_string(ports), "");
    EXPECT_EQ(widget_get_prop_string(ports, "placeholderText", ""), "串口 " + other + " 未找到");
  }
  tw_test::save_screenshot(home(), "home_page_port_missing");

  // Plugged in again: it is selected again.
  ASSERT_TRUE(gone.start(other)) << gone.error();
  ASSERT_TRUE(rescan());
  EXPECT_EQ(widget_get_text_string(ports), other);

  // A port the user picks while the old one is missing becomes the choice.
  gone.stop();
  ASSERT_TRUE(rescan());
  ASSERT_EQ(widget_get_text_string(ports), "");
  for (int32_t i = 0; i < combo_box_count_options(ports); i++)
    if (shown == combo_box_get_option_text(ports, i)) combo_box_set_selected_index(ports, i);
  tw_test::pump(2);
  ASSERT_TRUE(gone.start(other)) << gone.error();
  ASSERT_TRUE(rescan());
  EXPECT_EQ(widget_get_text_string(ports), shown);
}

// ---------------------------------------------------------------- end to end

// Waits for the operation's progress window to reach 100 and the clean-up
// step to have joined the worker.
bool operation_done(tk_thread_t* const* holder) {
  return tw_test::wait_gui([&] { return progress_value() == 100 && *holder == nullptr; }, 15000);
}

TEST_F(HomePage, Qrn260fConnectReadWriteAndModeSwitchFromTheButtons) {
  choose_model("QRN260F");
  dev_info_t* dev = family_record(FAMILY_QRN260F);
  ASSERT_NE(dev, nullptr);
  ASSERT_NE(dev->connect_worker, nullptr) << "the QRN260F workers are not registered";

  module_sim::Simulator sim("QRN260F");
  ASSERT_TRUE(sim.start("tw-e2e")) << sim.error();
  sim.set_version(0x00020103);
  // The port list lists the published link once the scanner has looked.
  com_periodic_start(home());
  widget_t* ports = must("combo_box_ex_serial");
  ASSERT_TRUE(tw_test::wait_gui([&] {
    for (int32_t i = 0; i < combo_box_count_options(ports); i++)
      if (std::string(combo_box_get_option_text(ports, i)) == "tw-e2e") return true;
    return false;
  }, 5000));
  auto select_sim_port = [&] {
    for (int32_t i = 0; i < combo_box_count_options(ports); i++)
      if (std::string(combo_box_get_option_text(ports, i)) == "tw-e2e") combo_box_set_selected_index(ports, i);
    tw_test::pump(2);
    return widget_get_text_string(ports) == "tw-e2e";
  };
  ASSERT_TRUE(select_sim_port());

  // Connect.
  ASSERT_TRUE(tw_test::click(home(), "button"));
  EXPECT_EQ(buttons(), (buttons_t{false, false, false, false, false, false})) << "connecting";
  ASSERT_TRUE(operation_done(&dev->connect_thread));
  EXPECT_EQ(progress_text("label3"), "连接成功");
  EXPECT_EQ(progress_text("label"), "   连接设备状态");
  EXPECT_EQ(buttons(), kConnected);
  EXPECT_EQ(dev->port_open, 1);
  ASSERT_NE(dev->com_handle, nullptr);
  // "config", then the read-all that tells a module is there.
  const std::vector<uint8_t> config = {0x63, 0x6F, 0x6E, 0x66, 0x69, 0x67, 0x00, 0xAA, 0x02, 0x05, 0xFF, 0x35, 0x46};
  EXPECT_EQ(sim.received(), config);

  // An operation from its button: busy while it runs, connected again at
  // its end, which the progress window says.
  auto operation = [&](const char* button, tk_thread_t* const* thread, const char* step, const char* status) {
    sim.clear_requests();
    if (!tw_test::click(home(), button)) return false;
    EXPECT_EQ(buttons(), kBusy) << button;
    if (!operation_done(thread)) return false;
    EXPECT_EQ(progress_text("label3"), step);
    EXPECT_EQ(progress_text("label"), status);
    EXPECT_EQ(buttons(), kConnected);
    return true;
  };

  ASSERT_TRUE(operation("button_read", &dev->read_thread, "读配置完成", "   读取配置结束"));
  EXPECT_EQ(tk_object_get_prop_uint32(dev->props, "version", 0), 0x00020103u);
  ASSERT_EQ(sim.requests().size(), 1u);
  EXPECT_EQ(sim.requests()[0].kind, module_sim::RequestKind::ReadAll);

  // Write, the configuration as read.
  sim.clear_received();
  ASSERT_TRUE(operation("button_write", &dev->write_thread, "写配置完成", "   写配置结束"));
  std::vector<module_sim::Request> reqs = sim.requests();
  ASSERT_EQ(reqs.size(), 34u);
  for (size_t r = 0; r < reqs.size(); r++) {
    EXPECT_EQ(reqs[r].kind, module_sim::RequestKind::RegWrite);
    EXPECT_EQ(reqs[r].reg, r);
    EXPECT_EQ(reqs[r].bytes.size(), 11u);
  }
  EXPECT_EQ(sim.received().size(), 34u * 11u);

  // The data button reads too, and marks the read for the data page; the
  // home page buttons stay as they are.
  sim.clear_requests();
  ASSERT_TRUE(tw_test::click(home(), "button_data"));
  EXPECT_EQ(dev->data_page_request, 1);
  EXPECT_EQ(buttons(), kConnected);
  ASSERT_TRUE(operation_done(&dev->read_thread));
  EXPECT_EQ(progress_text("label"), "   读取配置结束");
  ASSERT_EQ(sim.requests().size(), 1u);
  EXPECT_EQ(sim.requests()[0].kind, module_sim::RequestKind::ReadAll);
  dev->data_page_request = 0;

  // Mode switch.
  sim.clear_received();
  const tw_test::scan_mark_t scans = tw_test::scan_mark();
  ASSERT_TRUE(tw_test::click(home(), "button2"));
  ASSERT_TRUE(sim.wait_received(9, 2000));
  const std::vector<uint8_t> transfer = {0x74, 0x72, 0x61, 0x6E, 0x73, 0x66, 0x65, 0x72, 0x00};
  EXPECT_EQ(sim.received(), transfer);
  EXPECT_TRUE(tw_test::wait_gui([&] { return sim.transfer_mode(); }, 2000));
  ASSERT_TRUE(tw_test::wait_gui([] { return progress_value() == 100; }, 2000));
  EXPECT_EQ(progress_text("label3"), "现在设备为传输模式");
  EXPECT_EQ(progress_text("label"), "   模式转换结束");
  EXPECT_EQ(buttons(), kAtStart);
  EXPECT_EQ(dev->com_handle, nullptr);
  EXPECT_EQ(dev->port_open, 0);
  tw_test::save_screenshot(home(), "home_page_after_mode_switch");

  // The port is free again: a new connect opens it (the scan the mode
  // switch asked for has replaced the options, so choose it again).
  ASSERT_TRUE(tw_test::wait_gui([&] { return tw_test::scanned_since(scans); }, 3000));
  tw_test::pump(20);  // the refresh it queued
  ASSERT_TRUE(select_sim_port());
  sim.clear_received();
  ASSERT_TRUE(tw_test::click(home(), "button"));
  ASSERT_TRUE(operation_done(&dev->connect_thread));
  EXPECT_EQ(progress_text("label3"), "连接成功");
  EXPECT_EQ(buttons(), kConnected);
  EXPECT_EQ(dev->port_open, 1);
  EXPECT_EQ(sim.received(), config);
  EXPECT_FALSE(sim.transfer_mode());
}

// A simulator on a published link, chosen in the port list.
struct listed_sim_t {
  module_sim::Simulator sim;
  std::string name;
  listed_sim_t(const char* model, const char* link) : sim(model), name(link) {
    EXPECT_TRUE(sim.start(link)) << sim.error();
  }
  // After a scan has listed it (and the list kept or chose it).
  bool chosen() {
    widget_t* ports = must("combo_box_ex_serial");
    if (!home_fixture::rescan()) return false;
    for (int32_t i = 0; i < combo_box_count_options(ports); i++)
      if (name == combo_box_get_option_text(ports, i) && widget_get_text_string(ports) != name)
        combo_box_set_selected_index(ports, i);
    tw_test::pump(2);
    return widget_get_text_string(ports) == name;
  }
};

// A port with nothing that answers behind it: the connect fails, says so,
// looks failed, closes the port, gives the connect controls back and leaves
// the family not connected: the data button asks for a connect instead of
// reading through a closed port, and a data-button read that fails opens no
// data page.
TEST_F(HomePage, AConnectToAPortWithoutAModuleFailsAndLeavesNothingConnected) {
  choose_model("QRN260F");
  dev_info_t* dev = family_record(FAMILY_QRN260F);
  ASSERT_NE(dev, nullptr);
  listed_sim_t s("QRN260F", "tw-nobody");
  module_sim::Faults silent;
  silent.silent = true;
  s.sim.set_faults(silent);
  ASSERT_TRUE(s.chosen());

  ASSERT_TRUE(tw_test::click(home(), "button"));
  ASSERT_TRUE(operation_done(&dev->connect_thread));
  EXPECT_EQ(progress_text("label3"), "设备无应答，请检查串口与设备");
  EXPECT_EQ(dev->com_handle, nullptr) << "the port was left open";
  {
    buttons_t b = buttons();
    EXPECT_TRUE(b.button && b.combos && b.defaults && !b.button2) << b;
  }
  const std::string log = tw_test::read_file(err_log_path().c_str());
  EXPECT_NE(log.find("\n QRN260F \nsend:  connect read all\n ["), std::string::npos) << log;
  EXPECT_NE(log.find("]connect: no module answered!\n\n"), std::string::npos) << log;
  EXPECT_EQ(progress_text("label"), "   连接失败");
  EXPECT_TRUE(drawn_failed());
  tw_test::save_screenshot(progress_window(), "progress_failed");
  EXPECT_EQ(dev->port_open, 0);
  ASSERT_TRUE(tw_test::click(progress_window(), "ok"));
  ASSERT_TRUE(tw_test::wait_gui([] { return progress_window() == nullptr; }, 3000));

  s.sim.clear_requests();
  {
    modal_catcher_t modal;
    ASSERT_TRUE(tw_test::click(home(), "button_data"));
    tw_test::pump(50);
    EXPECT_EQ(modal.seen, 1);
    EXPECT_EQ(modal.text, "请先连接设备");
  }
  EXPECT_TRUE(s.sim.requests().empty()) << "read through a closed port";
  EXPECT_EQ(dev->data_page_request, 0);
  EXPECT_EQ(widget_child(window_manager(), "data_page"), nullptr);
  buttons_t b = buttons();
  EXPECT_TRUE(b.button && !b.button2 && !b.read && !b.write) << b;

  // Connected after all: the success looks like one again.
  s.sim.set_faults(module_sim::Faults{});
  ASSERT_TRUE(tw_test::click(home(), "button"));
  ASSERT_TRUE(operation_done(&dev->connect_thread));
  EXPECT_EQ(progress_text("label3"), "连接成功");
  EXPECT_FALSE(drawn_failed());
  EXPECT_EQ(dev->port_open, 1);

  // The data button's read fails: its OK goes home, not to the data page.
  s.sim.set_faults(silent);
  ASSERT_TRUE(tw_test::click(home(), "button_data"));
  ASSERT_TRUE(operation_done(&dev->read_thread));
  EXPECT_EQ(progress_text("label"), "   连接失败");
  EXPECT_TRUE(drawn_failed());
  ASSERT_TRUE(tw_test::click(progress_window(), "ok"));
  tw_test::pump(50);
  EXPECT_EQ(progress_window(), nullptr);
  EXPECT_EQ(widget_child(window_manager(), "data_page"), nullptr) << "opened with nothing read";
  EXPECT_EQ(dev->data_page_request, 0);
}

// Only the read the data button started opens the data page at its OK: an
// operation started after it (the progress window left open meanwhile) ends
// on the home page, whether that read ended or failed.
TEST_F(HomePage, AnOperationAfterTheDataButtonsReadOpensNoDataPageAtItsOk) {
  choose_model("QRN260F");
  dev_info_t* dev = family_record(FAMILY_QRN260F);
  ASSERT_NE(dev, nullptr);
  listed_sim_t s("QRN260F", "tw-data-next");
  module_sim::Faults bad_check;
  bad_check.bad_check_on = module_sim::Faults::kEvery;

  struct step_t {
    bool read_fails;
    const char* next;  // the button of the operation that follows
  };
  // The mode switch closes the port: each row connects again if needed.
  const step_t steps[] = {
      {false, "button_read"}, {false, "button_write"}, {true, "button_read"},
      {false, "button2"},     {true, "button2"},
  };
  for (const step_t& st : steps) {
    SCOPED_TRACE(std::string(st.read_fails ? "failed read, then " : "read, then ") + st.next);
    if (dev->port_open == 0) {
      ASSERT_TRUE(s.chosen());
      ASSERT_TRUE(tw_test::click(home(), "button"));
      ASSERT_TRUE(operation_done(&dev->connect_thread));
      ASSERT_EQ(dev->port_open, 1);
      ASSERT_TRUE(tw_test::click(progress_window(), "ok"));
      ASSERT_TRUE(tw_test::wait_gui([] { return progress_window() == nullptr; }, 3000));
    }

    if (st.read_fails) s.sim.set_faults(bad_check);
    ASSERT_TRUE(tw_test::click(home(), "button_data"));
    ASSERT_TRUE(operation_done(&dev->read_thread));
    EXPECT_EQ(progress_text("label"), st.read_fails ? "   连接失败" : "   读取配置结束");
    s.sim.set_faults(module_sim::Faults{});

    ASSERT_TRUE(tw_test::click(home(), st.next));
    if (std::string(st.next) == "button2") {
      ASSERT_TRUE(tw_test::wait_gui([&] { return s.sim.transfer_mode() && progress_value() == 100; }, 5000));
      EXPECT_EQ(progress_text("label"), "   模式转换结束");
    } else {
      ASSERT_TRUE(operation_done(std::string(st.next) == "button_read" ? &dev->read_thread : &dev->write_thread));
      EXPECT_FALSE(drawn_failed());
    }
    ASSERT_TRUE(tw_test::click(progress_window(), "ok"));
    tw_test::pump(50);
    EXPECT_EQ(progress_window(), nullptr);
    EXPECT_EQ(widget_child(window_manager(), "data_page"), nullptr) << "opened for a read that was not the data button's";
    home_fixture::close_other_windows();
  }
}

// A key event as the window system delivers it, to the widget with the focus.
quint64 g_key_time = 1000;
void key_event(QEvent::Type type, Qt::Key key, bool repeat, quint64 time) {
  QWidget* target = QApplication::focusWidget();
  if (target == nullptr) target = QApplication::activeWindow();
  if (target == nullptr && progress_window() != nullptr) target = reinterpret_cast<QWidget*>(progress_window());
  if (target == nullptr) target = reinterpret_cast<QWidget*>(home());
  QKeyEvent e(type, key, Qt::NoModifier, QString(), repeat);
  e.setTimestamp(time);
  QApplication::sendEvent(target, &e);
}

// Repeats of a key whose release was lost: the window system sends a
// release and a press of the same time, which Qt marks as a repeat only
// when it sees the two together, so both forms come.
void held_key_repeats(Qt::Key key, int times) {
  for (int i = 0; i < times; i++) {
    g_key_time += 33;
    const bool marked = i % 2 == 0;
    key_event(QEvent::KeyRelease, key, marked, g_key_time);
    key_event(QEvent::KeyPress, key, marked, g_key_time);
    tw_test::pump(5);
  }
}

// A key press closes the progress window, and its release, sent to a
// window that is gone, is lost: the window system repeats the key to
// whatever has the focus. The next operation's window must stay, and a key
// pressed in it still works.
TEST_F(HomePage, TheProgressWindowClosedByAKeyOpensForTheNextOperation) {
  choose_model("QRN120E");
  ASSERT_NE(family_record(FAMILY_QRN120E), nullptr);
  auto switch_mode = [] {
    sim_port_t s("QRN120E");
    ASSERT_NE(s.port, nullptr);
    family_record(FAMILY_QRN120E)->com_handle = s.port;
    family_record(FAMILY_QRN120E)->port_open = 1;
    widget_set_enable(must("button2"), true);
    ASSERT_TRUE(tw_test::click(home(), "button2"));
    ASSERT_TRUE(tw_test::wait_gui([] { return progress_value() == 100; }, 2000));
  };
  ASSERT_NO_FATAL_FAILURE(switch_mode());
  QTest::keyPress(reinterpret_cast<QWidget*>(progress_window()), Qt::Key_Escape);
  ASSERT_TRUE(tw_test::wait_gui([] { return progress_window() == nullptr; }, 2000));
  held_key_repeats(Qt::Key_Escape, 3);

  for (int op = 0; op < 3; op++) {
    SCOPED_TRACE(op);
    ASSERT_NO_FATAL_FAILURE(switch_mode());
    held_key_repeats(Qt::Key_Escape, 6);
    tw_test::pump(20);
    ASSERT_NE(progress_window(), nullptr) << "the next operation runs without its window";
    EXPECT_TRUE(reinterpret_cast<QWidget*>(progress_window())->isVisible());
    EXPECT_EQ(progress_text("label3"), "已断开连接，串口已关闭");
  }
  // The key let go at last, then pressed again in the window: that closes it.
  key_event(QEvent::KeyRelease, Qt::Key_Escape, false, g_key_time += 40);
  tw_test::pump(5);
  ASSERT_NE(progress_window(), nullptr);
  key_event(QEvent::KeyPress, Qt::Key_Escape, false, g_key_time += 400);
  EXPECT_TRUE(tw_test::wait_gui([] { return progress_window() == nullptr; }, 2000));
}

// The longest wait between two ticks of a 1 ms GUI timer.
struct tick_gaps_t {
  uint64_t last = 0;
  uint64_t longest = 0;
  uint32_t ticks = 0;
  uint32_t id = 0;
  tick_gaps_t() {
    last = time_now_ms();
    id = timer_add(&tick_gaps_t::tick, this, 1);
  }
  ~tick_gaps_t() { timer_remove(id); }
  void skip() { last = time_now_ms(); }
  static ret_t tick(void* ctx) {
    auto* self = static_cast<tick_gaps_t*>(ctx);
    const uint64_t now = time_now_ms();
    self->longest = std::max(self->longest, now - self->last);
    self->last = now;
    self->ticks++;
    return RET_REPEAT;
  }
};

// A write to a module that has gone silent holds the family's lock for
// every wait of the exchange. The window goes on: the work area is
// insensitive (and drawn so) until the operation ends, a change that still
// reaches a page is refused and shown back, and the GUI thread never waits.
TEST_F(HomePage, AWriteToASilentModuleNeverStallsTheWindow) {
  // At the window's time-outs the first acknowledgement waits 1.1 s.
  choose_model("QRN260F");
  dev_info_t* dev = family_record(FAMILY_QRN260F);
  ASSERT_NE(dev, nullptr);
  ASSERT_TRUE(tw_test::wait_gui([] { return find("combo_box_ex_1_qrn260f") != nullptr; }, 3000));
  listed_sim_t s("QRN260F", "tw-slow");
  ASSERT_TRUE(s.chosen());
  ASSERT_TRUE(tw_test::click(home(), "button"));
  ASSERT_TRUE(operation_done(&dev->connect_thread));
  ASSERT_EQ(progress_text("label3"), "连接成功");
  navigator_switch_to("home_page", true);
  tw_test::pump(10);
  module_sim::Faults silent;
  silent.silent = true;
  s.sim.set_faults(silent);

  widget_t* mode = must("combo_box_ex_1_qrn260f");
  const int32_t shown = widget_get_value_int(mode);
  const uint8_t stored = tk_object_get_prop_uint8(dev->props, "change_mode_qrn260f", 0xEE);
  const std::string code = text("mledit");
  QWidget* view = reinterpret_cast<QWidget*>(must("view1"));

  tick_gaps_t gaps;
  ASSERT_TRUE(tw_test::click(home(), "button_write"));
  EXPECT_FALSE(widget_get_prop_bool(must("view1"), "sensitive", true)) << "the work area takes input";
  ASSERT_TRUE(tw_test::wait_gui([&] {
    if (tk_mutex_try_lock(dev->lock) == RET_BUSY) return true;
    tk_mutex_unlock(dev->lock);
    return false;
  }, 2000))
      << "the worker never held the lock";
  EXPECT_FALSE(view->isEnabled()) << "the work area looks editable";
  EXPECT_FALSE(reinterpret_cast<QWidget*>(mode)->isEnabled());
  tw_test::save_screenshot(home(), "home_page_write_in_progress");
  gaps.skip();  // the test's own PNG encoding is no wait

  // A change that reaches the page anyway (the program sets the list).
  widget_set_value_int(mode, shown == 0 ? 1 : 0);
  EXPECT_EQ(widget_get_value_int(mode), shown) << "the refused value stays on show";
  EXPECT_EQ(tk_object_get_prop_uint8(dev->props, "change_mode_qrn260f", 0xEE), stored);
  EXPECT_EQ(text("mledit"), code);
  // Restore-defaults and the code view do not wait either.
  home_on_restore_defaults(home(), nullptr);
  home_on_code_view(home(), nullptr);
  // The user clicking around: a list, a tab, restore-defaults, the model list.
  for (const char* name : {"combo_box_ex_1_qrn260f", "qrn260f_tab_button_spi", "button_default", "combo_box_ex_dev"}) {
    tw_test::click(must(name));
    tw_test::pump(5);
  }
  EXPECT_EQ(widget_get_value_int(must("qrn260f_tab_button_change")), 1) << "a tab changed during the write";
  EXPECT_EQ(text("combo_box_ex_dev"), "QRN260F");
  EXPECT_EQ(text("mledit"), code);

  ASSERT_TRUE(operation_done(&dev->write_thread));
  EXPECT_EQ(progress_text("label3"), "应答帧校验失败");
  EXPECT_GT(gaps.ticks, 100u);
  // A wait on the worker would last what is left of its acknowledgement
  // wait, which began just before the clicks; a loaded machine alone has
  // been seen to delay a tick by 57 ms.
  const com_timing_t t = home_fixture::window_timing();
  const uint64_t ack_wait_ms =
      std::min<uint32_t>(t.read_per_byte_ms * QRN260F_ACK_SIZE + t.read_constant_ms, t.read_wait_ms);
  EXPECT_LE(gaps.longest, ack_wait_ms / 2) << "the GUI thread stalled";
  std::printf("longest gap between 1 ms ticks during the write: %llu ms over %u ticks\n",
              static_cast<unsigned long long>(gaps.longest), gaps.ticks);

  // Over: the work area is back, and a change is stored.
  EXPECT_TRUE(widget_get_prop_bool(must("view1"), "sensitive", false));
  EXPECT_TRUE(view->isEnabled());
  widget_set_value_int(mode, shown == 0 ? 1 : 0);
  EXPECT_EQ(tk_object_get_prop_uint8(dev->props, "change_mode_qrn260f", 0xEE), shown == 0 ? 1 : 0);
  EXPECT_NE(text("mledit"), code);
}

size_t open_descriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) n++;
  return n;
}

// The fewest over a few looks: the scanner opens its list file now and then.
size_t settled_descriptors() {
  size_t least = SIZE_MAX;
  for (int i = 0; i < 5; i++) {
    least = std::min(least, open_descriptors());
    tw_test::pump(2);
  }
  return least;
}

// Unplugged while connected: the mode switch's "transfer" fails and gives
// the connect back. Each time the port it leaves must be closed, or every
// reconnect leaks one descriptor of a deleted pseudo-terminal.
TEST_F(HomePage, HangUpAndReconnectFiftyTimesLeaksNoDescriptor) {
  choose_model("QRN260F");
  dev_info_t* dev = family_record(FAMILY_QRN260F);
  ASSERT_NE(dev, nullptr);
  listed_sim_t s("QRN260F", "tw-unplug");
  size_t baseline = 0;
  for (int cycle = 0; cycle <= 50; cycle++) {
    SCOPED_TRACE(cycle);
    ASSERT_TRUE(s.chosen());
    ASSERT_TRUE(tw_test::click(home(), "button"));
    ASSERT_TRUE(operation_done(&dev->connect_thread));
    ASSERT_EQ(progress_text("label3"), "连接成功");
    if (cycle == 1) baseline = settled_descriptors();  // cycle 0 opened what stays open
    if (cycle > 1) {
      ASSERT_LE(settled_descriptors(), baseline) << "a descriptor more per unplug";
    }

    s.sim.hang_up();
    ASSERT_TRUE(tw_test::click(home(), "button2"));
    ASSERT_TRUE(tw_test::wait_gui([] { return progress_value() == 100; }, 5000));
    EXPECT_NE(progress_text("label3"), "现在设备为传输模式");
    ASSERT_EQ(buttons(), kAtStart);
    EXPECT_EQ(dev->com_handle, nullptr);
    ASSERT_TRUE(s.sim.reopen());
  }
  EXPECT_GT(baseline, 0u);
}

// ---------------------------------------------------------------- shutdown (last: it stops the scanner)

// A TERM (or Ctrl+C) ends the main loop instead of the process, so the
// shutdown sequence can run. Without the handler the signal ends this test
// program.
bool g_gave_up = false;
TEST_F(HomePage, TermSignalEndsTheMainLoop) {
  application_quit_on_signals();
  g_gave_up = false;
  const uint32_t give_up = timer_add([](void*) -> ret_t {
    g_gave_up = true;
    tk_quit();
    return RET_REMOVE;
  }, nullptr, 5000);
  timer_add([](void*) -> ret_t {
    raise(SIGTERM);
    return RET_REMOVE;
  }, nullptr, 20);
  tk_run();
  timer_remove(give_up);
  EXPECT_FALSE(g_gave_up) << "the signal did not end the loop";
}

std::atomic<bool> g_slow_worker_done{false};
void* slow_worker(void*) {
  sleep_ms(200);
  g_slow_worker_done = true;
  return nullptr;
}

tk_semaphore_t* g_hold_sem = nullptr;
std::atomic<bool> g_held_worker_done{false};
void* held_worker(void*) {
  tk_semaphore_wait(g_hold_sem, 5000);
  g_held_worker_done = true;
  return nullptr;
}

TEST_F(HomePage, ExitJoinsQrn260fWorkersReleasesTheOthersAndEmptiesProductInfo) {
  choose_model("QRN260F");
  ASSERT_NE(family_record(FAMILY_QRN260F), nullptr);
  log_dir_ensure();
  {
    std::ofstream out(p_v_info_path());
    out << "QRN120E:\nQRN120E, 01-02-03, 04-05\r\n";
  }
  g_slow_worker_done = false;
  tk_thread_t* slow = tk_thread_create(slow_worker, nullptr);
  tk_thread_start(slow);
  family_record(FAMILY_QRN260F)->read_thread = slow;
  g_hold_sem = tk_semaphore_create(0, "held");
  g_held_worker_done = false;
  tk_thread_t* held = tk_thread_create(held_worker, nullptr);
  tk_thread_start(held);
  family_holders(FAMILY_QRN151E).connect_thread = held;

  EXPECT_EQ(application_exit(), RET_OK);
  EXPECT_TRUE(g_slow_worker_done) << "returned before the QRN260F read ended";
  // It waits on its semaphore until posted below, or for 5 s.
  EXPECT_FALSE(g_held_worker_done) << "waited for a released thread";
  EXPECT_EQ(family_record(FAMILY_QRN260F)->read_thread, nullptr);
  EXPECT_EQ(family_holders(FAMILY_QRN151E).connect_thread, nullptr);
  EXPECT_FALSE(com_periodic_running());
  EXPECT_TRUE(fs::exists(p_v_info_path()));
  EXPECT_EQ(fs::file_size(p_v_info_path()), 0u);
  EXPECT_TRUE(tw_test::log_contains("application_exit\n"));

  tk_semaphore_post(g_hold_sem);  // let the released one end before the process does
  EXPECT_TRUE(tw_test::wait_until([] { return g_held_worker_done.load(); }, 5000));
}

TEST_F(HomePage, NormalExitLeavesAnEmptyProductInfoFileWhereThereWasNone) {
  home();
  fs::remove(p_v_info_path());
  EXPECT_EQ(application_exit(), RET_OK);
  EXPECT_TRUE(fs::is_regular_file(p_v_info_path()));
  EXPECT_EQ(fs::file_size(p_v_info_path()), 0u);
}

}  // namespace
