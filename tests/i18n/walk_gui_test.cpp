// Every text the window shows, walked as a user meets it: the home page of
// each model with every tab and option list, the calculator, the serial
// assistant, the messages, connect and read against a simulated module of
// each family (the progress texts), the data page; and every layout built
// on its own. This program runs twice: in Chinese (the default) and, with
// TW_TEST_LANG=en, in English, where no shown text may hold a CJK
// character. Screenshots of each page and dialog in both languages go to
// build/screenshots/i18n_<lang>_*.png.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "toolkit/lang.h"
#include "toolkit/navigator.h"
#include "toolkit/tk_lang_gui.h"
#include "toolkit/tk_qt_gui.h"
#include "toolkit/ui_layouts_gui.h"
#include "cjk.h"
#include "device/launch.h"
#include "app/unwritten_gui.h"
#include "home_page_fixture.h"
#include "module_sim.h"
#include "tw_gui_test.h"
#include "tw_test.h"
#include "walk_texts.h"

namespace {

using namespace home_fixture;
using i18n_test::shown_texts;
using i18n_test::text_entry_t;

QWidget* qt(widget_t* w) { return reinterpret_cast<QWidget*>(w); }

bool english() { return lang_current() == ui_lang_t::en; }
std::string lang_tag() { return english() ? "en" : "zh"; }

// Everything seen so far, once per widget and text.
struct seen_t {
  std::map<std::string, text_entry_t> entries;
  std::set<std::string> shots;

  void scan() {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible())
        for (const text_entry_t& e : shown_texts(top)) {
          // Whether it fits as it was drawn last (a page is scanned while it is laid out, too).
          auto [it, fresh] = entries.emplace(e.key(), e);
          if (!fresh) it->second.clipped = e.clipped;
        }
  }
  // A screenshot of each window or dialog open, once per name.
  void shoot() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (!top->isVisible()) continue;
      QList<QWidget*> wins = top->findChildren<QWidget*>();
      wins.prepend(top);
      for (QWidget* w : wins) {
        if (!w->isVisible() || !tkq::is_tk_window(w)) continue;
        if (w->objectName() == "home_page") continue;  // shot per page by the walk
        const std::string name = w->objectName().toStdString();
        if (shots.insert(name).second) tw_test::save_screenshot(reinterpret_cast<widget_t*>(w), "i18n_" + lang_tag() + "_" + name);
      }
    }
  }
};

seen_t& seen() {
  static seen_t s;
  return s;
}

// While it lives, the windows are scanned every few milliseconds, so texts
// that show for a moment (a step of a connect) and modal dialogs are seen.
struct scanning {
  uint32_t id;
  scanning() {
    id = timer_add(
        [](void*) {
          seen().scan();
          seen().shoot();
          return RET_REPEAT;
        },
        nullptr, 5);
  }
  ~scanning() {
    timer_remove(id);
    seen().scan();
  }
};

// Picks option `index` of a combo box with the keyboard: focus, then Home
// and Down, as a user steps through a list.
void pick(widget_t* combo, int index) {
  QWidget* c = qt(combo);
  ASSERT_TRUE(tw_test::focus(combo)) << c->objectName().toStdString();
  QTest::keyClick(c, Qt::Key_Home);
  for (int i = 0; i < index; i++) QTest::keyClick(c, Qt::Key_Down);
  tw_test::pump(5);
  ASSERT_EQ(combo_box_get_selected_index(combo), index) << c->objectName().toStdString();
}

int model_index(const char* model) {
  widget_t* combo = must("combo_box_ex_dev");
  for (int32_t i = 0; i < combo_box_count_options(combo); i++)
    if (std::string(combo_box_get_option_text(combo, i)) == model) return i;
  return -1;
}

// Clicks each tab not yet visited under `root` and, on the page it shows,
// each tab inside (a page built by a click may bring tabs of its own).
void walk_tabs(QWidget* root, const std::string& shot_prefix, std::set<std::string>* done) {
  QList<QPointer<tkq::TabButton>> tabs;
  for (tkq::TabButton* t : root->findChildren<tkq::TabButton*>()) tabs.append(t);
  for (const QPointer<tkq::TabButton>& t : tabs) {
    if (!t || !t->isVisible() || t->isChecked()) continue;
    const std::string tab = t->objectName().toStdString();
    if (!done->insert(tab).second) continue;
    ASSERT_TRUE(tw_test::click(reinterpret_cast<widget_t*>(t.data()))) << tab;
    tw_test::pump(20);
    seen().scan();
    tw_test::save_screenshot(home(), shot_prefix + tab);
    if (tkq::Pages* pages = t ? t->find_container() : nullptr) walk_tabs(pages, shot_prefix, done);
  }
}

// Runs `open`, which brings up the modal dialog `dialog`; once it shows,
// its texts are taken and its button `close` clicked. False when it never showed.
bool visit_modal(const std::string& dialog, const std::string& close, const std::function<bool()>& open) {
  struct ctx_t {
    std::string dialog, close;
    bool seen = false;
  } ctx{dialog, close};
  const uint32_t closer = timer_add(
      [](void* p) {
        auto* c = static_cast<ctx_t*>(p);
        widget_t* win = widget_child(window_manager(), c->dialog.c_str());
        if (win == nullptr || !qt(win)->isVisible()) return RET_REPEAT;
        tw_test::pump(10);
        seen().scan();
        seen().shoot();
        c->seen = true;
        tw_test::click(win, c->close.c_str());
        return RET_REMOVE;
      },
      &ctx, 20);
  const bool opened = open();
  tw_test::wait_gui([&] { return ctx.seen && widget_child(window_manager(), dialog.c_str()) == nullptr; }, 5000);
  if (!ctx.seen) timer_remove(closer);
  return opened && ctx.seen;
}

// The message dialog with `text`, closed with its button.
bool show_message(const char* text) {
  return visit_modal("err_display", "ok", [&] {
    navigator_to_with_context("err_display", const_cast<char*>(text));
    return true;
  });
}

// What a walk found, one line per widget and text, for people to read,
// beside the screenshots.
std::string write_list(const std::string& name) {
  const char* env = std::getenv("TARNWICK_SCREENSHOT_DIR");
  const std::string dir = env != nullptr && *env != '\0' ? env : TARNWICK_SOURCE_DIR "/build/screenshots";
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/" + name;
  std::ofstream out(path);
  for (const auto& [key, e] : seen().entries) out << e.line() << "\n";
  return path;
}

// The language of this run: TW_TEST_LANG (zh when unset), chosen before
// the home page is built, as the program's start-up does.
class LangEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ui_lang_t lang = ui_lang_t::zh;
    const char* chosen = std::getenv("TW_TEST_LANG");
    if (chosen != nullptr && *chosen != '\0') {
      ASSERT_TRUE(lang_parse(chosen, &lang)) << chosen;
    }
    lang_set(lang);
    // The test program is not in bin/: the catalogue of the source tree.
    std::string error;
    if (lang == ui_lang_t::en && lang_catalogue_size() == 0) {
      ASSERT_TRUE(lang_catalogue_load(TARNWICK_SOURCE_DIR "/res/locale/en/LC_MESSAGES/tarnwick.mo", &error)) << error;
    }
    tkq::lang_gui_install(lang);
  }
};
::testing::Environment* const kLangEnvironment = ::testing::AddGlobalTestEnvironment(new LangEnvironment);

// Each walk, at its end: every text it saw is in the language chosen (in
// English no CJK character; in Chinese the very text the program reads,
// as it always was), and none is drawn clipped. The list of what it saw
// goes beside the screenshots.
class I18nWalk : public HomeTest {
 protected:
  void SetUp() override {
    seen().entries.clear();
    HomeTest::SetUp();
  }
  void TearDown() override {
    check_seen();
    HomeTest::TearDown();
  }

  void check_seen() {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string list = write_list("i18n_walk_" + lang_tag() + "_" + name + ".txt");
    EXPECT_GT(seen().entries.size(), 20u) << "the walk saw next to nothing";
    std::string wrong, clipped;
    int bad = 0, cut = 0;
    for (const auto& [key, e] : seen().entries) {
      if (english() ? !e.allowed_cjk() && !tw_test::cjk_line(e.text).empty() : e.text != e.source) {
        if (bad++ < 60) wrong += "  " + e.line() + (english() ? "" : " (source: " + e.source + ")") + "\n";
      }
      if (!e.clipped.empty() && cut++ < 60) clipped += "  " + e.line() + ": " + e.clipped + "\n";
    }
    EXPECT_EQ(bad, 0) << (english() ? "texts holding CJK under English:\n" : "texts other than their source:\n")
                      << wrong << "(the whole list: " << list << ")";
    EXPECT_EQ(cut, 0) << "texts that do not fit their widget (" << lang_tag() << "):\n" << clipped;
  }
};

TEST_F(I18nWalk, EveryPageOptionListAndMessageOfEachModel) {
  scanning scan;
  const std::string prefix = "i18n_" + lang_tag() + "_";
  tw_test::save_screenshot(home(), prefix + "home_page");
  widget_t* models = must("combo_box_ex_dev");
  for (int32_t i = 0; i < combo_box_count_options(models); i++) {
    const std::string model = combo_box_get_option_text(models, i);
    ASSERT_NO_FATAL_FAILURE(pick(models, i));
    tw_test::pump(20);
    seen().scan();
    std::set<std::string> done;
    ASSERT_NO_FATAL_FAILURE(walk_tabs(qt(home()), prefix + model + "_", &done));
  }

  // The calculator of each CAN FD channel, opened from its page's button.
  ASSERT_NO_FATAL_FAILURE(pick(models, model_index("QRN260F")));
  ASSERT_TRUE(tw_test::click(home(), "qrn260f_tab_button_canfd"));
  tw_test::pump(20);
  for (int channel = 1; channel <= 2; channel++) {
    ASSERT_TRUE(tw_test::click(home(), tk_format("tab_button_canfd%d", channel).c_str()));
    tw_test::pump(20);
    // Scrolled to the button, as a user scrolls down the page; the switch
    // of the custom timing on, if the button waits for it.
    const std::string button = tk_format("canfd%d_button_bp_calculate", channel);
    QWidget* b = qt(must(button.c_str()));
    for (QWidget* p = b->parentWidget(); p != nullptr; p = p->parentWidget())
      if (auto* area = qobject_cast<QScrollArea*>(p)) {
        area->ensureWidgetVisible(b);
        break;
      }
    tw_test::pump(5);
    if (!b->isEnabled()) tw_test::click(home(), tk_format("bps_do_button_qrn260f_canfd%d", channel).c_str());
    tw_test::pump(5);
    EXPECT_TRUE(visit_modal(tk_format("page_qrn260f_bps_canfd%d", channel), tk_format("canfd%d_back", channel),
                            [&] { return tw_test::click(home(), button.c_str()); }))
        << "calculator " << channel;
  }

  // The serial assistant (QRN260F only, its button shown only where a
  // module calls for it).
  widget_t* assistant = must("button_serial_assistant");
  widget_set_visible(assistant, true);
  widget_set_enable(assistant, true);
  tw_test::pump(5);
  EXPECT_TRUE(visit_modal("serial_send", "button_exit", [&] { return tw_test::click(assistant); }));
  widget_set_visible(assistant, false);

  // A message a click brings: the data button before a connect; then the
  // window's messages, each in its dialog.
  EXPECT_TRUE(visit_modal("err_display", "ok", [] { return tw_test::click(home(), "button_data"); }));
  for (const char* text : {ERR_TEXT_NO_PERMISSION, ERR_TEXT_CONNECT_FIRST, ERR_TEXT_EVAL_BOARD_BPS})
    EXPECT_TRUE(show_message(text)) << text;
  // A configuration file the window refuses says why.
  const std::string bad = tw_test::tree_root() + "/bad.json";
  std::ofstream(bad) << "{\"format_version\": 1, \"model\": \"QRN151E\", \"config\": {\"change_mode\": 99}}";
  {
    tw_test::file_dialog_answerer dialogs;
    dialogs.answer = bad;
    EXPECT_TRUE(visit_modal("err_display", "ok", [] { return tw_test::click(home(), "button_open_config"); }));
  }
  ASSERT_NO_FATAL_FAILURE(pick(models, model_index(MODEL_AT_START)));
}

TEST_F(I18nWalk, ConnectReadAndModeSwitchOfEachFamilyAndTheDataPage) {
  scanning scan;
  module_sim::Simulator s120("QRN120E"), s151("QRN151E"), s260("QRN260F");
  for (module_sim::Simulator* s : {&s120, &s151, &s260}) ASSERT_TRUE(s->start("ttySIM-" + s->model())) << s->error();
  ASSERT_TRUE(rescan());
  widget_t* models = must("combo_box_ex_dev");
  for (const char* model : {"QRN151E", "QRN120E", "QRN260F"}) {
    ASSERT_NO_FATAL_FAILURE(pick(models, model_index(model)));
    const family_t family = model_family(model);
    choose("combo_box_ex_serial", std::string("ttySIM-") + model);
    ASSERT_TRUE(tw_test::click(home(), "button"));
    ASSERT_TRUE(finished("连接成功", family_state(family).threads[FAMILY_OP_CONNECT]))
        << model << ": " << progress_text("label3");
    tw_test::save_screenshot(widget_child(window_manager(), "progress"), "i18n_" + lang_tag() + "_progress_" + model);
    tw_test::click(widget_child(window_manager(), "progress"), "ok");
    ASSERT_TRUE(tw_test::click(home(), "button_read"));
    ASSERT_TRUE(finished("读配置完成")) << model << ": " << progress_text("label3");
    tw_test::click(widget_child(window_manager(), "progress"), "ok");
    seen().scan();
    if (family == FAMILY_QRN151E) {
      // A change not written, then a read: the marker and the question.
      widget_t* direction = must("combo_box_ex1");
      ASSERT_NO_FATAL_FAILURE(pick(direction, combo_box_get_selected_index(direction) == 0 ? 1 : 0));
      seen().scan();
      EXPECT_TRUE(visit_modal("unwritten_prompt", "button_cancel", [] { return tw_test::click(home(), "button_read"); }));
    }
    if (family == FAMILY_QRN260F) break;  // on to its data page, connected
    ASSERT_NO_FATAL_FAILURE(disconnect());
    seen().scan();
  }

  // The data page: its button reads, the progress window's OK opens it; a
  // frame sent and looped back; its per-identifier view; back.
  ASSERT_TRUE(tw_test::click(home(), "button_data"));
  ASSERT_TRUE(finished("读配置完成")) << progress_text("label3");
  ASSERT_TRUE(tw_test::click(widget_child(window_manager(), "progress"), "ok"));
  widget_t* page = nullptr;
  ASSERT_TRUE(tw_test::wait_gui([&] { return (page = widget_child(window_manager(), "data_page")) != nullptr; }, 10000));
  ASSERT_TRUE(tw_test::wait_gui([&] { return s260.transfer_mode(); }, 3000));
  ASSERT_TRUE(tw_test::click(page, "button_write"));
  widget_t* table = widget_lookup(page, "table_client", true);
  ASSERT_TRUE(tw_test::wait_gui([&] { return table_client_get_rows(table) >= 2; }, 3000));
  tw_test::pump(50);
  seen().scan();
  tw_test::save_screenshot(page, "i18n_" + lang_tag() + "_data_page");
  ASSERT_TRUE(tw_test::click(page, "check_button_per_id"));
  tw_test::pump(20);
  seen().scan();
  ASSERT_TRUE(tw_test::click(page, "check_button_per_id"));
  // A filter the page refuses says so.
  if (widget_t* filter = widget_lookup(page, "edit_filter", true)) {
    tw_test::focus(filter);
    tw_test::type_text(filter, "zz");
    tw_test::pump(20);
    seen().scan();
  }
  ASSERT_TRUE(tw_test::click(page, "button_back"));
  ASSERT_TRUE(tw_test::wait_gui([] { return widget_child(window_manager(), "data_page") == nullptr; }, 10000));
  tw_test::pump(20);
}

// Every layout of the program, built on its own as a window: its texts
// all, whether or not the walk above reached them.
TEST_F(I18nWalk, EveryLayoutBuiltOnItsOwn) {
  const tkq::layout_set_t& set = tkq::program_layouts();
  for (size_t i = 0; i < set.count; i++) {
    QWidget* w = set.items[i].build(nullptr);
    ASSERT_NE(w, nullptr) << set.items[i].name;
    w->resize(1280, 750);
    for (const text_entry_t& e : shown_texts(w, /*visible_only=*/false)) seen().entries.emplace(e.key(), e);
    delete w;
  }
}

}  // namespace
