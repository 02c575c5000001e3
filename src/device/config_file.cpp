/*
 * Reads, checks, writes, applies and compares JSON configuration files, driven by per-family
 * tables of keys and rules. Text is parsed within a depth bound, scanned for repeated keys and
 * then checked into a fresh document, which reaches the caller only when everything passed.
 * Rendering, applying and comparing walk the same default table and share value_json to turn
 * properties into typed values. The checking helpers return a problem text, where an empty string
 * means success.
 */
#include "device/config_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

#include "device/family.h"
#include "toolkit/json_file.h"
#include "toolkit/lang.h"

namespace {

using json = nlohmann::ordered_json;

// A rendered document nests two objects deep, the top one and its sections, so this leaves room to
// spare.
constexpr int kMaxDepth = 8;

// Every text of a file in a message passes here: shown, never obeyed.
std::string quoted(const std::string& s) { return "\"" + config_text_shown(s) + "\""; }

// Keys given twice: a parser keeps the last, the reader of the file may see
// the first. Run on a document already parsed within the depth bound.
struct duplicate_keys_t : nlohmann::json_sax<json> {
  struct object_t {
    std::string name;  // the key it stands under ("" at the top, in arrays)
    std::vector<std::string> keys;
  };
  // A stack of the open objects and arrays, innermost last. Keys are compared within the innermost
  // one only, so two sections may use the same key.
  std::vector<object_t> objects;
  std::string pending;  // the key whose value comes next
  std::string problem;

  bool value() {
    // A finished value uses up its key; otherwise the name would stick to a later container.
    pending.clear();
    return true;
  }
  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override {
    // The new object takes the pending key as its name, so this must come before the clear.
    objects.push_back({pending, {}});
    pending.clear();
    return true;
  }
  bool key(string_t& text) override {
    object_t& o = objects.back();
    const std::string& k = text;
    const std::string& within = o.name;
    if (std::find(o.keys.begin(), o.keys.end(), k) != o.keys.end()) {
      problem = (within.empty() ? "" : quoted(within) + ": ") + "key " + quoted(k) + " is given twice";
      return false;
    }
    o.keys.push_back(k);
    pending = k;
    return true;
  }
  bool end_object() override {
    objects.pop_back();
    return value();
  }
  bool start_array(std::size_t) override {
    // An array gets an unnamed entry so that end_array can share the pop in end_object.
    objects.push_back({"", {}});
    pending.clear();
    return true;
  }
  bool end_array() override { return end_object(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
};

std::string duplicate_key(const std::string& text) {
  duplicate_keys_t check;
  // The result is not needed: the text has parsed before, and problem alone tells whether a key
  // was repeated.
  json::sax_parse(text, &check, nlohmann::detail::input_format_t::json, false);
  return check.problem;
}

std::string kind_name(prop_kind_t kind) {
  switch (kind) {
    case PROP_U8:
    case PROP_U32: return "a whole number";
    case PROP_BOOL: return "true or false";
    case PROP_TEXT: return "a text";
  }
  return "a value";
}

std::string found_name(const json& v) {
  // Must come before is_number, which is true for fractions as well.
  if (v.is_number_float()) return "a number with a fraction";
  if (v.is_number()) return "a number";
  if (v.is_string()) return "a text";
  if (v.is_boolean()) return "a boolean";
  const std::string type = v.type_name();  // "null", "object", "array"
  return (type[0] == 'o' || type[0] == 'a' ? "an " : "a ") + type;
}

// "1|2|3" -> {"1", "2", "3"}
std::vector<std::string> split_list(const char* list) {
  std::vector<std::string> items;
  // A null list gives no items, while an empty text gives one empty item.
  if (list == nullptr) return items;
  const char* p = list;
  for (;;) {
    const char* bar = std::strchr(p, '|');
    items.emplace_back(p, bar ? static_cast<size_t>(bar - p) : std::strlen(p));
    if (!bar) break;
    p = bar + 1;
  }
  return items;
}

std::string list_text(const std::vector<std::string>& items, bool quote) {
  std::string out;
  for (size_t i = 0; i < items.size(); i++) {
    // The last separator differs: 1, 2 and 3 become "1, 2 or 3".
    if (i > 0) out += i + 1 == items.size() ? " or " : ", ";
    out += quote ? quoted(items[i]) : items[i];
  }
  return out;
}

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters pass unchanged.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// What a listed key may hold, for "is not ...".
std::string options_text(const std::vector<std::string>& allowed, bool quote) {
  if (allowed.size() == 1) return list_text(allowed, quote) + ", the only value the module holds";
  return "one of " + list_text(allowed, quote);
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Pairs of hexadecimal digits separated by single blanks.
bool hex_pairs(const std::string& s, size_t pairs) {
  // Each pair takes three characters except the last, which has no blank after it: four pairs need
  // 11, with blanks at indexes 2, 5 and 8. pairs must be at least 1.
  if (s.size() != pairs * 3 - 1) return false;
  for (size_t i = 0; i < s.size(); i++) {
    bool blank_place = i % 3 == 2;
    if (blank_place ? s[i] != ' ' : !is_hex(s[i])) return false;
  }
  return true;
}

// The value of `key` checked against its type and rule and stored into
// props; "" or what is wrong with it.
std::string take_value(const prop_default_t& key, const config_rule_t& rule, const json& v, tk_object_t* props) {
  const std::string name = quoted(key.key) + ": ";
  const std::string wrong_type = name + "expected " + kind_name(key.kind) + ", found " + found_name(v);
  switch (key.kind) {
    case PROP_U8:
    case PROP_U32: {
      // A number written as 5.0 is parsed as floating point and refused here, even though its
      // fraction is zero.
      if (!v.is_number_integer()) return wrong_type;
      const uint32_t type_max = key.kind == PROP_U8 ? 0xFF : 0xFFFFFFFF;
      const bool negative = !v.is_number_unsigned() && v.get<int64_t>() < 0;
      const std::string shown = v.dump();
      // The comparison is made in 64 bits before n is narrowed; 4294967296 would otherwise turn
      // into 0 and pass. The message gives the rule's range if there is one, else that of the
      // type: 300 for a byte key without a range rule reports 0 to 255.
      if (negative || v.get<uint64_t>() > type_max)
        return name + shown + " is out of range (" + std::to_string(rule.check == CHECK_RANGE ? rule.min : 0) +
               " to " + std::to_string(rule.check == CHECK_RANGE ? rule.max : type_max) + ")";
      const uint32_t n = v.get<uint32_t>();
      if (rule.check == CHECK_RANGE && (n < rule.min || n > rule.max))
        return name + shown + " is out of range (" + std::to_string(rule.min) + " to " + std::to_string(rule.max) + ")";
      if (rule.check == CHECK_LIST) {
        std::vector<std::string> allowed = split_list(rule.list);
        bool ok = false;
        // List entries are texts, so the number is compared in plain decimal form: 7 matches "7"
        // but would not match "07".
        for (const std::string& a : allowed) ok = ok || a == std::to_string(n);
        if (!ok) return name + shown + " is not " + options_text(allowed, false);
      }
      if (key.kind == PROP_U8) {
        // The type limit above has already held n to 255, so the cast loses nothing.
        tk_object_set_prop_uint8(props, key.key, static_cast<uint8_t>(n));
      } else {
        tk_object_set_prop_uint32(props, key.key, n);
      }
      return "";
    }
    case PROP_BOOL:
      if (!v.is_boolean()) return wrong_type;
      tk_object_set_prop_bool(props, key.key, v.get<bool>());
      return "";
    case PROP_TEXT: {
      if (!v.is_string()) return wrong_type;
      const std::string s = v.get<std::string>();
      if (rule.check == CHECK_LIST) {
        std::vector<std::string> allowed = split_list(rule.list);
        bool ok = false;
        // Texts must match a list entry exactly, including case.
        for (const std::string& a : allowed) ok = ok || a == s;
        if (!ok) return name + quoted(s) + " is not " + options_text(allowed, true);
      }
      if (rule.check == CHECK_BYTE_TEXT && !hex_pairs(s, 1))
        return name + quoted(s) + " is not two hexadecimal digits (like \"4A\")";
      if (rule.check == CHECK_WORD_TEXT && !hex_pairs(s, 4))
        return name + quoted(s) + " is not four pairs of hexadecimal digits (like \"00 1A FF 00\")";
      tk_object_set_prop_str(props, key.key, s.c_str());
      return "";
    }
  }
  // Reached only when the kind is none of the listed ones.
  return wrong_type;
}

// Checks one section ("config" or "module") of a family's keys into props.
std::string take_section(const config_family_t* fam, const json& section, const char* section_name, bool module,
                         tk_object_t* props) {
  if (!section.is_object()) return quoted(section_name) + ": expected an object, found " + found_name(section);
  // The first pass walks the keys of the file, so an unknown or misplaced key is reported before
  // any value is stored. A key that belongs to the other section gets a hint naming that section.
  for (auto it = section.begin(); it != section.end(); ++it) {
    const config_rule_t* rule = config_rule(fam, it.key().c_str());
    if (rule == nullptr || rule->from_module != module)
      return quoted(section_name) + ": unknown key " + quoted(it.key()) +
             (rule != nullptr ? std::string(" (it belongs under ") + quoted(module ? "config" : "module") + ")" : "");
  }
  // The second pass walks the default table instead, which is how missing keys are noticed. Values
  // go into props one by one, so after a problem props may be partly filled and the caller has to
  // drop it.
  for (size_t i = 0; i < fam->default_count; i++) {
    const prop_default_t& key = fam->defaults[i];
    const config_rule_t* rule = config_rule(fam, key.key);
    if (rule == nullptr || rule->from_module != module) continue;
    auto it = section.find(key.key);
    if (it == section.end()) {
      // The module's values are information only: a file may leave them out.
      if (module) continue;
      return quoted(section_name) + ": missing key " + quoted(key.key);
    }
    std::string problem = take_value(key, *rule, *it, props);
    if (!problem.empty()) return problem;
  }
  return "";
}

std::string check_doc(const json& doc, config_doc_t* out) {
  if (!doc.is_object()) return "expected a JSON object, found " + found_name(doc);
  static const char* const TOP_KEYS[] = {"format_version", "model", "config", "module"};
  // Runs before the lookups of required keys, so a misspelt "model" is reported as an unknown key
  // rather than as a missing one.
  for (auto it = doc.begin(); it != doc.end(); ++it) {
    bool known = false;
    for (const char* k : TOP_KEYS) known = known || it.key() == k;
    if (!known) return "unknown key " + quoted(it.key());
  }
  auto version = doc.find("format_version");
  if (version == doc.end()) return "missing key \"format_version\"";
  if (!version->is_number_integer()) return "\"format_version\": expected a whole number, found " + found_name(*version);
  // Comparing the printed numbers avoids a conversion, so a negative or very large version is
  // refused without being narrowed first.
  if (version->dump() != std::to_string(CONFIG_FORMAT_VERSION))
    return "\"format_version\": " + version->dump() + " is not a format this program reads (" +
           std::to_string(CONFIG_FORMAT_VERSION) + ")";
  auto model = doc.find("model");
  if (model == doc.end()) return "missing key \"model\"";
  if (!model->is_string()) return "\"model\": expected a text, found " + found_name(*model);
  const std::string model_name = model->get<std::string>();
  family_t family = model_family(model_name.c_str());
  const config_family_t* fam = config_family(family);
  // Also taken when the model's family is known but has no configuration table.
  if (fam == nullptr) {
    std::vector<std::string> names;
    for (const model_entry_t& m : MODEL_TABLE) names.emplace_back(m.name);
    return "\"model\": unknown model " + quoted(model_name) + " (known: " + list_text(names, false) + ")";
  }
  auto config = doc.find("config");
  if (config == doc.end()) return "missing key \"config\"";

  // The values are collected in new objects, so a failure further down leaves *out untouched.
  tk_object_ptr props(object_default_create());
  tk_object_ptr module(object_default_create());
  if (!props || !module) return "out of memory";
  std::string problem = take_section(fam, *config, "config", false, props.get());
  if (!problem.empty()) return problem;
  auto mod = doc.find("module");
  // The section is optional; without it the module object stays empty, and a comparison shows its
  // keys as absent.
  if (mod != doc.end()) {
    problem = take_section(fam, *mod, "module", true, module.get());
    if (!problem.empty()) return problem;
  }
  // Runs last because it weighs keys against each other: by now the config keys are present and
  // each is valid alone. It sees the config values, not those of the module.
  if (fam->cross_check != nullptr) {
    problem = fam->cross_check(props.get());
    if (!problem.empty()) return problem;
  }
  out->model = model_name;
  out->family = family;
  out->config = std::move(props);
  out->module = std::move(module);
  return "";
}

// The key's kind decides the JSON type, and a property that is not set yields the table's default.
// Callers that must tell an absent property from a default have to test for it first.
json value_json(tk_object_t* props, const prop_default_t& key) {
  switch (key.kind) {
    case PROP_U8: return tk_object_get_prop_uint8(props, key.key, static_cast<uint8_t>(key.value));
    case PROP_U32: return tk_object_get_prop_uint32(props, key.key, key.value);
    // Defaults of boolean keys are stored as numbers, where anything but 0 means true.
    case PROP_BOOL: return tk_object_get_prop_bool(props, key.key, key.value != 0);
    case PROP_TEXT: return tk_object_get_prop_string(props, key.key, key.text != nullptr ? key.text : "");
  }
  return nullptr;
}

}  // namespace

// Copies well-formed UTF-8 and replaces control characters and stray bytes with visible escapes,
// so a newline comes out as the four characters \x0a. Backslashes in the text are left as they
// are, so the result is for display and cannot be turned back.
std::string config_text_shown(const std::string& text) {
  std::string out;
  char escaped[8];
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    // The length of a well-formed UTF-8 sequence starting here; 0 if none.
    size_t len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    // Setting len to 0 also ends the loop, and the bounds test comes first, so nothing is read
    // past the end.
    for (size_t k = 1; k < len; k++)
      if (i + k >= n || (p[i + k] & 0xC0) != 0x80) len = 0;
    // A second byte below 0xA0 after 0xE0 would be an overlong form, and one from 0xA0 up after
    // 0xED a surrogate; neither is valid UTF-8.
    if (len == 3 && ((c == 0xE0 && p[i + 1] < 0xA0) || (c == 0xED && p[i + 1] >= 0xA0))) len = 0;
    // The same for four bytes: 0xF0 with a low second byte is overlong, and 0xF4 with 0x90 or more
    // lies beyond U+10FFFF.
    if (len == 4 && ((c == 0xF0 && p[i + 1] < 0x90) || (c == 0xF4 && p[i + 1] >= 0x90))) len = 0;
    if (len == 0 || (len == 1 && (c < 0x20 || c == 0x7F))) {
      // A control character, or a byte that is no character at all.
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
      // Only one byte is given up, so a character right after a broken sequence survives: E2 82 41
      // becomes \xe2\x82A.
      i++;
    } else if (len == 2 && c == 0xC2 && p[i + 1] < 0xA0) {
      // U+0080 to U+009F: the 8-bit controls, CSI among them.
      std::snprintf(escaped, sizeof escaped, "\\u%04x", p[i + 1]);
      out += escaped;
      i += 2;
    } else {
      out.append(text, i, len);
      i += len;
    }
  }
  return out;
}

const config_family_t* config_family(family_t family) {
  const family_desc_t* desc = family_desc(family);
  return desc != nullptr ? desc->config : nullptr;
}

// Returns a pointer into the family's own table, or null for an unknown key. A null family is
// accepted too, which config_doc_differences relies on.
const config_rule_t* config_rule(const config_family_t* family, const char* key) {
  if (family == nullptr || key == nullptr) return nullptr;
  for (size_t i = 0; i < family->rule_count; i++)
    if (std::strcmp(family->rules[i].key, key) == 0) return &family->rules[i];
  return nullptr;
}

bool config_doc_parse(const std::string& text, config_doc_t* out, std::string* error) {
  json doc;
  std::string problem;
  if (!json_parse_bounded(text, kMaxDepth, &doc, &problem)) {
    if (error != nullptr) *error = "not a JSON document: " + config_text_shown(problem);
    return false;
  }
  config_doc_t parsed;
  // The parsed document no longer shows repeated keys, so the text itself is read a second time.
  problem = duplicate_key(text);
  if (problem.empty()) problem = check_doc(doc, &parsed);
  if (!problem.empty()) {
    if (error != nullptr) *error = problem;
    return false;
  }
  // A caller may pass no output and use this as a pure check; on failure *out keeps its old
  // content.
  if (out != nullptr) *out = std::move(parsed);
  return true;
}

bool config_doc_load(const char* path, config_doc_t* out, std::string* error) {
  std::string text;
  file_read_status_t st = file_read_regular(path, CONFIG_FILE_MAX_SIZE, &text);
  // The size limit is applied while reading, before any parsing, and is passed on again so that
  // the message can name it.
  if (st != FILE_READ_OK) {
    if (error != nullptr) *error = file_read_status_text(st, CONFIG_FILE_MAX_SIZE);
    return false;
  }
  return config_doc_parse(text, out, error);
}

std::string config_doc_render(const char* model, tk_object_t* props) {
  const config_family_t* fam = config_family(model_family(model));
  if (fam == nullptr || props == nullptr) return "";
  json config = json::object();
  json module = json::object();
  // The ordered JSON type keeps insertion order, so the keys of a section follow the default table
  // and files of one model list them alike.
  for (size_t i = 0; i < fam->default_count; i++) {
    const prop_default_t& key = fam->defaults[i];
    const config_rule_t* rule = config_rule(fam, key.key);
    (rule != nullptr && rule->from_module ? module : config)[key.key] = value_json(props, key);
  }
  json doc = json::object();
  doc["format_version"] = CONFIG_FORMAT_VERSION;
  doc["model"] = model;
  doc["config"] = std::move(config);
  doc["module"] = std::move(module);
  // With the replace handler, invalid UTF-8 in a property becomes U+FFFD; the default handler
  // would throw.
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

ret_t config_doc_save(const char* path, const char* model, tk_object_t* props, std::string* error) {
  std::string text = config_doc_render(model, props);
  // A successful rendering ends in a newline and is never empty, so empty means an unknown model
  // or missing props. model may be null here, hence the fallback in the message.
  if (text.empty()) {
    if (error != nullptr) *error = std::string("no configuration for the model ") + quoted(model ? model : "");
    return RET_BAD_PARAMS;
  }
  std::string why;
  if (file_write_atomic(path, text, &why) != RET_OK) {
    if (error != nullptr) *error = "cannot be written (" + why + ")";
    return RET_FAIL;
  }
  return RET_OK;
}

ret_t config_doc_apply(const config_doc_t& doc, tk_object_t* props) {
  const config_family_t* fam = config_family(doc.family);
  if (fam == nullptr || props == nullptr || !doc.config) return RET_BAD_PARAMS;
  // A failed set does not stop the loop: the remaining keys are still written, and the caller
  // learns of it through RET_FAIL.
  ret_t result = RET_OK;
  for (size_t i = 0; i < fam->default_count; i++) {
    const prop_default_t& key = fam->defaults[i];
    const config_rule_t* rule = config_rule(fam, key.key);
    // Values reported by the module are information and are not written back.
    if (rule == nullptr || rule->from_module) continue;
    // Goes through value_json, so a key absent from the document is set to its default. The types
    // read in the switch match what it produces for the same kind.
    json v = value_json(doc.config.get(), key);
    ret_t r = RET_OK;
    switch (key.kind) {
      case PROP_U8: r = tk_object_set_prop_uint8(props, key.key, v.get<uint8_t>()); break;
      case PROP_U32: r = tk_object_set_prop_uint32(props, key.key, v.get<uint32_t>()); break;
      case PROP_BOOL: r = tk_object_set_prop_bool(props, key.key, v.get<bool>()); break;
      case PROP_TEXT: r = tk_object_set_prop_str(props, key.key, v.get<std::string>().c_str()); break;
    }
    if (r != RET_OK) result = RET_FAIL;
  }
  return result;
}

std::string config_doc_code_text(const config_doc_t& doc, int32_t code_mode) {
  const config_family_t* fam = config_family(doc.family);
  if (fam == nullptr || !doc.config) return "";
  // Unlike cross_check, code_text is called without a null test, so each family with a
  // configuration table must supply it.
  return fam->code_text(doc.config.get(), code_mode);
}

std::string config_value_text(tk_object_t* props, const prop_default_t& key) {
  // Tested before value_json, which would put the default in place of a missing value. Texts keep
  // their JSON quotes, so a real text reading (absent) still looks different.
  if (props == nullptr || !tk_object_has_prop(props, key.key)) return "(absent)";
  return config_text_shown(value_json(props, key).dump(-1, ' ', false, json::error_handler_t::replace));
}

namespace {

// A value text as a line shows it: a text the catalogue has is shown in the
// chosen language ("\"否\"" -> "\"No\""), whatever the file holds.
std::string value_shown(const std::string& value) {
  // Numbers, booleans and (absent) carry no quotes and pass unchanged. The size test keeps a lone
  // quote from counting as both ends.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return value;
  return "\"" + lang_text(value.substr(1, value.size() - 2)) + "\"";
}

}  // namespace

std::vector<config_diff_t> config_doc_differences(const config_doc_t& a, const config_doc_t& b) {
  std::vector<config_diff_t> lines;
  if (a.model != b.model) lines.push_back({"model", a.model, b.model});
  // Keys of the first family, then those only the second family has.
  std::vector<const config_family_t*> fams = {config_family(a.family)};
  // With equal families the second pass would only repeat the first.
  if (b.family != a.family) fams.push_back(config_family(b.family));
  for (const config_family_t* fam : fams) {
    if (fam == nullptr) continue;
    for (size_t i = 0; i < fam->default_count; i++) {
      const prop_default_t& key = fam->defaults[i];
      const config_rule_t* rule = config_rule(fam, key.key);
      const bool module = rule != nullptr && rule->from_module;
      tk_object_t* pa = module ? a.module.get() : a.config.get();
      tk_object_t* pb = module ? b.module.get() : b.config.get();
      // Skips keys the first pass has covered. If the first family is null, no rule is found and
      // the second family's keys are all compared.
      if (fam != fams.front() && config_rule(fams.front(), key.key) != nullptr) continue;
      std::string va = config_value_text(pa, key);
      std::string vb = config_value_text(pb, key);
      // Hexadecimal texts are the same value in either case (a read gives
      // lower case, the pages keep what was typed).
      const bool hex_text = rule != nullptr && (rule->check == CHECK_BYTE_TEXT || rule->check == CHECK_WORD_TEXT);
      // Only the comparison ignores case: "4A" and "4a" give no line, while a listed difference
      // shows both texts as they were stored.
      if (hex_text ? lower(va) != lower(vb) : va != vb)
        lines.push_back({std::string(module ? "module." : "") + key.key, va, vb});
    }
  }
  return lines;
}

// Differences are decided on the stored values and translated afterwards, so two texts are still
// listed if their translations happen to be equal.
std::vector<std::string> config_doc_diff(const config_doc_t& a, const config_doc_t& b) {
  std::vector<std::string> lines;
  for (const config_diff_t& d : config_doc_differences(a, b))
    lines.push_back(d.key + ": " + value_shown(d.from) + " -> " + value_shown(d.to));
  return lines;
}
