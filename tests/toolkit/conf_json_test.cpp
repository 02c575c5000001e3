#include "toolkit/tk_core.h"
#include "tw_test.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>

namespace {

using tw_test::read_file;

void write_file(const char* path, const std::string& text) {
  fs_file_t* f = fs_open_file(os_fs(), path, "wb");
  ASSERT_NE(f, nullptr);
  fs_file_write(f, text.data(), static_cast<uint32_t>(text.size()));
  fs_file_close(f);
}

// The temporary files that saves of name left in the working folder.
int temporaries_of(const std::string& name) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator("."))
    n += e.path().filename().string().rfind(name + ".tmp", 0) == 0;
  return n;
}

struct ConfJsonTest : ::testing::Test {
  void SetUp() override {
    for (const char* f : {"./setting.json", "./fresh.json", "./kept.json", "./bad.json"}) fs_remove_file(os_fs(), f);
    for (const auto& e : std::filesystem::directory_iterator("."))
      if (e.path().filename().string().find(".json.tmp") != std::string::npos) fs_remove_file(os_fs(), e.path().c_str());
  }
};

TEST_F(ConfJsonTest, RoundTripKeepsKindsOrderAndTexts) {
  tk_object_t* c = conf_json_create();
  tk_object_set_prop_str(c, "zeta", "串口 \"quoted\" \\ back\nline\ttab \x01");
  tk_object_set_prop_uint32(c, "baud", 4000000000u);
  tk_object_set_prop_int(c, "neg", -12);
  tk_object_set_prop_uint8(c, "u8", 200);
  tk_object_set_prop_bool(c, "on", true);
  tk_object_set_prop_bool(c, "off", false);
  tk_object_set_prop_pointer(c, "ptr", c);  // not storable: left out
  tk_object_set_prop_str(c, "alpha", "");
  ASSERT_EQ(conf_json_save_as(c, "./setting.json"), RET_OK);
  tk_object_unref(c);

  // Keys in the order they were first set, so saves are stable.
  EXPECT_EQ(read_file("./setting.json"),
            "{\n"
            "  \"zeta\": \"串口 \\\"quoted\\\" \\\\ back\\nline\\ttab \\u0001\",\n"
            "  \"baud\": 4000000000,\n"
            "  \"neg\": -12,\n"
            "  \"u8\": 200,\n"
            "  \"on\": true,\n"
            "  \"off\": false,\n"
            "  \"alpha\": \"\"\n"
            "}\n");
  EXPECT_EQ(temporaries_of("setting.json"), 0);

  tk_object_t* l = conf_json_load("./setting.json", false);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(tk_object_get_prop_count(l), 7u);
  EXPECT_STREQ(tk_object_get_prop_str(l, "zeta"), "串口 \"quoted\" \\ back\nline\ttab \x01");
  EXPECT_EQ(tk_object_get_prop_uint32(l, "baud", 0), 4000000000u);
  EXPECT_EQ(tk_object_get_prop_int(l, "neg", 0), -12);
  EXPECT_EQ(tk_object_get_prop_uint8(l, "u8", 0), 200);
  EXPECT_TRUE(tk_object_get_prop_bool(l, "on", false));
  EXPECT_FALSE(tk_object_get_prop_bool(l, "off", true));
  EXPECT_STREQ(tk_object_get_prop_str(l, "alpha"), "");
  EXPECT_FALSE(tk_object_has_prop(l, "ptr"));
  // Saving what was loaded gives the same bytes.
  std::string first = read_file("./setting.json");
  ASSERT_EQ(conf_json_save_as(l, "./setting.json"), RET_OK);
  EXPECT_EQ(read_file("./setting.json"), first);
  tk_object_unref(l);
}

TEST_F(ConfJsonTest, MissingFile) {
  EXPECT_EQ(conf_json_load("./fresh.json", false), nullptr);
  tk_object_t* c = conf_json_load("./fresh.json", true);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(tk_object_get_prop_count(c), 0u);
  EXPECT_FALSE(fs_file_exist(os_fs(), "./fresh.json"));  // created in memory only
  ASSERT_EQ(conf_json_save_as(c, "./fresh.json"), RET_OK);
  EXPECT_EQ(read_file("./fresh.json"), "{}\n");
  tk_object_unref(c);
  EXPECT_EQ(conf_json_load(nullptr, true), nullptr);
  EXPECT_EQ(conf_json_save_as(nullptr, "./x.json"), RET_BAD_PARAMS);
  EXPECT_EQ(conf_json_load(".", true), nullptr);  // a folder is not a settings file
}

TEST_F(ConfJsonTest, InterruptedSaveLeavesTheOldFileIntact) {
  tk_object_t* c = conf_json_create();
  tk_object_set_prop_uint32(c, "n", 1);
  ASSERT_EQ(conf_json_save_as(c, "./kept.json"), RET_OK);
  const std::string old = read_file("./kept.json");

  tk_object_set_prop_uint32(c, "n", 2);
  tk_object_set_prop_str(c, "more", std::string(10000, 'm').c_str());
  // The write cut short by the file-size limit: the save says so.
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 5000;
  void (*old_handler)(int) = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const ret_t cut = conf_json_save_as(c, "./kept.json");
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_NE(cut, RET_OK);
  EXPECT_EQ(read_file("./kept.json"), old);
  EXPECT_EQ(temporaries_of("kept.json"), 0);
  // A save that died before its rename left its temporary file, half
  // written: the load reads the file, not that.
  write_file("./kept.json.tmp-Dead0Sav", read_file("./kept.json").substr(0, 5));
  tk_object_t* l = conf_json_load("./kept.json", false);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(tk_object_get_prop_uint32(l, "n", 0), 1u);
  tk_object_unref(l);

  // The next save replaces the file; the dead save's file is not its own.
  ASSERT_EQ(conf_json_save_as(c, "./kept.json"), RET_OK);
  EXPECT_EQ(temporaries_of("kept.json"), 1);
  l = conf_json_load("./kept.json", false);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(tk_object_get_prop_uint32(l, "n", 0), 2u);
  EXPECT_EQ(tk_object_get_prop_string(l, "more").size(), 10000u);
  tk_object_unref(l);
  tk_object_unref(c);
}

TEST_F(ConfJsonTest, SaveIntoMissingFolderFails) {
  tk_object_t* c = conf_json_create();
  EXPECT_EQ(conf_json_save_as(c, "./no/such/setting.json"), RET_FAIL);
  tk_object_unref(c);
}

// Only regular files of bounded size are read; neither a FIFO without a writer
// nor an oversized file holds the caller up.
TEST_F(ConfJsonTest, OnlyBoundedRegularFilesAreLoaded) {
  ASSERT_EQ(::mkfifo("./fifo.json", 0600), 0);
  auto fifo = std::async(std::launch::async, [] { return conf_json_load("./fifo.json", true); });
  bool ended = fifo.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  if (!ended) {
    // Free the blocked open so the test can report instead of hanging.
    int w = ::open("./fifo.json", O_WRONLY | O_NONBLOCK);
    if (w >= 0) ::close(w);
  }
  EXPECT_TRUE(ended) << "loading a FIFO blocked";
  EXPECT_EQ(fifo.get(), nullptr);
  ::unlink("./fifo.json");

  // One byte over the bound, sparse: refused by its size without being read.
  write_file("./big.json", "{}");
  ASSERT_EQ(::truncate("./big.json", (16 << 20) + 1), 0);
  EXPECT_EQ(conf_json_load("./big.json", true), nullptr);
  ASSERT_EQ(::truncate("./big.json", 2), 0);
  tk_object_t* c = conf_json_load("./big.json", false);
  EXPECT_NE(c, nullptr);
  if (c) tk_object_unref(c);
}

// A folder where the file should be: neither loaded nor created, and a
// save fails without removing it or leaving its temporary file behind.
TEST_F(ConfJsonTest, AFolderInPlaceOfTheFileIsLeftAlone) {
  ASSERT_EQ(::mkdir("./setting.json", 0755), 0);
  ASSERT_EQ(::mkdir("./setting.json/inside", 0755), 0);
  EXPECT_EQ(conf_json_load("./setting.json", true), nullptr);
  EXPECT_EQ(conf_json_load("./setting.json", false), nullptr);
  tk_object_t* c = conf_json_create();
  tk_object_set_prop_str(c, "fifo_size", "5000");
  EXPECT_EQ(conf_json_save_as(c, "./setting.json"), RET_FAIL);
  tk_object_unref(c);
  struct stat st;
  EXPECT_EQ(::stat("./setting.json/inside", &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(temporaries_of("setting.json"), 0);
  ::rmdir("./setting.json/inside");
  ::rmdir("./setting.json");
}

TEST_F(ConfJsonTest, MalformedTextsAreRefused) {
  const char* cases[] = {
      "",
      "   ",
      "[]",
      "\"text\"",
      "{",
      "{\"a\":1",
      "{\"a\":1,}",
      "{\"a\" 1}",
      "{a:1}",
      "{\"a\":01}",
      "{\"a\":1.}",
      "{\"a\":-}",
      "{\"a\":1e}",
      "{\"a\":tru}",
      "{\"a\":\"unterminated}",
      "{\"a\":\"bad \\x escape\"}",
      "{\"a\":\"\\u12\"}",
      "{\"a\":\"\\u0000\"}",
      "{\"a\":\"raw\nline\"}",
      "{\"a\":1} trailing",
      "{\"a\":1}{}",
      "{\"a\":[1,2}",
      "{\"a\":{\"b\":}}",
      "{\"a\":'x'}",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    tk_object_t* c = conf_json_parse(text, std::strlen(text));
    EXPECT_EQ(c, nullptr);
    if (c) tk_object_unref(c);
  }
  // Deep nesting is refused instead of exhausting the stack.
  std::string deep = "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  EXPECT_EQ(conf_json_parse(deep.data(), deep.size()), nullptr);
  // A text that stops in the middle, at every length.
  const std::string good = "{\"a\": \"b\\u4e2d\", \"n\": -5, \"t\": true}";
  for (size_t n = 0; n < good.size(); ++n) EXPECT_EQ(conf_json_parse(good.data(), n), nullptr) << n;
  tk_object_t* whole = conf_json_parse(good.data(), good.size());
  EXPECT_NE(whole, nullptr);
  tk_object_unref(whole);

  write_file("./bad.json", "{\"a\":");
  EXPECT_EQ(conf_json_load("./bad.json", true), nullptr);
}

TEST_F(ConfJsonTest, AcceptedEdgeCases) {
  const std::string text =
      "\xEF\xBB\xBF {\n"
      "  \"esc\": \"\\u4e2d\\u6587 \\ud83d\\ude00 \\/ \\ud800x\",\n"
      "  \"big\": 99999999999,\n"
      "  \"frac\": 2.5e3,\n"
      "  \"nested\": {\"x\": [1, {\"y\": null}]},\n"
      "  \"nothing\": null,\n"
      "  \"dup\": 1,\n"
      "  \"dup\": 2,\n"
      "  \"\": 7\n"
      "}\n";
  tk_object_t* c = conf_json_parse(text.data(), text.size());
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(tk_object_get_prop_str(c, "esc"), "中文 \xF0\x9F\x98\x80 / \xEF\xBF\xBDx");
  EXPECT_STREQ(tk_object_get_prop_str(c, "big"), "99999999999");  // beyond u32: kept as its text
  EXPECT_STREQ(tk_object_get_prop_str(c, "frac"), "2.5e3");
  EXPECT_FALSE(tk_object_has_prop(c, "nested"));
  EXPECT_FALSE(tk_object_has_prop(c, "nothing"));
  EXPECT_EQ(tk_object_get_prop_int(c, "dup", 0), 2);
  EXPECT_EQ(tk_object_get_prop_int(c, "", 0), 7);
  EXPECT_EQ(tk_object_get_prop_count(c), 5u);
  tk_object_unref(c);
}

}  // namespace
