// The QRN260F configuration pages on the real home page from res/, opened by
// the program's own start-up and driven by widget name.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "app/application_gui.h"
#include "device/page_refresh.h"
#include "toolkit/tk_gui.h"
#include "device/dev_info.h"
#include "device/mutex_hold.h"
#include "family_qrn260f/qrn260f_pages.h"
#include "family_qrn260f/qrn260f_regs.h"
#include "home_page_fixture.h"
#include "qrn260f_page_fixture.h"
#include "module_sim.h"
#include "serial/com_channel.h"
#include "serial/serial_port.h"
#include "tw_gui_test.h"
#include "tw_test.h"

namespace {

using namespace qrn260f_fixture;

// ---------------------------------------------------------------- binding

TEST_F(Qrn260fPages, UartTabBindsTheParentThenTheSelectedUartPage) {
  // The bar is moved off 0 first; otherwise the 0 expected after the tab opens would prove nothing
  // about the reset.
  widget_set_value_int(must("scroll_bar_d_home"), 200);
  show_tab("qrn260f_tab_button_uart", "combo_box_ex_bps_1_qrn260f");
  EXPECT_EQ(value("scroll_bar_d_home"), 0);
  EXPECT_EQ(value("tab_button_uart1"), 1);

  // The first pass works on the page that show_tab has just opened. The UART2 list exists only
  // after its inner tab is selected, so the second pass switches before looking it up.
  for (const char* rate : {"combo_box_ex_bps_1_qrn260f", "combo_box_ex_bps_2_qrn260f"}) {
    if (std::string(rate).find("_2_") != std::string::npos) {
      widget_set_value_int(must("tab_button_uart2"), 1);
      // Waits for a bound handler, not just for the widget, because the checks below need the
      // options and the binding to be in place.
      ASSERT_TRUE(tw_test::wait_gui([&] { return widget_count_handlers(find(rate), EVT_VALUE_CHANGED) > 0; }, 2000));
      EXPECT_EQ(find("combo_box_ex_bps_1_qrn260f"), nullptr) << "the inner container keeps one page";
    }
    widget_t* combo = must(rate);
    ASSERT_EQ(combo_box_count_options(combo), 25) << rate;
    EXPECT_STREQ(combo_box_get_option_text(combo, 0), "300");
    EXPECT_STREQ(combo_box_get_option_text(combo, 24), "7M");
    // Option values equal their index, so the 25 rates run from 0 to 24 and the stored property is
    // the position in this list.
    EXPECT_EQ(combo_box_get_option_value(combo, 24), 24);
    EXPECT_EQ(widget_get_text_string(combo), "115.2k") << "created value 10";
    // Exactly one handler matters: if the page were bound twice, a single choice would store and
    // render twice.
    EXPECT_EQ(widget_count_handlers(combo, EVT_VALUE_CHANGED), 1u);
  }
  for (const char* tab : {"tab_button_uart1", "tab_button_uart2"})
    EXPECT_EQ(widget_count_handlers(must(tab), EVT_VALUE_CHANGED), 1u) << tab;
  EXPECT_EQ(g_renders, 0) << "binding stores nothing";

  // The rate of UART2 is its own property.
  choose("combo_box_ex_bps_2_qrn260f", "921.6k");
  // Both rates start at 10, so 14 in one and 10 in the other shows that the UART2 list writes only
  // its own key.
  EXPECT_EQ(prop("uart2_bps_qrn260f"), 14u);
  EXPECT_EQ(prop("uart1_bps_qrn260f"), 10u);
  EXPECT_EQ(g_renders, 1);
}

TEST_F(Qrn260fPages, ChangePageShowsItsPropertiesAndOptions) {
  EXPECT_EQ(combo_box_count_options(must("combo_box_ex_1_qrn260f")), 2);
  EXPECT_EQ(text("combo_box_ex_1_qrn260f"), "自定义带校验转换");
  widget_t* channel = must("combo_box_ex_2_qrn260f");
  ASSERT_EQ(combo_box_count_options(channel), 5);
  EXPECT_STREQ(combo_box_get_option_text(channel, 2), "UART1和UART2转CANFD1和CANFD2");
  // The pair is (host, channels). The same channels property also feeds the spin box below, which
  // shows it plus one.
  EXPECT_EQ(text("combo_box_ex_2_qrn260f"), "UART1和UART2转CANFD1和CANFD2") << "created pair (1, 1)";
  EXPECT_EQ(value("spin_box_3_qrn260f"), 2) << "channel 1 shown as 2";
  EXPECT_EQ(widget_count_handlers(must("spin_box_3_qrn260f"), EVT_VALUE_CHANGING), 1u);
  EXPECT_EQ(text("change_label_4_2_qrn260f"), "V0.0.0 0年0月");
}

// ---------------------------------------------------------------- value handlers

TEST_F(Qrn260fPages, EachConversionChannelStoresItsPairAndRendersRegister1) {
  // Register 1 holds channels + 2 * host, so SPI with both channels gives 1 + 2 * 2 = 5. The word
  // follows the register number low byte first, which puts that 5 right after the 01. The expected
  // lines stop before the CRC, hence a search for a substring rather than a comparison of the
  // whole text.
  struct row_t {
    const char* text;
    uint32_t host, channels;
    const char* reg1_line;
  };
  // The created pair (1, 1) comes fourth and not first, so that each row really changes the
  // selection; choosing the option already shown could pass without any handler having run.
  const row_t rows[] = {
      {"SPI转CANFD1", 2, 0, "寄存器 01 的配置指令: AA0702FF0104000000"},
      {"UART1转CANFD1", 0, 0, "寄存器 01 的配置指令: AA0702FF0100000000"},
      {"UART1转CANFD1和CANFD2", 0, 1, "寄存器 01 的配置指令: AA0702FF0101000000"},
      {"UART1和UART2转CANFD1和CANFD2", 1, 1, "寄存器 01 的配置指令: AA0702FF0103000000"},
      {"SPI转CANFD1和CANFD2", 2, 1, "寄存器 01 的配置指令: AA0702FF0105000000"},
  };
  int renders = 0;
  for (const row_t& r : rows) {
    choose("combo_box_ex_2_qrn260f", r.text);
    EXPECT_EQ(prop("change_protcol_qrn260f"), r.host) << r.text;
    EXPECT_EQ(prop("change_can_channel_qrn260f"), r.channels) << r.text;
    EXPECT_NE(text("mledit").find(r.reg1_line), std::string::npos) << r.text << "\n" << text("mledit");
    // Counted up by one for each row, because a choice that stores two properties must still cause
    // a single render.
    EXPECT_EQ(g_renders, ++renders) << r.text;
  }
}

TEST_F(Qrn260fPages, ConversionModeStoresAndRenders) {
  // The created mode is 1, the conversion with a check, so choosing the other option is a real
  // change and register 0 becomes an all-zero word.
  choose("combo_box_ex_1_qrn260f", "自定义转换");
  EXPECT_EQ(prop("change_mode_qrn260f"), 0u);
  EXPECT_NE(text("mledit").find("寄存器 00 的配置指令: AA0702FF0000000000"), std::string::npos) << text("mledit");
  EXPECT_EQ(g_renders, 1);
}

TEST_F(Qrn260fPages, ChannelCountOutOfRangeKeepsThePropertyAndStillRenders) {
  ASSERT_EQ(value("spin_box_3_qrn260f"), 2);
  // The box shows 2, so Up asks for 3. That is refused with a log message while the property stays
  // at 1, and the handler still goes on to render.
  step("spin_box_3_qrn260f", Qt::Key_Up);
  EXPECT_EQ(value("spin_box_3_qrn260f"), 2) << "the refused value stays on show";
  EXPECT_TRUE(tw_test::log_contains("changal_value is error\n"));
  EXPECT_EQ(prop("change_can_channel_qrn260f"), 1u);
  EXPECT_EQ(g_renders, 1);

  // Shown 1 is stored as 0; a typed 0 is refused like 3.
  step("spin_box_3_qrn260f", Qt::Key_Down);
  step("spin_box_3_qrn260f", Qt::Key_Down);
  EXPECT_EQ(prop("change_can_channel_qrn260f"), 0u);
  // The refusal of 3 has already left the same message in the log, so without clearing it the
  // check after the typed 0 would pass on the old text.
  tw_test::log_clear();
  type_into("spin_box_3_qrn260f", "0");
  EXPECT_TRUE(tw_test::log_contains("changal_value is error\n"));
  EXPECT_EQ(prop("change_can_channel_qrn260f"), 0u);
  // The Up key, the two Down keys and the typed 0 add up to four, refused values included.
  EXPECT_EQ(g_renders, 4);
  // A program set is no edit: spin boxes store while they are changing.
  widget_set_value_int(must("spin_box_3_qrn260f"), 2);
  // Had the program's 2 been taken as an edit, it would have been stored as 1.
  EXPECT_EQ(prop("change_can_channel_qrn260f"), 0u);
}

TEST_F(Qrn260fPages, SpiValuesAreClampedToTheirRange) {
  // Spin boxes are bound to the changing event, so the wait must name it; the changed event that
  // suits the combo boxes would not show that this page is ready.
  show_tab("qrn260f_tab_button_spi", "spin_box_number_qrn260f", EVT_VALUE_CHANGING);
  EXPECT_EQ(value("spin_box_number_qrn260f"), 10) << "created 9, shown + 1";
  EXPECT_EQ(value("spin_box_time_qrn260f"), 10);
  struct row_t {
    const char* spin;
    const char* typed;
    const char* key;
    uint32_t stored;
    int32_t shown;        // what is stored, as the page shows it
    const char* message;  // nullptr: none
  };
  // The stored value is the typed one minus 1, limited to 0..99 for the number and 0..255 for the
  // time. A typed 150 becomes 99 and is shown as 100 with a message, while 100 reaches the same 99
  // silently because it is in range. A typed 0 is raised to the lowest value, shown as 1, without
  // a message.
  const row_t rows[] = {
      {"spin_box_number_qrn260f", "0", "spi_picture_qrn260f", 0, 1, nullptr},
      {"spin_box_number_qrn260f", "150", "spi_picture_qrn260f", 99, 100, "box_number_value is error\n"},
      {"spin_box_number_qrn260f", "100", "spi_picture_qrn260f", 99, 100, nullptr},
      {"spin_box_number_qrn260f", "42", "spi_picture_qrn260f", 41, 42, nullptr},
      {"spin_box_time_qrn260f", "256", "spi_time_qrn260f", 255, 256, nullptr},
      {"spin_box_time_qrn260f", "300", "spi_time_qrn260f", 255, 256, "box_time_value is error\n"},
      {"spin_box_time_qrn260f", "0", "spi_time_qrn260f", 0, 1, nullptr},
  };
  for (const row_t& r : rows) {
    // Cleared for each row so that a message can only come from the value typed in this row.
    tw_test::log_clear();
    type_into(r.spin, r.typed);
    EXPECT_EQ(prop(r.key), r.stored) << r.spin << " typed " << r.typed;
    EXPECT_EQ(value(r.spin), r.shown) << r.spin << " typed " << r.typed << ": not what is stored";
    const std::string log = tw_test::log_text();
    // Both messages are looked for in each row, so an edit of one box that logs the other box's
    // message fails too.
    for (const char* m : {"box_number_value is error\n", "box_time_value is error\n"}) {
      const bool want = r.message != nullptr && std::string(r.message) == m;
      EXPECT_EQ(log.find(m) != std::string::npos, want) << r.spin << " typed " << r.typed << ": " << log;
    }
  }
  // Register 4: number + 256 x time, both as stored.
  EXPECT_NE(text("mledit").find("寄存器 04 的配置指令: AA0702FF0429000000"), std::string::npos) << text("mledit");
  // The typed 2 is stored as 1 and the number is still 41 from the rows above: 41 + 256 * 1 =
  // 0x0129, sent as 29 01.
  type_into("spin_box_time_qrn260f", "2");
  EXPECT_NE(text("mledit").find("寄存器 04 的配置指令: AA0702FF0429010000"), std::string::npos) << text("mledit");
}

// ---------------------------------------------------------------- refresh

// Values pushed in by a refresh; the conversion channel shows one choice for
// two properties, and a pair without a choice must survive being shown.
TEST_F(Qrn260fPages, RefreshShowsTheChannelPairAndTheVersionWithoutStoringBack) {
  struct row_t {
    uint32_t host, channels, version;
    int32_t choice;
    const char* version_text;
  };
  // The pair (1, 0) matches none of the five options, so the list falls back to showing choice 0
  // while both properties must keep their values. In the version word the top byte is the month
  // and the next the year: 0x0C170201 gives month 12 and year 23, then 01 and the low and high
  // halves of 02 give V1.2.0.
  const row_t rows[] = {
      {2, 1, 0x0C170201, 4, "V1.2.0 23年12月"},
      {1, 0, 0, 0, "V0.0.0 0年0月"},
      {2, 0, 0x01180A09, 3, "V9.10.0 24年1月"},
  };
  for (const row_t& r : rows) {
    set_prop("change_protcol_qrn260f", r.host);
    set_prop("change_can_channel_qrn260f", r.channels);
    set_prop("version", r.version, true);
    ASSERT_EQ(page_refresh_family(FAMILY_QRN260F, home()), RET_OK);
    EXPECT_EQ(value("combo_box_ex_2_qrn260f"), r.choice) << r.host << "," << r.channels;
    EXPECT_EQ(text("change_label_4_2_qrn260f"), r.version_text);
    EXPECT_EQ(prop("change_protcol_qrn260f"), r.host) << "showing a pair changed it";
    EXPECT_EQ(prop("change_can_channel_qrn260f"), r.channels) << "showing a pair changed it";
    EXPECT_EQ(dev_->refresh, 0);
    EXPECT_EQ(g_qrn260f_bound.change, 0);
    // The same page is refreshed three times; filling the list or binding again on each pass would
    // show here as extra options or handlers.
    EXPECT_EQ(combo_box_count_options(must("combo_box_ex_2_qrn260f")), 5);
    EXPECT_EQ(widget_count_handlers(must("combo_box_ex_2_qrn260f"), EVT_VALUE_CHANGED), 1u);
  }
  // Showing a value must not run the store handlers, since each of those ends in a render.
  EXPECT_EQ(g_renders, 0);
}

// An in-process simulator holding non-default registers, read through the
// read button; the progress step at 100 refreshes the visible page.
struct read_case_t {
  const char* name;
  const char* tab;
  const char* inner_tab;  // nullptr: a leaf page
  std::vector<std::pair<const char*, std::string>> texts;  // widget -> text after the read
  std::vector<std::pair<const char*, int32_t>> options;    // widget -> option count
  std::vector<std::pair<const char*, uint32_t>> handlers;  // widget -> event bound once (the first: the page is bound)
  std::function<void()> edit;  // one user edit after the refresh
  const char* key;
  uint32_t stored;
};
// GoogleTest finds this function through the argument's namespace and prints the case name;
// without it, a failure would show the parameter as raw bytes.
void PrintTo(const read_case_t& c, std::ostream* os) { *os << c.name; }

// The page fixture already brings in the test base class, so only the parameter interface is
// added; TestWithParam would bring in that base a second time.
class Qrn260fRead : public Qrn260fPages, public ::testing::WithParamInterface<read_case_t> {};

TEST_P(Qrn260fRead, ShowsTheValuesReadAndBindsNothingTwice) {
  const read_case_t& c = GetParam();
  // The first handler entry doubles as the sign that the page is ready, so each case must list at
  // least one.
  const auto& [ready, ready_event] = c.handlers.front();
  // For a UART case the wait is on the parent's tab button, because the inner page wanted here may
  // not exist until its own tab is selected below.
  show_tab(c.tab, c.inner_tab ? "tab_button_uart1" : ready, c.inner_tab ? EVT_VALUE_CHANGED : ready_event);
  if (c.inner_tab != nullptr) {
    widget_set_value_int(must(c.inner_tab), 1);
    ASSERT_TRUE(tw_test::wait_gui([&] { return widget_count_handlers(find(ready), ready_event) > 0; }, 2000));
  }

  module_sim::Simulator sim("QRN260F");
  ASSERT_TRUE(sim.start()) << sim.error();
  // Each value differs from the created one, for example mode 0 against 1 and rates 3 and 20
  // against 10, so a read that never arrives cannot look like a success.
  sim.set_reg(0, 0);                 // conversion mode 0
  sim.set_reg(1, 5);                 // SPI host, both channels
  sim.set_reg(2, 3);                 // UART1 2.4k
  sim.set_reg(3, 20);                // UART2 3.5M
  // The shift binds tighter than the or, so the number is in the low byte and the time in the
  // next: 0x3105. The page shows both plus one, as 6 and 50.
  sim.set_reg(4, 5 | 49u << 8);      // SPI number 5, time 49
  sim.set_version(0x0C170201);
  attach_port(sim, dev_);
  // A fatal assertion inside a helper only leaves that helper, so the test has to ask for it here
  // before going on.
  ASSERT_FALSE(HasFatalFailure());
  widget_set_enable(must("button_read"), true);

  ASSERT_TRUE(tw_test::click(home(), "button_read"));
  // The end of the read thread is not enough: the refresh it leads to must also be finished before
  // the widgets are compared.
  const bool done = tw_test::wait_gui([&] { return dev_->read_thread == nullptr && dev_->refresh == 0; }, 10000);
  tw_test::pump(20);  // a parent page's child refreshes on the next idle pass
  // Detached before the result is asserted, because a failed ASSERT returns at once and would
  // leave the port attached.
  detach_port(dev_);
  ASSERT_TRUE(done) << "the read did not end";
  // Checked whichever page is open, since the read fills the whole property set. A failure here
  // separates a lost read from a page that was not refreshed.
  ASSERT_EQ(prop("uart1_bps_qrn260f"), 3u) << "the read did not reach the properties";

  for (const auto& [w, t] : c.texts) EXPECT_EQ(text(w), t) << w;
  for (const auto& [w, n] : c.options) EXPECT_EQ(combo_box_count_options(must(w)), n) << w;
  for (const auto& [w, e] : c.handlers) EXPECT_EQ(widget_count_handlers(must(w), e), 1u) << w;
  EXPECT_EQ(g_renders, 0) << "a refresh only shows values";

  // The edit runs after the refresh, so a handler bound a second time by it would raise the render
  // count to 2.
  c.edit();
  EXPECT_EQ(prop(c.key), c.stored);
  EXPECT_EQ(g_renders, 1) << "one edit, one render";
}

// Each case opens a different page and expects the simulator's registers in the form that page
// shows: rate index 3 reads 2.4k and index 20 reads 3.5M. The closing edit picks a value that was
// not read. In the SPI case Up takes the shown time from 50 to 51, which is stored as 50.
INSTANTIATE_TEST_SUITE_P(
    VisiblePage, Qrn260fRead,
    ::testing::Values(
        read_case_t{"change",
                    "qrn260f_tab_button_change",
                    nullptr,
                    {{"combo_box_ex_1_qrn260f", "自定义转换"},
                     {"combo_box_ex_2_qrn260f", "SPI转CANFD1和CANFD2"},
                     {"spin_box_3_qrn260f", "2"},
                     {"change_label_4_2_qrn260f", "V1.2.0 23年12月"}},
                    {{"combo_box_ex_1_qrn260f", 2}, {"combo_box_ex_2_qrn260f", 5}},
                    {{"combo_box_ex_1_qrn260f", EVT_VALUE_CHANGED},
                     {"combo_box_ex_2_qrn260f", EVT_VALUE_CHANGED},
                     {"spin_box_3_qrn260f", EVT_VALUE_CHANGING}},
                    [] { choose("combo_box_ex_1_qrn260f", "自定义带校验转换"); },
                    "change_mode_qrn260f",
                    1},
        read_case_t{"uart1",
                    "qrn260f_tab_button_uart",
                    "tab_button_uart1",
                    {{"combo_box_ex_bps_1_qrn260f", "2.4k"}},
                    {{"combo_box_ex_bps_1_qrn260f", 25}},
                    {{"combo_box_ex_bps_1_qrn260f", EVT_VALUE_CHANGED},
                     {"tab_button_uart1", EVT_VALUE_CHANGED},
                     {"tab_button_uart2", EVT_VALUE_CHANGED}},
                    [] { choose("combo_box_ex_bps_1_qrn260f", "256k"); },
                    "uart1_bps_qrn260f",
                    12},
        read_case_t{"uart2",
                    "qrn260f_tab_button_uart",
                    "tab_button_uart2",
                    {{"combo_box_ex_bps_2_qrn260f", "3.5M"}},
                    {{"combo_box_ex_bps_2_qrn260f", 25}},
                    {{"combo_box_ex_bps_2_qrn260f", EVT_VALUE_CHANGED}},
                    [] { choose("combo_box_ex_bps_2_qrn260f", "300"); },
                    "uart2_bps_qrn260f",
                    0},
        read_case_t{"spi",
                    "qrn260f_tab_button_spi",
                    nullptr,
                    {{"spin_box_number_qrn260f", "6"}, {"spin_box_time_qrn260f", "50"}},
                    {},
                    {{"spin_box_number_qrn260f", EVT_VALUE_CHANGING}, {"spin_box_time_qrn260f", EVT_VALUE_CHANGING}},
                    [] { step("spin_box_time_qrn260f", Qt::Key_Up); },
                    "spi_time_qrn260f",
                    50}),
    [](const ::testing::TestParamInfo<read_case_t>& info) { return std::string(info.param.name); });

}  // namespace
