#include "data_assistant/data_settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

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

}  // namespace
