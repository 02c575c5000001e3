// The window's language at start-up: --lang taken out of the command line
// wherever it stands, the stored choice, the locale.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/cmdline.h"
#include "app/lang_choice.h"
#include "tw_test.h"

namespace {

// One command line and what must be left of it. The program name is not part of `in`; the test
// adds it as entry 0, so an empty `in` stands for a bare program start.
struct take_case_t {
  std::vector<std::string> in;
  bool found;
  std::string value;
  std::vector<std::string> rest;  // after entry 0
};

TEST(CmdlineTakeLang, TakesTheOptionWhereverItStandsAndKeepsTheEntriesInOrder) {
  const take_case_t cases[] = {
      {{}, false, "", {}},
      {{"800", "600", "1"}, false, "", {"800", "600", "1"}},
      {{"--lang", "en"}, true, "en", {}},
      {{"--lang=zh", "800"}, true, "zh", {"800"}},
      {{"800", "--lang", "en", "600"}, true, "en", {"800", "600"}},
      {{"800", "600", "--lang"}, true, "", {"800", "600"}},
      {{"--lang", "zh", "--lang=en"}, true, "en", {}},
      {{"--language", "en"}, false, "", {"--language", "en"}},
  };
  for (const take_case_t& c : cases) {
    std::vector<std::string> storage = {"tarnwick"};
    storage.insert(storage.end(), c.in.begin(), c.in.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of storage, so storage must not grow or be reassigned
    // while argv is in use.
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(storage.size());
    // A trailing --lang with nothing after it counts as found with an empty value; this start text
    // shows that the empty value was really written.
    std::string value = "untouched";
    const bool found = cmdline_take_lang(&argc, argv.data(), &value);
    const std::string line = c.in.empty() ? "(none)" : cmdline_join(static_cast<int>(storage.size()), argv.data());
    EXPECT_EQ(found, c.found) << line;
    if (c.found) {
      EXPECT_EQ(value, c.value) << line;
    }
    std::vector<std::string> rest;
    for (int i = 1; i < argc; i++) rest.emplace_back(argv[i]);
    EXPECT_EQ(rest, c.rest) << line;
    EXPECT_EQ(argv[argc], nullptr);
    // The positional entries then read as without the option.
    std::string joined = cmdline_join(argc, argv.data());
    const char* entries[CMDLINE_MAX_ENTRIES];
    // The count includes the program name: 800 --lang en 600 goes in as five entries, leaves argc
    // at 3 and splits into 3 again.
    EXPECT_EQ(cmdline_split(joined.data(), entries), 1 + static_cast<int>(c.rest.size()));
  }
}

class LangChoice : public ::testing::Test {
 protected:
  void SetUp() override {
    tw_test::setup_tree();
    path_ = tw_test::tree_root() + "/language.json";
    std::remove(path_.c_str());
    // getenv may return null, which a std::string cannot take, so an unset LC_ALL is kept as empty
    // text. The copy is needed because a later setenv may invalidate the pointer.
    saved_ = std::getenv("LC_ALL") ? std::getenv("LC_ALL") : "";
  }
  void TearDown() override { setenv("LC_ALL", saved_.c_str(), 1); }
  std::string path_, saved_;
};

TEST_F(LangChoice, SavedChoiceReadsBackAndAFileOfAnythingElseIsNoChoice) {
  for (ui_lang_t lang : {ui_lang_t::en, ui_lang_t::zh}) {
    std::string error;
    ASSERT_EQ(lang_choice_save(path_.c_str(), lang, &error), RET_OK) << error;
    EXPECT_EQ(tw_test::read_file(path_.c_str()), std::string("{\n  \"language\": \"") + lang_name(lang) + "\"\n}\n");
    // Starts as the other language, so a load that returns true without writing anything fails the
    // comparison.
    ui_lang_t read = lang == ui_lang_t::en ? ui_lang_t::zh : ui_lang_t::en;
    ASSERT_TRUE(lang_choice_load(path_.c_str(), &read));
    EXPECT_EQ(read, lang);
  }
  // Each text fails in its own way: empty, cut short, an array, an unknown language, a number as
  // the language, the wrong key, and text after a valid object.
  for (const char* text : {"", "{", "[\"en\"]", "{\"language\": \"fr\"}", "{\"language\": 1}", "{\"lang\": \"en\"}",
                           "{\"language\": \"en\"} x"}) {
    std::ofstream(path_, std::ios::trunc) << text;
    ui_lang_t read = ui_lang_t::zh;
    EXPECT_FALSE(lang_choice_load(path_.c_str(), &read)) << text;
    EXPECT_EQ(read, ui_lang_t::zh) << text;
  }
  ui_lang_t read = ui_lang_t::en;
  EXPECT_FALSE(lang_choice_load((tw_test::tree_root() + "/none.json").c_str(), &read));
}

TEST_F(LangChoice, TheOptionWinsThenTheStoredChoiceThenTheLocale) {
  std::string error;
  // Starts as zh, so the en expected from the locale must have been written by the call.
  ui_lang_t lang = ui_lang_t::zh;
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  ASSERT_TRUE(lang_at_start(nullptr, path_.c_str(), &lang, &error));
  EXPECT_EQ(lang, ui_lang_t::en) << "no file: the locale";
  ASSERT_EQ(lang_choice_save(path_.c_str(), ui_lang_t::zh, &error), RET_OK);
  ASSERT_TRUE(lang_at_start(nullptr, path_.c_str(), &lang, &error));
  EXPECT_EQ(lang, ui_lang_t::zh) << "the stored choice over the locale";
  ASSERT_TRUE(lang_at_start("en", path_.c_str(), &lang, &error));
  EXPECT_EQ(lang, ui_lang_t::en) << "--lang over the stored choice";
  setenv("LC_ALL", "C.UTF-8", 1);
  // The stored file says zh as well, so it must go, or the next check would pass without the
  // locale being asked.
  std::remove(path_.c_str());
  ASSERT_TRUE(lang_at_start(nullptr, path_.c_str(), &lang, &error));
  EXPECT_EQ(lang, ui_lang_t::zh);
  lang = ui_lang_t::en;
  EXPECT_FALSE(lang_at_start("fr", path_.c_str(), &lang, &error));
  EXPECT_EQ(error, "--lang takes zh or en, not \"fr\"");
  EXPECT_EQ(lang, ui_lang_t::en) << "left as it was";
  // Null means that no option was given, while empty text is an option without a value and is
  // refused.
  EXPECT_FALSE(lang_at_start("", path_.c_str(), &lang, &error)) << "an empty --lang";
}

}  // namespace
