#include "data_assistant/data_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "data_assistant/data_link.h"
#include "tw_test.h"

namespace {

namespace fs = std::filesystem;
using tw_test::read_file;

constexpr const char* kPath = "./setting.json";

void write_file(const char* path, const std::string& text) {
  fs_file_t* f = fs_open_file(os_fs(), path, "wb");
  ASSERT_NE(f, nullptr);
  fs_file_write(f, text.data(), static_cast<uint32_t>(text.size()));
  fs_file_close(f);
}

void expect_defaults(tk_object_t* conf) {
  ASSERT_NE(conf, nullptr);
  EXPECT_EQ(tk_object_get_prop_count(conf), DATA_SETTINGS_DEFAULT_COUNT);
  for (const data_setting_t& s : DATA_SETTINGS_DEFAULTS)
    EXPECT_EQ(tk_object_get_prop_string(conf, s.key), s.value) << s.key;
}

struct DataSettingsTest : ::testing::Test {
  void SetUp() override {
    std::error_code ec;
    for (const char* p : {kPath, "./setting.json.corrupt", "./setting.json.tmp"}) fs::remove_all(p, ec);
  }
};

TEST_F(DataSettingsTest, AMissingFileIsCreatedWithTheEightDefaults) {
  tk_object_t* conf = data_settings_load(kPath);
  expect_defaults(conf);
  tk_object_unref(conf);
  tk_object_t* again = conf_json_load(kPath, false);
  expect_defaults(again);
  EXPECT_EQ(tk_object_get_prop_string(again, "combo_box_ex_channel"), "uart1-can1");
  tk_object_unref(again);
}

TEST_F(DataSettingsTest, SavedKeysAreFoundAgainAndOthersKept) {
  tk_object_unref(data_settings_load(kPath));
  ASSERT_EQ(data_settings_save(kPath, "edit_timer", "250"), RET_OK);
  ASSERT_EQ(data_settings_save(kPath, "combo_box_type_2", "CANFD"), RET_OK);
  tk_object_t* conf = data_settings_load(kPath);
  EXPECT_EQ(tk_object_get_prop_string(conf, "edit_timer"), "250");
  EXPECT_EQ(tk_object_get_prop_string(conf, "combo_box_type_2"), "CANFD");
  EXPECT_EQ(tk_object_get_prop_string(conf, "edit_data"), "00 11 22 33 44 55 66 77");
  EXPECT_EQ(tk_object_get_prop_count(conf), DATA_SETTINGS_DEFAULT_COUNT + 1);
  tk_object_unref(conf);
}

TEST_F(DataSettingsTest, ASaveNeverCreatesNorReplacesAFileItCannotRead) {
  EXPECT_EQ(data_settings_save(kPath, "edit_timer", "250"), RET_FAIL);
  EXPECT_FALSE(fs_file_exist(os_fs(), kPath));
  write_file(kPath, "{\"edit_timer\": \"1");
  EXPECT_EQ(data_settings_save(kPath, "edit_timer", "250"), RET_FAIL);
  EXPECT_EQ(read_file(kPath), "{\"edit_timer\": \"1");
}

TEST_F(DataSettingsTest, AnUnreadableFileIsKeptAsideAndReplacedWithDefaults) {
  for (const char* bad : {"{\"edit_timer\": \"25", "not json at all", "", "[\"a\"]"}) {
    SetUp();
    write_file(kPath, bad);
    tk_object_t* conf = data_settings_load(kPath);
    expect_defaults(conf);
    tk_object_unref(conf);
    EXPECT_EQ(read_file("./setting.json.corrupt"), bad) << "what the user had is kept";
    tk_object_t* now = conf_json_load(kPath, false);
    expect_defaults(now);
    tk_object_unref(now);
  }
}

TEST_F(DataSettingsTest, APathThatIsNotAFileIsLeftAlone) {
  ASSERT_TRUE(fs::create_directory(kPath));
  tk_object_t* conf = data_settings_load(kPath);
  expect_defaults(conf);
  tk_object_unref(conf);
  EXPECT_TRUE(fs::is_directory(kPath));
  EXPECT_EQ(data_settings_save(kPath, "edit_timer", "250"), RET_FAIL);
  EXPECT_TRUE(fs::is_directory(kPath));
  EXPECT_FALSE(fs::exists("./setting.json.corrupt"));
}

// Members of the wrong kind in a file that is still an object: the file is
// the user's and stays as it is; the record list's capacity falls back to
// 5000 wherever "fifo_size" is no positive decimal text that fits.
TEST_F(DataSettingsTest, MembersOfTheWrongKindKeepTheFileAndFallBack) {
  const struct {
    const char* file;
    int32_t capacity;
  } cases[] = {
      {"{\"fifo_size\": \"3\"}", 3},
      {"{\"fifo_size\": 3}", 3},  // a number, not its text: read as the text it gives
      {"{\"fifo_size\": \"abc\"}", 5000},
      {"{\"fifo_size\": \"99999999999\"}", 5000},
      {"{\"fifo_size\": 99999999999}", 5000},
      {"{\"fifo_size\": \"-5\"}", 5000},
      {"{\"fifo_size\": -5}", 5000},
      {"{\"fifo_size\": \"\"}", 5000},
      {"{\"fifo_size\": 2.5}", 5000},
      {"{\"fifo_size\": true}", 5000},
      {"{\"fifo_size\": null}", 5000},
      {"{\"fifo_size\": {\"a\": \"7\"}}", 5000},
      {"{\"fifo_size\": [\"7\"]}", 5000},
      {"{}", 5000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    SetUp();
    write_file(kPath, c.file);
    tk_object_t* conf = data_settings_load(kPath);
    ASSERT_NE(conf, nullptr);
    EXPECT_EQ(data_link_capacity_of(tk_object_get_prop_str(conf, "fifo_size")), c.capacity);
    tk_object_unref(conf);
    EXPECT_EQ(read_file(kPath), c.file);
    EXPECT_FALSE(fs::exists("./setting.json.corrupt"));
  }
  // Not an object at all: kept aside, and the defaults give 5000.
  for (const char* bad : {"5", "null", "\"fifo_size\"", "[{\"fifo_size\": \"3\"}]", "{\"fifo_size\": \"3\"} {}"}) {
    SCOPED_TRACE(bad);
    SetUp();
    write_file(kPath, bad);
    tk_object_t* conf = data_settings_load(kPath);
    expect_defaults(conf);
    EXPECT_EQ(data_link_capacity_of(tk_object_get_prop_str(conf, "fifo_size")), 5000);
    tk_object_unref(conf);
    EXPECT_EQ(read_file("./setting.json.corrupt"), bad);
  }
}

// A save writes back every member it does not change, those the settings
// cannot hold included, rather than dropping them from the user's file.
TEST_F(DataSettingsTest, ASaveKeepsMembersTheSettingsDoNotHold) {
  write_file(kPath,
             "{\"fifo_size\": \"300\", \"extra\": {\"a\": [1, 2.5, null]}, \"none\": null, \"list\": [\"x\"],"
             " \"count\": 7, \"edit_timer\": \"1\"}");
  ASSERT_EQ(data_settings_save(kPath, "edit_timer", "250"), RET_OK);
  ASSERT_EQ(data_settings_save(kPath, "edit_data", "00 11"), RET_OK);
  const auto doc = nlohmann::ordered_json::parse(read_file(kPath));
  EXPECT_EQ(doc, nlohmann::ordered_json::parse("{\"fifo_size\": \"300\", \"extra\": {\"a\": [1, 2.5, null]}, "
                                               "\"none\": null, \"list\": [\"x\"], \"count\": 7, "
                                               "\"edit_timer\": \"250\", \"edit_data\": \"00 11\"}"));
  tk_object_t* conf = data_settings_load(kPath);
  EXPECT_EQ(tk_object_get_prop_string(conf, "edit_timer"), "250");
  EXPECT_EQ(tk_object_get_prop_string(conf, "fifo_size"), "300");
  tk_object_unref(conf);

  // A file only the settings' own rules read (an escaped lone surrogate) is
  // still saved into.
  write_file(kPath, "{\"name\": \"a\\ud800\", \"edit_timer\": \"1\"}");
  ASSERT_EQ(data_settings_save(kPath, "edit_timer", "250"), RET_OK);
  conf = data_settings_load(kPath);
  EXPECT_EQ(tk_object_get_prop_string(conf, "edit_timer"), "250");
  EXPECT_EQ(tk_object_get_prop_string(conf, "name"), "a\xEF\xBF\xBD");
  tk_object_unref(conf);
}

// Runs fn in a child process as an unprivileged user (root reads any file
// whatever its mode); the child's exit code, or -1 when it could not run.
int as_unprivileged(const std::function<int()>& fn) {
  if (geteuid() != 0) return fn();
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    _exit(fn());
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// A file that exists but cannot be read: the defaults are used and written,
// the file itself is kept aside with what it held, and a save leaves it alone.
TEST_F(DataSettingsTest, AFileThatCannotBeReadIsKeptAside) {
  const std::string mine = "{\"edit_timer\": \"750\"}";
  write_file(kPath, mine);
  ASSERT_EQ(::chmod(kPath, 0), 0);
  // The unprivileged user must be able to rename in the folder.
  const fs::perms folder = fs::status(".").permissions();
  fs::permissions(".", fs::perms::all);
  const int saved = as_unprivileged([] { return data_settings_save(kPath, "edit_timer", "250") == RET_FAIL ? 0 : 1; });
  const int loaded = as_unprivileged([] {
    tk_object_t* conf = data_settings_load(kPath);
    if (conf == nullptr) return 2;
    const bool defaults = tk_object_get_prop_string(conf, "fifo_size") == "5000" &&
                          tk_object_get_prop_count(conf) == DATA_SETTINGS_DEFAULT_COUNT;
    tk_object_unref(conf);
    return defaults ? 0 : 3;
  });
  fs::permissions(".", folder);
  ASSERT_NE(saved, 100) << "cannot become an unprivileged user";
  EXPECT_EQ(saved, 0) << "a save replaced a file it could not read";
  EXPECT_EQ(loaded, 0);
  std::error_code ec;
  fs::permissions("./setting.json.corrupt", fs::perms::owner_read, ec);
  EXPECT_EQ(read_file("./setting.json.corrupt"), mine) << "what the user had is kept";
  tk_object_t* now = conf_json_load(kPath, false);
  expect_defaults(now);
  if (now) tk_object_unref(now);
}

// Other things that are not a file stand in its place: each is left as it
// is, the defaults are used, and nothing waits on a FIFO.
TEST_F(DataSettingsTest, OtherPathsThatAreNotAFileAreLeftAlone) {
  const std::function<void()> make[] = {
      [] { ASSERT_EQ(::mkfifo(kPath, 0600), 0); },
      [] { fs::create_directory("./elsewhere"), fs::create_directory_symlink("./elsewhere", kPath); },
      [] { fs::create_symlink("./no-such-settings.json", kPath); },
  };
  for (const auto& m : make) {
    SetUp();
    m();
    const fs::file_type before = fs::symlink_status(kPath).type();
    tk_object_t* conf = data_settings_load(kPath);
    expect_defaults(conf);
    if (conf) tk_object_unref(conf);
    EXPECT_EQ(data_settings_save(kPath, "edit_timer", "250"), RET_FAIL);
    EXPECT_EQ(fs::symlink_status(kPath).type(), before);
    EXPECT_FALSE(fs::exists("./setting.json.corrupt"));
    EXPECT_FALSE(fs::exists("./no-such-settings.json"));
  }
  fs::remove_all("./elsewhere");
}

}  // namespace
