// The home page's language list: it shows this run's language, and a
// choice is kept in ./language.json for the next start, which a message says.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTest>

#include <cstdio>
#include <string>

#include "toolkit/lang.h"
#include "app/lang_choice.h"
#include "home_page_fixture.h"
#include "tw_gui_test.h"
#include "tw_test.h"

namespace {

using namespace home_fixture;

// Steps the list to `index` with the keyboard while a timer answers the
// message it brings; the message's text ("" when none came).
std::string choose_by_keys(widget_t* combo, int index) {
  struct ctx_t {
    std::string text;
  } ctx;
  const uint32_t answer = timer_add(
      [](void* p) {
        widget_t* win = widget_child(window_manager(), "err_display");
        if (win == nullptr) return RET_REPEAT;
        tw_test::pump(5);
        static_cast<ctx_t*>(p)->text = widget_get_text_string(widget_lookup(win, "err_str", true));
        tw_test::click(win, "ok");
        return RET_REMOVE;
      },
      &ctx, 10);
  auto* c = reinterpret_cast<QComboBox*>(combo);
  tw_test::focus(combo);
  QTest::keyClick(c, index == 0 ? Qt::Key_Up : Qt::Key_Down);
  tw_test::wait_gui([&] { return !ctx.text.empty(); }, 2000);
  if (ctx.text.empty()) timer_remove(answer);
  tw_test::pump(5);
  return ctx.text;
}

class HomeLanguageList : public HomeTest {};

TEST_F(HomeLanguageList, ShowsThisRunsLanguageAndKeepsAChoiceForTheNextStart) {
  std::remove(lang_choice_path().c_str());
  widget_t* list = must("combo_box_lang");
  const bool english = lang_current() == ui_lang_t::en;
  EXPECT_EQ(combo_box_get_selected_index(list), english ? 1 : 0);
  EXPECT_EQ(combo_box_get_option_text(list, 0), std::string("中文"));
  EXPECT_EQ(combo_box_get_option_text(list, 1), std::string("English"));

  const struct {
    int index;
    ui_lang_t stored;
  } steps[] = {{english ? 0 : 1, english ? ui_lang_t::zh : ui_lang_t::en}, {english ? 1 : 0, lang_current()}};
  for (const auto& step : steps) {
    const std::string said = choose_by_keys(list, step.index);
    EXPECT_EQ(said, "界面语言在下次启动时切换") << "what the program reads; shown as the language's text";
    ui_lang_t stored = step.stored == ui_lang_t::en ? ui_lang_t::zh : ui_lang_t::en;
    ASSERT_TRUE(lang_choice_load(lang_choice_path().c_str(), &stored));
    EXPECT_EQ(stored, step.stored);
  }
  // The window itself stays in the language it started with.
  EXPECT_EQ(text("button"), "连接设备");
  std::remove(lang_choice_path().c_str());
}

}  // namespace
