// Module configuration files: one JSON document per configuration, with the
// model, a format version, every configuration property of the model's
// family by its key (numbers as numbers, booleans as booleans, texts as
// texts) and, under "module", the values that only a read from the module
// fills (never applied and never sent back):
//
//   {
//     "format_version": 1,
//     "model": "QRN260F",
//     "config": { "change_mode_qrn260f": 1, ... },
//     "module": { "version": 0 }
//   }
//
// Reading checks the whole document before anything is used: a file that
// fails gives one message naming the key and the problem.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/dev_info.h"
#include "device/prop_defaults.h"
#include "toolkit/tk_core.h"

constexpr int CONFIG_FORMAT_VERSION = 1;
// A configuration is a few kilobytes; anything much larger is no such file.
constexpr size_t CONFIG_FILE_MAX_SIZE = 256 * 1024;

// What a value of a key may be, as the pages let it be.
enum config_check_t : uint8_t {
  CHECK_RANGE,      // numbers: min..max
  CHECK_LIST,       // numbers or texts: one of `list` ("1|2|3", "否|是")
  CHECK_BYTE_TEXT,  // two hexadecimal digits ("4A")
  CHECK_WORD_TEXT,  // four pairs of hexadecimal digits, single blanks ("00 1A FF 00")
  CHECK_ANY,        // booleans
};

struct config_rule_t {
  const char* key;
  config_check_t check;
  uint32_t min;
  uint32_t max;
  const char* list;
  bool from_module;  // filled by a read, kept under "module"
};

// Rules between keys that no single range says; "" when the values agree.
typedef std::string (*config_cross_check_t)(tk_object_t* props);
// The code view's text of a complete set of properties for a code-mode
// choice (the value of the family's code-mode widget: 0 or other).
typedef std::string (*config_code_text_t)(tk_object_t* props, int32_t code_mode);

struct config_family_t {
  family_t family;
  // The family's keys and types: its creation defaults.
  const prop_default_t* defaults;
  size_t default_count;
  // One rule per default key, in any order.
  const config_rule_t* rules;
  size_t rule_count;
  config_cross_check_t cross_check;  // may be nullptr
  config_code_text_t code_text;
  // Names of the two code-mode choices on the command line (0, other).
  const char* form_names[2];
};

// Defined beside each family's keys; config_family() reaches them through
// the family table (each row's `config`).
extern const config_family_t QRN260F_CONFIG;
extern const config_family_t QRN120E_CONFIG;
extern const config_family_t QRN151E_CONFIG;

// nullptr for FAMILY_NONE.
const config_family_t* config_family(family_t family);
const config_rule_t* config_rule(const config_family_t* family, const char* key);

struct tk_object_unref_t {
  void operator()(tk_object_t* obj) const { tk_object_unref(obj); }
};
using tk_object_ptr = std::unique_ptr<tk_object_t, tk_object_unref_t>;

// A checked configuration file.
struct config_doc_t {
  std::string model;  // one of the six model names
  family_t family = FAMILY_NONE;
  tk_object_ptr config;  // every configuration key of the family, typed
  tk_object_ptr module;  // the module's read-only values present in the file
};

// Checks a document's text; on failure *error names the key and the
// problem and *out is left alone.
bool config_doc_parse(const std::string& text, config_doc_t* out, std::string* error);
// The same from a file (only a regular file of bounded size is read).
bool config_doc_load(const char* path, config_doc_t* out, std::string* error);

// The document of a family's properties for `model` (all keys of the
// family, typed; the module's values under "module").
std::string config_doc_render(const char* model, tk_object_t* props);
// Written atomically; RET_OK, or RET_FAIL with *error set.
ret_t config_doc_save(const char* path, const char* model, tk_object_t* props, std::string* error);

// Copies the document's configuration keys into props (the module's values
// are left as they are). The caller holds the family's lock.
ret_t config_doc_apply(const config_doc_t& doc, tk_object_t* props);

// The code view's text of the document for a code-mode choice.
std::string config_doc_code_text(const config_doc_t& doc, int32_t code_mode);

// One difference: the key ("model", "module.version", ...) and its value
// texts in a and in b.
struct config_diff_t {
  std::string key, from, to;
};
// Every difference in the family's key order; empty when the two hold the same.
std::vector<config_diff_t> config_doc_differences(const config_doc_t& a, const config_doc_t& b);
// The same, one line each, "key: a -> b", to be shown: texts in the chosen
// language (config_doc_differences keeps the values as the files hold them).
std::vector<std::string> config_doc_diff(const config_doc_t& a, const config_doc_t& b);

// `text` as a message may show it: control characters (C0, DEL, the 8-bit
// ones) and bytes that are no UTF-8 are escaped as \x1b or \u009b, so a text
// from a file or the command line cannot drive the terminal.
std::string config_text_shown(const std::string& text);

// A property's value as the document writes it: decimal, true/false, or the
// text in double quotes.
std::string config_value_text(tk_object_t* props, const prop_default_t& key);
