/*
 * Keeps the interface language in a one-key JSON file and settles which language a start uses.
 * lang_at_start reads the file through lang_choice_load only when no option is given, and falls
 * back to the environment.
 */
#include "app/lang_choice.h"

#include <nlohmann/json.hpp>

#include "toolkit/json_file.h"
#include "toolkit/program_paths.h"

std::string lang_choice_path() { return place_path(place_t::settings, "language.json"); }

bool lang_choice_load(const char* path, ui_lang_t* out) {
  std::string text;
  // The 4096-byte and depth-4 limits leave ample room for a single key while bounding what a
  // damaged file can cost.
  if (file_read_regular(path, 4096, &text) != FILE_READ_OK) return false;
  nlohmann::ordered_json doc;
  std::string error;
  if (!json_parse_bounded(text, 4, &doc, &error) || !doc.is_object()) return false;
  const auto it = doc.find("language");
  if (it == doc.end() || !it->is_string()) return false;
  return lang_parse(it->get<std::string>().c_str(), out);
}

ret_t lang_choice_save(const char* path, ui_lang_t lang, std::string* error) {
  place_dir_make(place_t::settings);
  nlohmann::ordered_json doc;
  doc["language"] = lang_name(lang);
  return file_write_atomic(path, doc.dump(2) + "\n", error);
}

bool lang_at_start(const char* option, const char* stored_path, ui_lang_t* out, std::string* error) {
  // A bad option ends here with an error and never falls through to the stored choice.
  if (option != nullptr) {
    if (lang_parse(option, out)) return true;
    *error = std::string("--lang takes zh or en, not \"") + option + "\"";
    return false;
  }
  if (stored_path != nullptr && lang_choice_load(stored_path, out)) return true;
  *out = lang_from_environment();
  return true;
}
