// Flat JSON settings file <-> property object, through nlohmann-json.
// Input is outside data: bounded in size and depth, and never trusted.
#include <climits>
#include <cstdint>
#include <string>

#include "toolkit/json_file.h"
#include "toolkit/json_sax.h"
#include "toolkit/tk_object_impl.h"

namespace {

using json = nlohmann::ordered_json;

bool hex4(const std::string& s, size_t at, uint32_t* out) {
  if (at + 4 > s.size()) return false;
  uint32_t v = 0;
  for (size_t i = at; i < at + 4; ++i) {
    char c = s[i];
    v <<= 4;
    if (c >= '0' && c <= '9') v |= static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') v |= static_cast<uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') v |= static_cast<uint32_t>(c - 'A' + 10);
    else return false;
  }
  *out = v;
  return true;
}

// The library refuses an escaped lone surrogate half; settings written by
// other tools may hold one, so it becomes U+FFFD (same length, in place).
// Texts become C strings, so an escaped U+0000 refuses the document.
bool normalise_escapes(std::string* text) {
  std::string& s = *text;
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] != '\\') continue;
    if (s[i + 1] != 'u') {
      ++i;  // another escape: its second character is not a backslash of its own
      continue;
    }
    uint32_t cp;
    if (!hex4(s, i + 2, &cp)) return true;  // malformed: the parser says so
    if (cp == 0) return false;
    uint32_t lo;
    bool paired = cp >= 0xD800 && cp <= 0xDBFF && i + 12 <= s.size() && s[i + 6] == '\\' && s[i + 7] == 'u' &&
                  hex4(s, i + 8, &lo) && lo >= 0xDC00 && lo <= 0xDFFF;
    if (paired) {
      i += 11;
    } else {
      if (cp >= 0xD800 && cp <= 0xDFFF) s.replace(i + 2, 4, "fffd");
      i += 5;
    }
  }
  return true;
}

// Members of the top-level object become properties; nested objects,
// arrays and nulls are checked and dropped (not settings of ours).
class settings_sax : public json_bounded_sax {
 public:
  explicit settings_sax(tk_object_t* obj) : json_bounded_sax(CONF_JSON_MAX_DEPTH), obj_(obj) {}

  bool null() override { return scalar(); }
  bool boolean(bool v) override {
    if (member()) tk_object_set_prop_bool(obj_, key_.c_str(), v);
    return scalar();
  }
  bool number_integer(json::number_integer_t v) override {
    if (member()) set_integer(v < 0, v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v));
    return scalar();
  }
  bool number_unsigned(json::number_unsigned_t v) override {
    if (member()) set_integer(false, v);
    return scalar();
  }
  bool number_float(json::number_float_t, const std::string& text) override {
    // No such kind in a property object: keep the number's text.
    if (member()) tk_object_set_prop_str(obj_, key_.c_str(), text.c_str());
    return scalar();
  }
  bool string(std::string& v) override {
    if (member()) tk_object_set_prop_str(obj_, key_.c_str(), v.c_str());
    return scalar();
  }
  bool key(std::string& k) override {
    if (depth() == 1) key_ = k;
    return true;
  }
  bool start_array(std::size_t n) override {
    if (depth() == 0) return refuse("not an object");
    return json_bounded_sax::start_array(n);
  }

 private:
  bool member() const { return depth() == 1; }
  // A scalar as the whole document is no settings file.
  bool scalar() { return depth() > 0 || refuse("not an object"); }

  void set_integer(bool negative, uint64_t magnitude) {
    if (negative ? magnitude <= static_cast<uint64_t>(INT32_MAX) + 1 : magnitude <= INT32_MAX) {
      int64_t v = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
      tk_object_set_prop_int(obj_, key_.c_str(), static_cast<int32_t>(v));
    } else if (!negative && magnitude <= UINT32_MAX) {
      tk_object_set_prop_uint32(obj_, key_.c_str(), static_cast<uint32_t>(magnitude));
    } else {
      std::string text = (negative ? "-" : "") + std::to_string(magnitude);
      tk_object_set_prop_str(obj_, key_.c_str(), text.c_str());
    }
  }

  tk_object_t* obj_;
  std::string key_;
};

std::string render(tk_object_t* conf) {
  json doc = json::object();
  tk_object_visit(conf, [&](const tk_prop_t& p) {
    switch (p.kind) {
      case TK_PROP_POINTER: break;  // not storable
      case TK_PROP_BOOL: doc[p.name] = p.number != 0; break;
      case TK_PROP_TEXT: doc[p.name] = *p.text; break;
      default: doc[p.name] = p.number; break;
    }
  });
  // A text that is not UTF-8 is saved with U+FFFD rather than not at all.
  return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace

tk_object_t* conf_json_create() { return object_default_create(); }

tk_object_t* conf_json_parse(const char* text, size_t size) {
  if (text == nullptr) return nullptr;
  std::string data(text, size);
  if (!normalise_escapes(&data)) return nullptr;
  tk_object_t* obj = conf_json_create();
  settings_sax sax(obj);
  if (!json::sax_parse(data, &sax)) {
    tk_object_unref(obj);
    return nullptr;
  }
  return obj;
}

tk_object_t* conf_json_load(const char* path, bool create_if_not_exist) {
  if (path == nullptr) return nullptr;
  std::string data;
  file_read_status_t st = file_read_regular(path, CONF_JSON_MAX_FILE_SIZE, &data);
  if (st == FILE_READ_MISSING && create_if_not_exist) return conf_json_create();
  if (st != FILE_READ_OK) return nullptr;
  tk_object_t* obj = conf_json_parse(data.data(), data.size());
  if (obj == nullptr) log_warn("conf_json: %s is not a settings file\n", path);
  return obj;
}

ret_t conf_json_save_as(tk_object_t* conf, const char* path) {
  if (conf == nullptr || path == nullptr || *path == '\0') return RET_BAD_PARAMS;
  return file_write_atomic(path, render(conf));
}
