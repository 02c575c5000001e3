// A session through the home page against a simulated module, with every
// page edited through its widgets: connect, read, one change on each page,
// write, read back. The module ends up holding exactly the block the code
// view showed, and the values read back are on show.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "device/dev_info.h"
#include "device/family.h"
#include "device/mutex_hold.h"
#include "home_page_fixture.h"
#include "modal_catcher.h"
#include "module_sim.h"
#include "toolkit/tk_gui.h"
#include "tw_gui_test.h"
#include "tw_test.h"

namespace {

using namespace home_fixture;

struct page_edit_t {
  const char* tab;
  const char* ready;  // a widget the page binds
  std::function<void()> edit;
};

struct session_case_t {
  const char* name;
  const char* model;
  family_t family;
  bool read_joined;  // the read's clean-up joins its thread (QRN151E: none queued)
  std::vector<page_edit_t> edits;                  // in tab order; the last page stays on show
  std::vector<std::pair<size_t, uint8_t>> block;   // block bytes the edits set
  std::pair<size_t, uint8_t> module_change;                // made in the module before the read back
  std::vector<std::pair<const char*, std::string>> shown;  // on the last page after the read back
};
void PrintTo(const session_case_t& c, std::ostream* os) { *os << c.name; }

void wait_bound(const char* ready) {
  ASSERT_TRUE(tw_test::wait_gui(
      [&] {
        widget_t* w = find(ready);
        return w != nullptr && widget_count_handlers(w, EVT_VALUE_CHANGED) + widget_count_handlers(w, EVT_VALUE_CHANGING) +
                                          widget_count_handlers(w, EVT_BLUR) >
                                      0;
      },
      2000))
      << ready;
}

class PageSession : public HomeTest, public ::testing::WithParamInterface<session_case_t> {};

// Clicks a button and waits for its operation's end. The window passes
// through the launcher's 10 first, so an earlier end is not taken for it.
void run(const char* button, const char* text, tk_thread_t* const* holder) {
  ASSERT_TRUE(tw_test::click(home(), button));
  tw_test::pump(1);
  ASSERT_TRUE(finished(text, holder)) << button << ": " << progress_text("label3");
}

TEST_P(PageSession, EditsOnEveryPageReachTheModule) {
  const session_case_t& c = GetParam();
  ASSERT_NE(home(), nullptr);
  module_sim::Simulator sim(c.model);
  ASSERT_TRUE(sim.start(std::string("ttySIM-session-") + c.name)) << sim.error();
  ASSERT_TRUE(rescan());
  choose_model(c.model);
  const family_state_t st = family_state(c.family);
  ASSERT_TRUE(st.exists());
  ASSERT_NO_FATAL_FAILURE(
      connect_on(c.model, (std::string("ttySIM-session-") + c.name).c_str(), st.threads[FAMILY_OP_CONNECT]));
  tk_thread_t* const* read = c.read_joined ? st.threads[FAMILY_OP_READ] : nullptr;
  ASSERT_NO_FATAL_FAILURE(run("button_read", "读配置完成", read));

  for (const page_edit_t& e : c.edits) {
    widget_set_value_int(must(e.tab), 1);
    ASSERT_NO_FATAL_FAILURE(wait_bound(e.ready));
    e.edit();
  }
  const std::vector<uint8_t> shown = code_view_block();
  ASSERT_EQ(shown.size(), 60u);
  for (const auto& [offset, v] : c.block) EXPECT_EQ(shown[offset], v) << "block offset " << offset;

  ASSERT_NO_FATAL_FAILURE(run("button_write", "写配置完成", st.threads[FAMILY_OP_WRITE]));
  const auto module = sim.block();
  EXPECT_EQ(std::vector<uint8_t>(module.begin(), module.end()), shown);

  // Read back over defaults, with one byte changed in the module: the
  // refresh at 100 puts the module's values on the page.
  std::vector<uint8_t> expected = shown;
  {
    auto changed = sim.block();
    changed[c.module_change.first] = c.module_change.second;
    expected[c.module_change.first] = c.module_change.second;
    sim.set_block(changed);
  }
  ASSERT_TRUE(tw_test::click(home(), "button_default"));
  tw_test::pump(20);
  {
    // The defaults on the page are not in the module: the read asks first.
    modal_catcher_t discard(UNWRITTEN_PROMPT_WINDOW, "prompt_text", UNWRITTEN_DISCARD);
    ASSERT_NO_FATAL_FAILURE(run("button_read", "读配置完成", read));
    EXPECT_EQ(discard.seen, 1);
  }
  tw_test::pump(20);
  EXPECT_EQ(code_view_block(), expected);
  for (const auto& [w, t] : c.shown) EXPECT_EQ(text(w), t) << w;
  ASSERT_NO_FATAL_FAILURE(disconnect());
}

INSTANTIATE_TEST_SUITE_P(
    Families, PageSession,
    ::testing::Values(
        session_case_t{"qrn120e",
                       "QRN120E",
                       FAMILY_QRN120E,
                       true,
                       {{"qrn120e_tab_button_change", "combo_box_ex_qrn120e",
                         [] {
                           choose("combo_box_ex_qrn120e", "自定义协议转换");
                           enter("edit_qrn120e", "5a");
                         }},
                        {"qrn120e_tab_button_uart", "combo_box_ex_bps_qrn120e",
                         [] { choose("combo_box_ex_bps_qrn120e", "9600"); }},
                        {"qrn120e_tab_button_spi", "spin_box_number_qrn120e",
                         [] { type_into("spin_box_number_qrn120e", "100"); }},
                        {"qrn120e_tab_button_can", "edit_check1_qrn120e",
                         [] {
                           tw_test::click(home(), "check_button_qrn120e");
                           enter("edit_check1_qrn120e", "1FF");
                         }}},
                       {{42, 3}, {54, 0x5A}, {0, 6}, {56, 100}, {8, 1}, {20, 0x01}, {21, 0xFF}},
                       {4, 3},
                       {{"edit_check1_qrn120e", "00 00 01 FF"}, {"combo_box_ex_bps_qrn120e", "20k"}}},
        session_case_t{"qrn151e",
                       "QRN151E",
                       FAMILY_QRN151E,
                       false,
                       {{"table_button_change", "combo_box_ex",
                         [] {
                           choose("combo_box_ex2", "是");
                           choose("combo_box_ex", "透明转换");
                           tw_test::click(home(), "check_button");
                         }},
                        {"table_button_spi", "spin_box_time", [] { type_into("spin_box_time", "33"); }},
                        {"table_button_uart", "combo_box_ex_bps", [] { choose("combo_box_ex_bps", "2M"); }},
                        {"table_button_can", "edit_check3",
                         [] {
                           choose("combo_box_ex_bps", "25K");
                           tw_test::click(home(), "check_button");
                           enter("edit_check3", "ABCDEF");
                         }}},
                       {{5, 1}, {42, 1}, {45, 1}, {57, 33}, {0, 19}, {4, 16}, {8, 1}, {30, 0x00}, {31, 0xAB},
                        {33, 0xEF}},
                       {4, 11},
                       {{"edit_check3", "00 ab cd ef"}, {"combo_box_ex_bps", "400K"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
