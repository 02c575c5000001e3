// Changes the module has not had: the marker beside the model follows the
// pages against what was last read or written, and the module's
// configuration never replaces them without asking.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "app/unwritten_gui.h"
#include "home_page_fixture.h"
#include "modal_catcher.h"
#include "module_sim.h"

namespace {

using namespace home_fixture;

bool marked() { return widget_get_visible(must(UNWRITTEN_MARKER_WIDGET)); }

// Block offset of the QRN151E change page's "spin_box" (change_star).
constexpr size_t kStartOffset = 53;

// The QRN151E change page's first spin box, typed as a user does.
void set_start(int value) {
  ASSERT_TRUE(widget_get_enable(must("spin_box")));
  enter("spin_box", std::to_string(value));
  tw_test::pump(5);
  ASSERT_EQ(home_fixture::value("spin_box"), value);
}

std::vector<module_sim::RequestKind> kinds(const module_sim::Simulator& sim) {
  std::vector<module_sim::RequestKind> out;
  for (const module_sim::Request& r : sim.requests()) out.push_back(r.kind);
  return out;
}

class Unwritten : public HomeTest {
 protected:
  // The change page in the mode whose spin boxes are enabled, as the start.
  void SetUp() override {
    HomeTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(show_tab("table_button_change", "table_button_spi", "combo_box_ex"));
    choose("combo_box_ex", "透明带标识转换");
    ASSERT_NO_FATAL_FAILURE(set_start(1));  // neither the module's 2 nor the tests' 5
    unwritten_reset();
    unwritten_update(home());
  }
  // A QRN151E module on its own port, connected, whose block says start 2.
  void connect_module() {
    ASSERT_TRUE(sim_.start("ttySIM-unwritten")) << sim_.error();
    std::array<uint8_t, module_sim::kBlockSize> block = sim_.block();
    block[kStartOffset] = 2;
    sim_.set_block(block);
    ASSERT_TRUE(rescan());
    ASSERT_NO_FATAL_FAILURE(connect_on("QRN151E", "ttySIM-unwritten", family_state(FAMILY_QRN151E).threads[FAMILY_OP_CONNECT]));
    ASSERT_TRUE(tw_test::click(progress_window(), "ok"));
    ASSERT_TRUE(tw_test::wait_gui([] { return progress_window() == nullptr; }, 3000));
    sim_.clear_requests();
  }
  module_sim::Simulator sim_{"QRN151E"};
};

TEST_F(Unwritten, TheMarkerFollowsThePagesAgainstWhatTheModuleWasLastKnownToHold) {
  EXPECT_FALSE(marked()) << "nothing changed yet";
  const int32_t start = value("spin_box");
  ASSERT_NO_FATAL_FAILURE(set_start(start == 5 ? 6 : 5));
  EXPECT_TRUE(marked());
  EXPECT_EQ(text(UNWRITTEN_MARKER_WIDGET), "未写入");
  ASSERT_NO_FATAL_FAILURE(set_start(start));
  EXPECT_FALSE(marked()) << "back to what it was";

  // Another family has its own; coming back shows this one's again.
  ASSERT_NO_FATAL_FAILURE(set_start(start == 5 ? 6 : 5));
  choose_model("QRN120E");
  EXPECT_FALSE(marked());
  choose_model("QRN151E");
  EXPECT_TRUE(marked());
  tw_test::save_screenshot(home(), "home_page_unwritten_marker");

  // A write gives the module what the pages show; a read what it holds.
  ASSERT_NO_FATAL_FAILURE(connect_module());
  EXPECT_TRUE(marked()) << "a connect reads nothing into the pages";
  ASSERT_TRUE(tw_test::click(home(), "button_write"));
  ASSERT_TRUE(finished("写配置完成", family_state(FAMILY_QRN151E).threads[FAMILY_OP_WRITE])) << progress_text("label3");
  EXPECT_FALSE(marked());
  EXPECT_EQ(sim_.block()[kStartOffset], start == 5 ? 6 : 5);
  ASSERT_NO_FATAL_FAILURE(set_start(7));
  EXPECT_TRUE(marked());
  std::array<uint8_t, module_sim::kBlockSize> block = sim_.block();
  block[kStartOffset] = 7;  // the module happens to hold the same now
  sim_.set_block(block);
  {
    modal_catcher_t prompt(UNWRITTEN_PROMPT_WINDOW, "prompt_text", UNWRITTEN_DISCARD);
    ASSERT_TRUE(tw_test::click(home(), "button_read"));
    ASSERT_TRUE(finished("读配置完成")) << progress_text("label3");
  }
  EXPECT_FALSE(marked());
}

// The read with unwritten changes asks first; each answer.
struct answer_case_t {
  const char* name;
  int32_t answer;
  std::vector<module_sim::RequestKind> sent;  // to the module, in order
  int32_t start_after;                        // the page's value afterwards
  uint8_t module_after;                       // the module's
  bool marked_after;
};

class ReadOverUnwrittenChanges : public Unwritten, public ::testing::WithParamInterface<answer_case_t> {};

TEST_P(ReadOverUnwrittenChanges, AsksFirst) {
  const answer_case_t& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(connect_module());
  ASSERT_NO_FATAL_FAILURE(set_start(5));
  ASSERT_TRUE(marked());

  modal_catcher_t prompt(UNWRITTEN_PROMPT_WINDOW, "prompt_text", c.answer);
  ASSERT_TRUE(tw_test::click(home(), "button_read"));
  if (c.sent.empty()) {
    tw_test::pump(100);
    EXPECT_EQ(progress_window(), nullptr) << "nothing started";
  } else {
    ASSERT_TRUE(finished("读配置完成")) << progress_text("label3");
  }
  EXPECT_EQ(prompt.seen, 1);
  EXPECT_EQ(prompt.text, "页面上有未写入设备的修改，读取设备配置会替换它们。");
  EXPECT_EQ(kinds(sim_), c.sent);
  EXPECT_EQ(value("spin_box"), c.start_after);
  EXPECT_EQ(sim_.block()[kStartOffset], c.module_after);
  EXPECT_EQ(marked(), c.marked_after);
}

using K = module_sim::RequestKind;
INSTANTIATE_TEST_SUITE_P(
    Answers, ReadOverUnwrittenChanges,
    ::testing::Values(answer_case_t{"cancel", UNWRITTEN_CANCEL, {}, 5, 2, true},
                      answer_case_t{"discard", UNWRITTEN_DISCARD, {K::ReadConfig}, 2, 2, false},
                      answer_case_t{"write_first", UNWRITTEN_WRITE_FIRST, {K::WriteConfig, K::ReadConfig}, 5, 5, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The dialog's own buttons give those answers, by a real click.
TEST_F(Unwritten, TheQuestionsButtonsAnswerIt) {
  ASSERT_NO_FATAL_FAILURE(connect_module());
  ASSERT_NO_FATAL_FAILURE(set_start(5));
  struct clicker_t {
    std::string button;
    std::vector<std::string> labels;
    uint32_t timer = 0;
    static ret_t tick(void* ctx) {
      auto* self = static_cast<clicker_t*>(ctx);
      widget_t* d = widget_child(window_manager(), UNWRITTEN_PROMPT_WINDOW);
      if (d == nullptr) return RET_REPEAT;
      self->labels.clear();
      for (const char* b : {"button_write_first", "button_discard", "button_cancel"})
        self->labels.push_back(widget_get_text_string(widget_lookup(d, b, true)));
      tw_test::click(d, self->button.c_str());
      return RET_REPEAT;
    }
  } clicker;
  clicker.button = "button_cancel";
  clicker.timer = timer_add(&clicker_t::tick, &clicker, 10);
  ASSERT_TRUE(tw_test::click(home(), "button_read"));
  tw_test::pump(50);
  EXPECT_EQ(clicker.labels, (std::vector<std::string>{"先写入", "放弃修改", "取消"}));
  EXPECT_TRUE(sim_.requests().empty());
  EXPECT_TRUE(marked());

  clicker.button = "button_discard";
  ASSERT_TRUE(tw_test::click(home(), "button_read"));
  ASSERT_TRUE(finished("读配置完成")) << progress_text("label3");
  timer_remove(clicker.timer);
  EXPECT_EQ(kinds(sim_), std::vector<module_sim::RequestKind>{K::ReadConfig});
  EXPECT_EQ(value("spin_box"), 2);
}

// A write first that fails runs no read: the edits stay, and so does the marker.
TEST_F(Unwritten, AFailedWriteFirstReadsNothing) {
  ASSERT_NO_FATAL_FAILURE(connect_module());
  ASSERT_NO_FATAL_FAILURE(set_start(5));
  module_sim::Faults refuse;
  refuse.bad_status_on = module_sim::Faults::kEvery;
  sim_.set_faults(refuse);
  modal_catcher_t prompt(UNWRITTEN_PROMPT_WINDOW, "prompt_text", UNWRITTEN_WRITE_FIRST);
  ASSERT_TRUE(tw_test::click(home(), "button_read"));
  ASSERT_TRUE(tw_test::wait_gui([] { return progress_text("label") == "   连接失败" && *family_state(FAMILY_QRN151E).threads[FAMILY_OP_WRITE] == nullptr; },
                                15000));
  tw_test::pump(100);
  EXPECT_EQ(kinds(sim_), std::vector<module_sim::RequestKind>{K::WriteConfig});
  EXPECT_EQ(value("spin_box"), 5);
  EXPECT_TRUE(marked());
}

// The data button's read replaces the pages too: asked the same way, and a
// write first leads on to the read that opens the data page.
TEST_F(Unwritten, TheDataButtonAsksFirstToo) {
  module_sim::Simulator sim("QRN260F");
  ASSERT_TRUE(sim.start("ttySIM-unwritten-260")) << sim.error();
  ASSERT_TRUE(rescan());
  choose_model("QRN260F");
  dev_info_t* dev = family_record(FAMILY_QRN260F);
  ASSERT_NE(dev, nullptr);
  ASSERT_NO_FATAL_FAILURE(connect_on("QRN260F", "ttySIM-unwritten-260", &dev->connect_thread));
  ASSERT_TRUE(tw_test::click(progress_window(), "ok"));
  ASSERT_TRUE(tw_test::wait_gui([] { return progress_window() == nullptr; }, 3000));
  ASSERT_TRUE(tw_test::wait_gui([] { return find("combo_box_ex_1_qrn260f") != nullptr; }, 3000));
  ASSERT_FALSE(marked());
  const std::string mode = text("combo_box_ex_1_qrn260f");
  choose("combo_box_ex_1_qrn260f", mode == "自定义转换" ? "自定义带校验转换" : "自定义转换");
  const uint32_t stored = record_prop(dev, "change_mode_qrn260f");
  ASSERT_TRUE(marked());
  sim.clear_requests();

  {
    modal_catcher_t prompt(UNWRITTEN_PROMPT_WINDOW, "prompt_text", UNWRITTEN_CANCEL);
    ASSERT_TRUE(tw_test::click(home(), "button_data"));
    tw_test::pump(100);
    EXPECT_EQ(prompt.seen, 1);
  }
  EXPECT_TRUE(sim.requests().empty());
  EXPECT_EQ(dev->data_page_request, 0);
  EXPECT_EQ(progress_window(), nullptr);

  {
    modal_catcher_t prompt(UNWRITTEN_PROMPT_WINDOW, "prompt_text", UNWRITTEN_WRITE_FIRST);
    ASSERT_TRUE(tw_test::click(home(), "button_data"));
    ASSERT_TRUE(tw_test::wait_gui([&] { return dev->data_page_request == 1; }, 15000));
    ASSERT_TRUE(finished("读配置完成", &dev->read_thread)) << progress_text("label3");
    EXPECT_EQ(prompt.seen, 1);
  }
  const std::vector<module_sim::Request> reqs = sim.requests();
  ASSERT_EQ(reqs.size(), 35u);
  for (size_t r = 0; r < 34; r++) EXPECT_EQ(reqs[r].kind, K::RegWrite) << r;
  EXPECT_EQ(reqs[0].value, stored) << "register 0 carries the conversion mode";
  EXPECT_EQ(reqs[34].kind, K::ReadAll);
  EXPECT_EQ(record_prop(dev, "change_mode_qrn260f"), stored) << "read back as written";
  EXPECT_FALSE(marked());
  dev->data_page_request = 0;  // the data page is its tests' business
}

}  // namespace
