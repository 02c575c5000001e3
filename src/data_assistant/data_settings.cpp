#include "data_assistant/data_settings.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "toolkit/json_file.h"
#include "toolkit/program_paths.h"

const data_setting_t DATA_SETTINGS_DEFAULTS[DATA_SETTINGS_DEFAULT_COUNT] = {
    {"fifo_size", "5000"},
    {"combo_box_ex_channel", "uart1-can1"},
    {"combo_box_type_1", "标准帧"},
    {"combo_box_type_2", "CAN"},
    {"combo_box_ex_data_len", "8"},
    {"edit_can_id", "1"},
    {"edit_data", "00 11 22 33 44 55 66 77"},
    {"check_button_read_puase", "0"},
};

namespace {

tk_object_t* defaults_object() {
  tk_object_t* conf = conf_json_create();
  for (const data_setting_t& s : DATA_SETTINGS_DEFAULTS) tk_object_set_prop_str(conf, s.key, s.value);
  return conf;
}

}  // namespace

tk_object_t* data_settings_load(const char* path) {
  if (path == nullptr) return defaults_object();
  if (tk_object_t* conf = conf_json_load(path, false)) return conf;

  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(path, ec);
  if (!ec && fs::exists(st)) {
    if (!fs::is_regular_file(st)) {
      log_warn("%s is not a file; the data page uses its defaults\n", path);
      return defaults_object();
    }
    const std::string aside = std::string(path) + ".corrupt";
    fs::rename(path, aside, ec);
    if (ec) {
      log_warn("%s cannot be read nor moved aside; the data page uses its defaults\n", path);
      return defaults_object();
    }
    log_warn("%s could not be read; kept as %s, defaults written\n", path, aside.c_str());
  } else if (st.type() != fs::file_type::not_found) {
    return defaults_object();
  }

  tk_object_t* conf = defaults_object();
  if (conf_json_save_as(conf, path) != RET_OK) return conf;
  if (tk_object_t* again = conf_json_load(path, false)) {
    tk_object_unref(conf);
    return again;
  }
  return conf;
}

ret_t data_settings_save(const char* path, const char* key, const char* text) {
  if (path == nullptr || key == nullptr || text == nullptr) return RET_BAD_PARAMS;
  std::string data;
  if (file_read_regular(path, CONF_JSON_MAX_FILE_SIZE, &data) != FILE_READ_OK) return RET_FAIL;
  // What is a settings file is decided as the load decides it.
  tk_object_t* conf = conf_json_parse(data.data(), data.size());
  if (conf == nullptr) return RET_FAIL;
  ret_t ret = RET_OK;
  // Unchanged values are not written again (a restore sets every widget).
  if (tk_object_get_prop_string(conf, key, "\x01") != text) {
    // The document itself gets the key, so that members the settings do not
    // hold (objects, arrays, nulls another tool or a hand edit put there)
    // are written back as they were, not dropped.
    nlohmann::ordered_json doc;
    if (json_parse_bounded(data, CONF_JSON_MAX_DEPTH, &doc, nullptr) && doc.is_object()) {
      doc[key] = text;
      ret = file_write_atomic(path, doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n");
    } else {
      // A text only the load's own rules accept (an escaped lone surrogate): as it loaded.
      tk_object_set_prop_str(conf, key, text);
      ret = conf_json_save_as(conf, path);
    }
  }
  tk_object_unref(conf);
  return ret;
}

std::string data_settings_path() {
  place_dir_make(place_t::settings);
  return place_path(place_t::settings, "setting.json");
}
