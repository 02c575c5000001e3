// What the window saves is the same file in both languages: a user makes
// the same choices on every page of each family, in Chinese and in
// English, and saves; the two files are equal byte for byte, and a file
// saved in one language opened in the other gives the same widget values.
// Each language runs in a program of its own (this program again, with
// TW_TEST_LANG), as a user's run does.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QPointer>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/lang.h"
#include "toolkit/tk_qt_gui.h"
#include "home_page_fixture.h"
#include "tw_gui_test.h"
#include "tw_process.h"
#include "tw_test.h"

namespace {

using namespace home_fixture;

const char* const kModels[] = {"QRN151E", "QRN120E", "QRN260F"};

QWidget* qt(widget_t* w) { return reinterpret_cast<QWidget*>(w); }

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? v : "";
}

// Runs what the idle queue holds, and what that queues in turn: a page's
// initialiser, the steps a choice sets off. A loaded machine may need far
// longer than a short pump for them, and a choice made before them is lost.
void settle() {
  EXPECT_TRUE(tw_test::wait_gui([] { return tk_idle_stats().pending == 0; }, 10000)) << "the idle queue never emptied";
}

// Steps a combo box to option `index` with the keyboard.
void pick(QComboBox* c, int index) {
  tw_test::focus(reinterpret_cast<widget_t*>(c));
  QTest::keyClick(c, Qt::Key_Home);
  for (int i = 0; i < index; i++) QTest::keyClick(c, Qt::Key_Down);
  tw_test::pump(5);
  settle();
}

// The family's configuration tabs, each page as it is built.
std::vector<std::string> family_tabs(family_t family) {
  std::vector<std::string> tabs;
  for (const char* t : family_desc(family)->page_names.tab_buttons)
    if (t != nullptr) tabs.push_back(t);
  return tabs;
}

// The family's own view (its pages), not the model and port lists.
QWidget* family_view(family_t family) { return qt(must(family_desc(family)->view_widgets[0])); }

// The enabled option lists and switches of the page shown, in tree order.
template <class T>
std::vector<T*> shown_in_work_area(family_t family) {
  std::vector<T*> out;
  for (T* w : family_view(family)->findChildren<T*>())
    if (w->isVisible() && w->isEnabled() && !w->objectName().isEmpty()) out.push_back(w);
  return out;
}

// Shows each page of the family (each tab, and each inner tab a page
// holds) by clicking it, and runs `visit` on it.
void each_page(family_t family, const std::function<void(const std::string&)>& visit) {
  for (const std::string& tab : family_tabs(family)) {
    auto* button = dynamic_cast<tkq::TabButton*>(qt(must(tab.c_str())));
    ASSERT_NE(button, nullptr) << tab;
    ASSERT_TRUE(tw_test::click(reinterpret_cast<widget_t*>(button))) << tab;
    // The page's initialiser runs from the idle queue.
    tw_test::pump(60);
    settle();
    visit(tab);
    QList<QPointer<tkq::TabButton>> inner;
    if (tkq::Pages* page = button->find_container())
      for (tkq::TabButton* t : page->findChildren<tkq::TabButton*>())
        if (t->isVisible() && !t->isChecked()) inner.append(t);
    for (const QPointer<tkq::TabButton>& t : inner) {
      if (!t) continue;
      const std::string name = t->objectName().toStdString();
      ASSERT_TRUE(tw_test::click(reinterpret_cast<widget_t*>(t.data()))) << name;
      tw_test::pump(60);
      settle();
      visit(tab + "/" + name);
    }
  }
}

// On every page of the family: the second option of each list, each check
// box and switch turned over once, by keys and mouse.
void make_choices(family_t family) {
  each_page(family, [&](const std::string&) {
    for (QComboBox* c : shown_in_work_area<QComboBox>(family))
      if (c->count() > 1) pick(c, 1);
    for (QAbstractButton* b : shown_in_work_area<QAbstractButton>(family))
      if (b->isCheckable() && !dynamic_cast<tkq::TabButton*>(b)) {
        tw_test::click(reinterpret_cast<widget_t*>(b));
        tw_test::pump(5);
        settle();
      }
  });
}

// What every value widget of every page reads, one line each.
std::string widget_values(family_t family) {
  std::string out;
  each_page(family, [&](const std::string& page) {
    for (QWidget* w : family_view(family)->findChildren<QWidget*>()) {
      if (!w->isVisible() || w->objectName().isEmpty() || w->objectName().startsWith("qt_")) continue;
      auto* tw = reinterpret_cast<widget_t*>(w);
      const std::string type = widget_get_type(tw);
      if (type != "combo_box" && type != "spin_box" && type != "edit" && type != "check_button" && type != "switch")
        continue;
      out += page + " " + w->objectName().toStdString() + " = " + widget_get_text_string(tw) + " (" +
             std::to_string(widget_get_value_int(tw)) + ")\n";
    }
  });
  return out;
}

void write_text(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// One language's run, played by the test below in a program of its own
// and there only (registered when TW_I18N_DIR is set): TW_I18N_DIR the
// folder shared by the runs, TW_I18N_PHASE "save" (make the choices, save
// <lang>_<model>.json, write what the widgets read) or "open" (open
// <other>_<model>.json, write what the widgets read).
class I18nFilesRun : public HomeTest {
 public:
  void TestBody() override;
};

const bool kRunRegistered = !env("TW_I18N_DIR").empty() &&
                            ::testing::RegisterTest("I18nFilesRun", "OneLanguage", nullptr, nullptr, __FILE__, __LINE__,
                                                    []() -> HomeTest* { return new I18nFilesRun; }) != nullptr;

void I18nFilesRun::TestBody() {
  const std::string dir = env("TW_I18N_DIR"), phase = env("TW_I18N_PHASE");
  const std::string lang = lang_name(lang_current());
  const std::string other = lang == "en" ? "zh" : "en";
  tw_test::file_dialog_answerer dialogs;
  widget_t* models = must("combo_box_ex_dev");
  for (const char* model : kModels) {
    const family_t family = model_family(model);
    if (phase == "save") {
      for (int32_t i = 0; i < combo_box_count_options(models); i++)
        if (std::string(combo_box_get_option_text(models, i)) == model) pick(static_cast<QComboBox*>(qt(models)), i);
      ASSERT_EQ(text("combo_box_ex_dev"), model);
      ASSERT_NO_FATAL_FAILURE(make_choices(family));
      dialogs.answer = dir + "/" + lang + "_" + model + ".json";
      ASSERT_TRUE(tw_test::click(home(), "button_save_config"));
      ASSERT_TRUE(tw_test::wait_gui([&] { return dialogs.asked > 0; }, 5000));
      dialogs.asked = 0;
      write_text(dir + "/" + lang + "_" + model + "_saved.txt", widget_values(family));
    } else {
      dialogs.answer = dir + "/" + other + "_" + model + ".json";
      ASSERT_TRUE(tw_test::click(home(), "button_open_config"));
      ASSERT_TRUE(tw_test::wait_gui([&] { return dialogs.asked > 0; }, 5000));
      dialogs.asked = 0;
      tw_test::pump(20);
      settle();
      ASSERT_EQ(text("combo_box_ex_dev"), model) << "the file's model is chosen";
      write_text(dir + "/" + lang + "_" + model + "_opened.txt", widget_values(family));
    }
  }
}

// Runs the case above in this program with a language and a phase.
void run_language(const std::string& dir, const char* lang, const char* phase) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  tw_test::child_t run(self, {"--gtest_filter=I18nFilesRun.OneLanguage"},
                       dir + "/" + lang + "_" + phase + ".out", dir + "/" + lang + "_" + phase + ".err",
                       {std::string("TW_TEST_LANG=") + lang, "TW_I18N_DIR=" + dir, std::string("TW_I18N_PHASE=") + phase,
                        "QT_QPA_PLATFORM=offscreen"});
  ASSERT_TRUE(run.wait(120000)) << lang << " " << phase << " did not end";
  ASSERT_EQ(run.code(), 0) << lang << " " << phase << ":\n" << run.out() << run.err();
}

TEST(I18nFilesBothLanguages, TheSameChoicesSaveTheSameFileAndEachOpensInTheOther) {
  const std::string dir = tw_test::tree_root() + "/i18n-files";
  std::filesystem::create_directories(dir);
  for (const char* lang : {"zh", "en"}) ASSERT_NO_FATAL_FAILURE(run_language(dir, lang, "save"));
  for (const char* model : kModels) {
    const std::string zh = tw_test::read_file((dir + "/zh_" + model + ".json").c_str());
    const std::string en = tw_test::read_file((dir + "/en_" + model + ".json").c_str());
    ASSERT_FALSE(zh.empty()) << model;
    EXPECT_EQ(en, zh) << model << ": the file saved in English differs";
    EXPECT_EQ(tw_test::read_file((dir + "/en_" + model + "_saved.txt").c_str()),
              tw_test::read_file((dir + "/zh_" + model + "_saved.txt").c_str()))
        << model << ": the widgets read otherwise in English";
  }
  for (const char* lang : {"zh", "en"}) ASSERT_NO_FATAL_FAILURE(run_language(dir, lang, "open"));
  for (const char* model : kModels) {
    const std::string saved = tw_test::read_file((dir + "/zh_" + model + "_saved.txt").c_str());
    ASSERT_FALSE(saved.empty()) << model;
    EXPECT_EQ(tw_test::read_file((dir + "/zh_" + model + "_opened.txt").c_str()), saved)
        << model << ": the English file opened in Chinese";
    EXPECT_EQ(tw_test::read_file((dir + "/en_" + model + "_opened.txt").c_str()), saved)
        << model << ": the Chinese file opened in English";
  }
}

}  // namespace
