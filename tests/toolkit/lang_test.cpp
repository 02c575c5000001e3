/*
 * Checks how the UI language is chosen and how message catalogues are loaded and looked up. One
 * table of locale cases runs twice, first as plain arguments and then through the real
 * environment. The catalogue tests load either the built English catalogue or small .mo files that
 * make_mo assembles in memory and write_file puts in the test tree. Loaded catalogue and current
 * language are state shared by the whole process, so a test loads first, switches to en to look
 * texts up, and the fixture returns to zh.
 */
#include "toolkit/lang.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "cjk.h"
#include "tw_test.h"

namespace {

// Joined by literal concatenation, so TARNWICK_SOURCE_DIR must be a string literal. The catalogue
// is read from the source tree and must exist there before the tests run.
const char* const kBuiltMo = TARNWICK_SOURCE_DIR "/res/locale/en/LC_MESSAGES/tarnwick.mo";

// The three inputs stand in order of precedence: {"", "en_US.UTF-8", "zh_CN.UTF-8"} skips the
// empty LC_ALL and gives en from LC_MESSAGES. With nothing set the answer is zh, while a named
// language other than Chinese gives en.
struct locale_case_t {
  const char* lc_all;
  const char* lc_messages;
  const char* lang;
  ui_lang_t expected;
};

// nullptr: unset.
const locale_case_t kLocaleCases[] = {
    {nullptr, nullptr, nullptr, ui_lang_t::zh},
    {"", "", "", ui_lang_t::zh},
    {nullptr, nullptr, "zh_CN.UTF-8", ui_lang_t::zh},
    {nullptr, nullptr, "zh_TW", ui_lang_t::zh},
    {nullptr, nullptr, "zh", ui_lang_t::zh},
    {nullptr, nullptr, "en_US.UTF-8", ui_lang_t::en},
    {nullptr, nullptr, "de_DE.UTF-8", ui_lang_t::en},
    {nullptr, nullptr, "fr", ui_lang_t::en},
    {nullptr, nullptr, "C", ui_lang_t::zh},
    {nullptr, nullptr, "POSIX", ui_lang_t::zh},
    {nullptr, nullptr, "C.UTF-8", ui_lang_t::zh},
    {nullptr, nullptr, "C.utf8", ui_lang_t::zh},
    // The first set and non-empty one decides, also for C over a named language.
    {"en_US.UTF-8", nullptr, "zh_CN.UTF-8", ui_lang_t::en},
    {"zh_CN.UTF-8", "en_GB.UTF-8", "en_US.UTF-8", ui_lang_t::zh},
    {"C", nullptr, "en_US.UTF-8", ui_lang_t::zh},
    {"", "en_US.UTF-8", "zh_CN.UTF-8", ui_lang_t::en},
    {nullptr, "zh_HK.UTF-8", "en_US.UTF-8", ui_lang_t::zh},
    {"", "", "de_DE@euro", ui_lang_t::en},
    {nullptr, "POSIX", "de_DE.UTF-8", ui_lang_t::zh},
};

// Keeps an unset variable apart from an empty one in failure messages; building a std::string from
// nullptr would be undefined.
std::string shown(const char* v) { return v == nullptr ? "(unset)" : "\"" + std::string(v) + "\""; }

TEST(Lang, LocaleDecides) {
  for (const locale_case_t& c : kLocaleCases) {
    SCOPED_TRACE("LC_ALL " + shown(c.lc_all) + " LC_MESSAGES " + shown(c.lc_messages) + " LANG " + shown(c.lang));
    EXPECT_EQ(lang_from_locale(c.lc_all, c.lc_messages, c.lang), c.expected);
  }
}

// The same cases through the environment, which is put back afterwards.
TEST(Lang, EnvironmentDecides) {
  const char* const names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  std::vector<std::pair<bool, std::string>> saved;
  // The flag records whether the variable existed, since an unset one and an empty one must be put
  // back differently. The value is copied because later setenv calls may invalidate what getenv
  // returned.
  for (const char* n : names) saved.emplace_back(std::getenv(n) != nullptr, std::getenv(n) ? std::getenv(n) : "");
  for (const locale_case_t& c : kLocaleCases) {
    // Same order as names, as the loop pairs the two arrays by index.
    const char* values[] = {c.lc_all, c.lc_messages, c.lang};
    for (int i = 0; i < 3; i++) {
      if (values[i] == nullptr)
        unsetenv(names[i]);
      else
        setenv(names[i], values[i], 1);
    }
    SCOPED_TRACE("LC_ALL " + shown(c.lc_all) + " LC_MESSAGES " + shown(c.lc_messages) + " LANG " + shown(c.lang));
    EXPECT_EQ(lang_from_environment(), c.expected);
  }
  for (int i = 0; i < 3; i++) {
    if (saved[i].first)
      setenv(names[i], saved[i].second.c_str(), 1);
    else
      unsetenv(names[i]);
  }
}

TEST(Lang, ParsesOnlyTheTwoNames) {
  // Starts as en so that the first parse has to write zh to pass.
  ui_lang_t out = ui_lang_t::en;
  EXPECT_TRUE(lang_parse("zh", &out));
  EXPECT_EQ(out, ui_lang_t::zh);
  EXPECT_TRUE(lang_parse("en", &out));
  EXPECT_EQ(out, ui_lang_t::en);
  for (const char* bad : {"", "EN", "Zh", "de", "en_US", "zh_CN.UTF-8", "en ", "english"}) {
    SCOPED_TRACE(bad);
    // Set again for each name, so that a refused name which still wrote en, such as "EN", would
    // show.
    out = ui_lang_t::zh;
    EXPECT_FALSE(lang_parse(bad, &out));
    EXPECT_EQ(out, ui_lang_t::zh);  // untouched
  }
  EXPECT_FALSE(lang_parse(nullptr, &out));
  EXPECT_STREQ(lang_name(ui_lang_t::zh), "zh");
  EXPECT_STREQ(lang_name(ui_lang_t::en), "en");
}

// A .mo file made here byte by byte, either byte order: a fixture whose
// every field a case can break.
std::vector<char> make_mo(const std::vector<std::pair<std::string, std::string>>& entries, bool big_endian) {
  // The entry with the empty source is the catalogue's header. It comes first and counts in n, so
  // one real entry gives n = 2.
  std::vector<std::pair<std::string, std::string>> all = {{"", "Content-Type: text/plain; charset=UTF-8\n"}};
  all.insert(all.end(), entries.begin(), entries.end());
  const uint32_t n = static_cast<uint32_t>(all.size());
  // Seven header words take 28 bytes, and each table holds 8 bytes per entry, a length and an
  // offset. With n = 2 the source table is at 28, the translation table at 44 and the strings at
  // 60.
  const uint32_t sources = 28, translations = sources + 8 * n, strings = translations + 8 * n;
  std::vector<uint32_t> words = {0x950412de, 0, n, sources, translations, 0, strings};
  std::string blob;
  std::vector<uint32_t> source_table, translation_table;
  // All sources go into the blob before any translation, so the file ends with the last
  // translation's NUL. Lengths leave the NUL out and offsets count from the start of the file:
  // with the single entry 是/Yes, "Yes" has length 3 and offset 60 + 1 + 4 + 41 = 106.
  for (int side = 0; side < 2; side++)
    for (const auto& e : all) {
      const std::string& s = side == 0 ? e.first : e.second;
      (side == 0 ? source_table : translation_table).push_back(static_cast<uint32_t>(s.size()));
      (side == 0 ? source_table : translation_table).push_back(strings + static_cast<uint32_t>(blob.size()));
      blob += s;
      blob += '\0';
    }
  words.insert(words.end(), source_table.begin(), source_table.end());
  words.insert(words.end(), translation_table.begin(), translation_table.end());
  std::vector<char> out;
  // Bytes are taken by shifting, so the result does not depend on the host: 28 becomes 1c 00 00 00
  // in little-endian and 00 00 00 1c in big-endian.
  for (uint32_t w : words)
    for (int i = 0; i < 4; i++) out.push_back(static_cast<char>(w >> (big_endian ? 24 - 8 * i : 8 * i)));
  out.insert(out.end(), blob.begin(), blob.end());
  return out;
}

std::string write_file(const std::string& name, const std::vector<char>& bytes) {
  const std::string path = tw_test::tree_root() + "/" + name;
  // The temporary stream closes at the end of the statement, so the bytes are written out before
  // the path is handed to a loader. Opening truncates, so a name can be used again without bytes
  // left from a longer file.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

class LangCatalogue : public ::testing::Test {
 protected:
  // Only the language is put back; a catalogue that a test loaded is not unloaded here.
  void TearDown() override { lang_set(ui_lang_t::zh); }
};

TEST_F(LangCatalogue, TheBuiltCatalogueTranslatesWhatItHolds) {
  std::string error;
  ASSERT_TRUE(lang_catalogue_load(kBuiltMo, &error)) << kBuiltMo << ": " << error;
  ASSERT_GT(lang_catalogue_size(), 0u);
  const char* zh = "   连接失败";
  // Under zh the source text itself, the same pointer.
  lang_set(ui_lang_t::zh);
  EXPECT_EQ(lang_current(), ui_lang_t::zh);
  // EXPECT_EQ on two const char* compares addresses, so this demands the very same pointer, not
  // just equal text. The checks on unknown below work the same way.
  EXPECT_EQ(lang_text(zh), zh);
  EXPECT_EQ(lang_source_text(zh), zh);
  lang_set(ui_lang_t::en);
  EXPECT_EQ(lang_current(), ui_lang_t::en);
  EXPECT_STREQ(TR("   连接失败"), "   Connection failed");
  EXPECT_EQ(lang_text(std::string(zh)), "   Connection failed");
  EXPECT_STREQ(lang_source_text("   Connection failed"), zh);
  const char* unknown = "没有这个文本";
  EXPECT_EQ(lang_text(unknown), unknown);
  EXPECT_EQ(lang_source_text(unknown), unknown);
  EXPECT_EQ(lang_text(nullptr), nullptr);
  // 3 spaces, 12 bytes of Chinese, a NUL and an x make 17 bytes. The part before the NUL is a
  // known source text, so a lookup that stopped there would wrongly translate it.
  EXPECT_EQ(lang_text(std::string("   连接失败\0x", 17)), std::string("   连接失败\0x", 17));

  // Every entry: a translation found by its source text, with no CJK in it.
  struct seen_t {
    size_t count = 0;
    std::vector<std::string> faults;
  } seen;
  // The callback captures nothing and reaches seen through ctx. It relies on en being selected
  // above, since under zh lang_text would return the source. Faults are collected so that one run
  // names every bad entry.
  lang_catalogue_each(
      [](const char* zh_text, const char* en_text, void* ctx) {
        auto* s = static_cast<seen_t*>(ctx);
        s->count++;
        if (std::strcmp(lang_text(zh_text), en_text) != 0) s->faults.push_back(std::string("not found: ") + zh_text);
        if (!tw_test::cjk_line(en_text).empty())
          s->faults.push_back(std::string("CJK in the English text of ") + zh_text + ": " + en_text);
      },
      &seen);
  EXPECT_EQ(seen.count, lang_catalogue_size());
  EXPECT_TRUE(seen.faults.empty()) << ::testing::PrintToString(seen.faults);
}

TEST_F(LangCatalogue, EitherByteOrderLoads) {
  // make_mo keeps the order it is given, and the .mo format wants sources sorted by their bytes,
  // as these are.
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"串口打开失败", "The port could not be opened"}, {"否", "No"}, {"是", "Yes"}, {"未翻译", ""}};
  for (bool big : {false, true}) {
    SCOPED_TRACE(big ? "big-endian" : "little-endian");
    std::string error;
    ASSERT_TRUE(lang_catalogue_load(write_file("fixture.mo", make_mo(entries, big)).c_str(), &error)) << error;
    EXPECT_EQ(lang_catalogue_size(), 3u);  // the header and the empty translation count for nothing
    lang_set(ui_lang_t::en);
    EXPECT_STREQ(lang_text("串口打开失败"), "The port could not be opened");
    EXPECT_STREQ(lang_text("是"), "Yes");
    const char* untranslated = "未翻译";
    EXPECT_EQ(lang_text(untranslated), untranslated);
    EXPECT_STREQ(lang_source_text("No"), "否");
    lang_set(ui_lang_t::zh);
  }
}

// A broken file is refused with a reason; the catalogue loaded before stays.
TEST_F(LangCatalogue, ABrokenFileLeavesTheLoadedOne) {
  const std::vector<char> good = make_mo({{"是", "Yes"}}, false);
  std::string error;
  ASSERT_TRUE(lang_catalogue_load(write_file("good.mo", good).c_str(), &error)) << error;

  // Overwrites one 32-bit word in a copy of good. The word goes in as the host stores it, which
  // matches the little-endian file on a little-endian host.
  auto with_word = [&good](size_t at, uint32_t w) {
    std::vector<char> b = good;
    std::memcpy(b.data() + at, &w, 4);
    return b;
  };
  // Where the strings start in good, by the same sum as in make_mo: two entries of 16 table bytes
  // each after the header, so 60.
  const size_t strings = 28 + 16 * 2;
  struct broken_t {
    const char* name;
    std::vector<char> bytes;
  };
  std::vector<char> no_nul = good;
  no_nul.back() = 'x';  // the last translation's NUL
  // Each case breaks one thing in the 110-byte good file. A count of 1000 would need 16000 bytes
  // of tables; the word at 16 is the translation table's offset, the one at 40 the offset of 是,
  // and the one at 44 the length of the header entry's translation.
  const broken_t cases[] = {
      {"empty", {}},
      {"header cut short", std::vector<char>(good.begin(), good.begin() + 20)},
      {"no magic", with_word(0, 0x12345678)},
      {"revision 2", with_word(4, 0x00020000)},
      {"count beyond the tables", with_word(8, 1000)},
      {"table beyond the end", with_word(16, 0x7fffff00)},
      {"string offset beyond the end", with_word(28 + 8 + 4, static_cast<uint32_t>(good.size() + 10))},
      {"string length beyond the end", with_word(strings - 8 - 8, 0x7fffffff)},
      {"string without its NUL", no_nul},
  };
  for (const broken_t& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied so that a reason left by the case before cannot satisfy the check below.
    error.clear();
    EXPECT_FALSE(lang_catalogue_load(write_file("broken.mo", c.bytes).c_str(), &error));
    EXPECT_FALSE(error.empty());
    lang_set(ui_lang_t::en);
    EXPECT_STREQ(lang_text("是"), "Yes");
    lang_set(ui_lang_t::zh);
  }
  EXPECT_FALSE(lang_catalogue_load((tw_test::tree_root() + "/none.mo").c_str(), &error));
  EXPECT_EQ(error, "cannot be read");
}

}  // namespace
