// Tab buttons and their page container, and finding widgets by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "toolkit/tk_gui.h"
#include "tw_gui_test.h"

namespace {

class TkPages : public ::testing::Test {
 protected:
  void SetUp() override {
    win_ = window_open("tk_values");
    ASSERT_NE(win_, nullptr);
  }
  widget_t* find(const char* name) { return widget_lookup(win_, name, true); }
  tw_test::fixture_ui_scope ui_;
  widget_t* win_ = nullptr;
};

TEST_F(TkPages, CheckedTabBuildsItsPageWhenTheWindowLoads) {
  EXPECT_EQ(widget_get_value_int(find("tab_a")), 1);
  EXPECT_NE(find("page_fixture_a"), nullptr);
  EXPECT_NE(find("edit_a"), nullptr);
  EXPECT_EQ(find("page_fixture_b"), nullptr);
  EXPECT_EQ(widget_get_parent(find("page_fixture_a")), find("fixture_pages"));
}

struct seen_t {
  bool new_page_found = false;
  bool old_page_found = true;
  bool inner_page_found = false;
  int calls = 0;
};

ret_t on_tab_b(void* ctx, event_t* e) {
  auto* seen = static_cast<seen_t*>(ctx);
  if (widget_get_value_int(e->target) == 0) return RET_OK;
  widget_t* win = widget_get_window(e->target);
  seen->calls++;
  seen->new_page_found = widget_lookup(win, "edit_b", true) != nullptr;
  seen->old_page_found = widget_lookup(win, "edit_a", true) != nullptr;
  // The new page's own checked tab has built its inner page as well.
  seen->inner_page_found = widget_lookup(win, "inner_label", true) != nullptr;
  return RET_OK;
}

// The handler of the selected tab finds the new page and not the old one,
// whether the program or the user selects it.
TEST_F(TkPages, SelectingATabSwapsThePageBeforeItsHandlersRun) {
  for (bool by_user : {false, true}) {
    SCOPED_TRACE(by_user ? "click" : "program");
    widget_set_value_int(find("tab_a"), 1);
    ASSERT_NE(find("edit_a"), nullptr);
    seen_t seen;
    const uint32_t id = widget_on(find("tab_b"), EVT_VALUE_CHANGED, on_tab_b, &seen);
    if (by_user)
      tw_test::click(find("tab_b"));
    else
      widget_set_value_int(find("tab_b"), 1);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_TRUE(seen.new_page_found);
    EXPECT_FALSE(seen.old_page_found);
    EXPECT_TRUE(seen.inner_page_found);
    EXPECT_EQ(widget_get_value_int(find("tab_a")), 0);
    widget_off(find("tab_b"), id);
  }
}

// Names repeat across the pages of one container; only the shown page's
// widget is found, at once and after the loop ran.
TEST_F(TkPages, DroppedPageLeavesTheTreeAtOnce) {
  widget_t* shared_a = find("shared_name");
  ASSERT_NE(shared_a, nullptr);
  EXPECT_EQ(widget_get_parent(shared_a), find("page_fixture_a"));
  widget_set_value_int(find("tab_b"), 1);
  widget_t* shared_b = find("shared_name");
  ASSERT_NE(shared_b, nullptr);
  EXPECT_EQ(widget_get_parent(shared_b), find("page_fixture_b"));
  EXPECT_EQ(find("page_fixture_a"), nullptr);
  tw_test::pump(10);
  EXPECT_EQ(find("edit_a"), nullptr);
  EXPECT_NE(find("edit_b"), nullptr);
  // And back: a fresh page A, built from its description again.
  widget_set_value_int(find("tab_a"), 1);
  EXPECT_NE(find("edit_a"), nullptr);
  EXPECT_EQ(find("inner_label"), nullptr);
}

// Text typed into the old page is committed, by widgets still whole, before
// the page goes; afterwards its handlers hear nothing more.
TEST_F(TkPages, LeavingAPageCommitsWhatWasTyped) {
  widget_t* edit = find("edit_a");
  struct blur_t {
    std::vector<std::string> seen;
  } blur;
  auto rec = [](void* ctx, event_t* e) {
    static_cast<blur_t*>(ctx)->seen.push_back(std::to_string(e->type) + ":" + widget_get_text_string(e->target));
    return RET_OK;
  };
  widget_on(edit, EVT_VALUE_CHANGED, rec, &blur);
  widget_on(edit, EVT_BLUR, rec, &blur);
  ASSERT_TRUE(tw_test::focus(edit));
  tw_test::type_text(edit, "12");
  widget_set_value_int(find("tab_b"), 1);
  EXPECT_EQ(blur.seen, (std::vector<std::string>{std::to_string(EVT_VALUE_CHANGED) + ":12",
                                                 std::to_string(EVT_BLUR) + ":12"}));
  tw_test::pump(20);  // the old page is freed here
  EXPECT_EQ(blur.seen.size(), 2u);
}

// A checked tab inside a part the layout hides (another family's view)
// leaves its page for later: selecting the tab builds it for the caller to
// bind, showing the part builds it otherwise, and neither rebuilds a page
// that is there.
TEST(TkPagesHidden, PageOfAHiddenPartWaitsUntilShownOrSelected) {
  tw_test::fixture_ui_scope ui;
  for (bool by_selection : {false, true}) {
    SCOPED_TRACE(by_selection ? "selected" : "shown");
    widget_t* win = window_open("tk_tab_hidden");
    ASSERT_NE(win, nullptr);
    auto find = [win](const char* name) { return widget_lookup(win, name, true); };
    EXPECT_EQ(find("edit_a"), nullptr);
    if (by_selection) {
      widget_set_value_int(find("tab_hidden"), 1);
      EXPECT_FALSE(widget_get_visible(find("hidden_view")));
    } else {
      widget_set_visible(find("hidden_view"), true);
    }
    widget_t* edit = find("edit_a");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(widget_get_parent(find("page_fixture_a")), find("hidden_pages"));
    widget_set_value_int(find("tab_hidden"), 1);
    widget_set_visible(find("hidden_view"), true);
    tw_test::pump(10);
    EXPECT_EQ(find("edit_a"), edit);
    window_close(win);
    tw_test::pump(10);
  }
}

TEST_F(TkPages, LookupChildAndForeach) {
  widget_t* wm = window_manager();
  EXPECT_EQ(widget_child(wm, "tk_values"), win_);
  EXPECT_EQ(widget_lookup(wm, "edit_a", true), find("edit_a"));
  EXPECT_EQ(widget_child(win_, "edit_a"), nullptr);  // not a direct child
  EXPECT_EQ(widget_lookup(win_, "edit_a", false), nullptr);
  EXPECT_EQ(widget_child(find("tabs_row"), "tab_b"), find("tab_b"));
  EXPECT_EQ(widget_get_parent(win_), wm);
  EXPECT_EQ(widget_get_window(find("edit_a")), win_);

  struct walk_t {
    std::vector<std::string> names;
  } walk;
  // Skipping the pages container hides the page; stopping ends the walk.
  widget_foreach(
      win_,
      [](void* ctx, const void* data) {
        auto* wk = static_cast<walk_t*>(ctx);
        widget_t* w = const_cast<widget_t*>(static_cast<const widget_t*>(data));
        const std::string name = widget_get_name(w);
        wk->names.push_back(name);
        if (name == "fixture_pages") return RET_SKIP;
        return RET_OK;
      },
      &walk);
  EXPECT_EQ(walk.names.front(), "tk_values");
  auto has = [&](const char* n) { return std::find(walk.names.begin(), walk.names.end(), n) != walk.names.end(); };
  EXPECT_TRUE(has("combo"));
  EXPECT_TRUE(has("tab_b"));
  EXPECT_TRUE(has("fixture_pages"));
  EXPECT_FALSE(has("edit_a"));
  // The inner parts of composite widgets are no program widgets.
  EXPECT_FALSE(has("qt_spinbox_lineedit"));

  int visited = 0;
  widget_foreach(
      win_,
      [](void* ctx, const void* data) {
        ++*static_cast<int*>(ctx);
        const char* n = widget_get_name(const_cast<widget_t*>(static_cast<const widget_t*>(data)));
        return std::string(n) == "combo" ? RET_STOP : RET_OK;
      },
      &visited);
  EXPECT_EQ(visited, 2);  // the window, then its first child "combo"
}

}  // namespace
