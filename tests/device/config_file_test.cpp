/*
 * Takes configuration documents through their whole path without a window: a property object is
 * rendered to JSON text, parsed into a config_doc_t, and then applied to another object, turned
 * into code text or compared with a second document. The tests start from a family's defaults and
 * change a few values. Most bad inputs are a good rendering with one edit, so that a refusal can
 * be traced to that edit. The file test works in the current directory and covers loading, saving
 * and the refusals of both.
 */
#include "device/config_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "props_dump.h"
#include "tw_test.h"

namespace {

using tw_test::props_dump;
using json = nlohmann::ordered_json;

// Builds a new object from the family's table of defaults. The caller owns it, so edits made by
// one case cannot reach another.
tk_object_ptr defaults_of(family_t family) {
  const config_family_t* fam = config_family(family);
  tk_object_ptr props(object_default_create());
  prop_defaults_write(props.get(), fam->defaults, fam->default_count);
  return props;
}

// A value of every kind away from its default, so the round trip shows
// that values and kinds come back, not the defaults.
struct family_case_t {
  const char* model;
  family_t family;
  void (*edit)(tk_object_t* props);
};

const family_case_t FAMILIES[] = {
    {"QRN290F", FAMILY_QRN260F,
     [](tk_object_t* p) {
       // 24 is the last value allowed; BadDocumentsNameTheKeyAndTheProblem shows 25 being refused
       // with the range 0 to 24.
       tk_object_set_prop_uint8(p, "uart1_bps_qrn260f", 24);
       tk_object_set_prop_uint8(p, "change_protcol_qrn260f", 2);
       tk_object_set_prop_uint32(p, "canfd2_check3_e_qrn260f", 0x1FFFFFFF);
       // All 32 bits are set, giving 4294967295 in the file, which does not fit a signed 32-bit
       // number.
       tk_object_set_prop_uint32(p, "canfd_bps_do_tseg1_c_qrn260f", 0xFFFFFFFF);
       // This value is written under "module" and not under "config", so it takes another way
       // through the round trip than the rest.
       tk_object_set_prop_uint32(p, "version", 0x0C170201);
     }},
    {"QRN120E", FAMILY_QRN120E,
     [](tk_object_t* p) {
       tk_object_set_prop_uint8(p, "change_mode_qrn120e", 3);
       tk_object_set_prop_uint8(p, "uart_bps_qrn120e", 16);
       tk_object_set_prop_uint32(p, "can_send_shield_qrn120e", 0x12345678);
     }},
    {"QRN150E", FAMILY_QRN151E,
     [](tk_object_t* p) {
       tk_object_set_prop_str(p, "change_err_check", "是");
       tk_object_set_prop_bool(p, "can_check", true);
       tk_object_set_prop_str(p, "change_fh", "a5");
       // The mixed case is deliberate input: the dumps are compared as exact text, so "ab CD 00
       // 01" must not come back with its letters changed.
       tk_object_set_prop_str(p, "can_check2", "ab CD 00 01");
       tk_object_set_prop_uint8(p, "uart_baud_rate", 19);
     }},
};

TEST(ConfigFile, RoundTripPerFamilyKeepsValuesAndKinds) {
  for (const family_case_t& c : FAMILIES) {
    SCOPED_TRACE(c.model);
    tk_object_ptr props = defaults_of(c.family);
    c.edit(props.get());
    const std::string text = config_doc_render(c.model, props.get());
    ASSERT_FALSE(text.empty());

    config_doc_t doc;
    std::string error;
    ASSERT_TRUE(config_doc_parse(text, &doc, &error)) << error;
    EXPECT_EQ(doc.model, c.model);
    EXPECT_EQ(doc.family, c.family);

    // Applied over fresh defaults, every key comes back with its kind.
    tk_object_ptr back = defaults_of(c.family);
    // Applying a document leaves the version alone, so it is set by hand. Otherwise back would
    // hold 0 against 202834433 in props and the dumps would differ.
    if (c.family == FAMILY_QRN260F) tk_object_set_prop_uint32(back.get(), "version", 0x0C170201);
    ASSERT_EQ(config_doc_apply(doc, back.get()), RET_OK);
    EXPECT_EQ(props_dump(back.get()), props_dump(props.get()));
    // Rendering what was read gives the same document again.
    EXPECT_EQ(config_doc_render(c.model, back.get()), text);
  }
}

TEST(ConfigFile, NumbersStayNumbersAndModuleValuesAreNeverApplied) {
  tk_object_ptr props = defaults_of(FAMILY_QRN260F);
  tk_object_set_prop_uint32(props.get(), "version", 7);
  json doc = json::parse(config_doc_render("QRN260F", props.get()));
  EXPECT_EQ(doc["format_version"], 1);
  EXPECT_TRUE(doc["config"]["uart1_bps_qrn260f"].is_number_unsigned());
  // 0x40004 is 262148, the default; the file holds it as one plain number.
  EXPECT_EQ(doc["config"]["canfd_bps_do_div_qrn260f"], 0x40004);
  EXPECT_FALSE(doc["config"].contains("version"));
  EXPECT_EQ(doc["module"]["version"], 7);

  // The unnamed object lives until the end of this full expression, so the pointer from get() is
  // valid for the whole render call.
  json e = json::parse(config_doc_render("QRN151E", defaults_of(FAMILY_QRN151E).get()));
  EXPECT_TRUE(e["config"]["can_check"].is_boolean());
  EXPECT_EQ(e["config"]["change_err_check"], "否");
  // A family without module values still writes the "module" key, with an empty object.
  EXPECT_EQ(e["module"], json::object());

  // The file's version is information only: the connected module's stays.
  doc["module"]["version"] = 99;
  config_doc_t parsed;
  std::string error;
  ASSERT_TRUE(config_doc_parse(doc.dump(), &parsed, &error)) << error;
  tk_object_ptr target = defaults_of(FAMILY_QRN260F);
  // Three different versions are in play: 7 was rendered, 99 is in the file and 5 is in the
  // target. Only 5 may be left after applying, and applying still succeeds.
  tk_object_set_prop_uint32(target.get(), "version", 5);
  ASSERT_EQ(config_doc_apply(parsed, target.get()), RET_OK);
  EXPECT_EQ(tk_object_get_prop_uint32(target.get(), "version", 0), 5u);
}

// Each bad document gives its message and leaves the output alone.
TEST(ConfigFile, BadDocumentsNameTheKeyAndTheProblem) {
  const std::string good = config_doc_render("QRN260F", defaults_of(FAMILY_QRN260F).get());
  const std::string good_e = config_doc_render("QRN151E", defaults_of(FAMILY_QRN151E).get());
  // Parses a good text, makes one change and writes it out again. This way cannot give a key
  // twice, because a JSON object here holds one value for each key; the cases with repeated keys
  // are therefore written or patched as raw text.
  auto edited = [](const std::string& base, void (*edit)(json&)) {
    json d = json::parse(base);
    edit(d);
    return d.dump(2);
  };
  struct bad_t {
    const char* what;
    std::string text;
    // A part of the expected message, looked for anywhere in it. The truncated case stops at "line
    // " because the place of the error depends on how long the rendering is.
    const char* message;
  };
  // Numbers are mostly taken just past a limit: 0x800 is 2048, one more than the 2047 that 11 bits
  // can hold. For values that disagree, change_len keeps its default 4 while the edit sets
  // can_sendf_kind to 0, which lowers the limit to 2; each value is allowed alone, only the pair
  // is refused. The whole-file case inserts at position 1, right after the opening brace, so that
  // the added format_version comes first and the rendered one second.
  const bad_t cases[] = {
      {"not JSON", "model = QRN260F", "not a JSON document: line 1, column 1"},
      {"truncated", good.substr(0, good.size() / 2), "not a JSON document: line "},
      {"not an object", "[1, 2]", "expected a JSON object, found an array"},
      {"deeply nested", "{\"config\":" + std::string(100, '[') + std::string(100, ']') + "}",
       "nested deeper than 8 levels"},
      {"unknown model", edited(good, [](json& d) { d["model"] = "QRN999X"; }),
       "\"model\": unknown model \"QRN999X\" (known: QRN120E, QRN151E, QRN150E, QRN260F, QRN290F or QRN291F)"},
      {"model of another case", edited(good, [](json& d) { d["model"] = "qrn260f"; }), "unknown model \"qrn260f\""},
      {"wrong family's keys", edited(good, [](json& d) { d["model"] = "QRN120E"; }),
       "\"config\": unknown key \"change_mode_qrn260f\""},
      {"missing model", edited(good, [](json& d) { d.erase("model"); }), "missing key \"model\""},
      {"future format", edited(good, [](json& d) { d["format_version"] = 2; }),
       "\"format_version\": 2 is not a format this program reads (1)"},
      {"missing key", edited(good, [](json& d) { d["config"].erase("uart2_bps_qrn260f"); }),
       "\"config\": missing key \"uart2_bps_qrn260f\""},
      {"extra key", edited(good, [](json& d) { d["config"]["uart3_bps_qrn260f"] = 1; }),
       "\"config\": unknown key \"uart3_bps_qrn260f\""},
      {"extra top-level key", edited(good, [](json& d) { d["comment"] = "x"; }), "unknown key \"comment\""},
      {"module value under config", edited(good, [](json& d) { d["config"]["version"] = 1; }),
       "\"config\": unknown key \"version\" (it belongs under \"module\")"},
      {"text for a number", edited(good, [](json& d) { d["config"]["uart1_bps_qrn260f"] = "10"; }),
       "\"uart1_bps_qrn260f\": expected a whole number, found a text"},
      {"fraction", edited(good, [](json& d) { d["config"]["spi_time_qrn260f"] = 1.5; }),
       "\"spi_time_qrn260f\": expected a whole number, found a number with a fraction"},
      {"boolean for a number", edited(good, [](json& d) { d["config"]["canfd1_brs_qrn260f"] = true; }),
       "\"canfd1_brs_qrn260f\": expected a whole number, found a boolean"},
      {"above the page's range", edited(good, [](json& d) { d["config"]["uart1_bps_qrn260f"] = 25; }),
       "\"uart1_bps_qrn260f\": 25 is out of range (0 to 24)"},
      {"negative", edited(good, [](json& d) { d["config"]["spi_picture_qrn260f"] = -1; }),
       "\"spi_picture_qrn260f\": -1 is out of range (0 to 99)"},
      {"beyond the type", edited(good, [](json& d) { d["config"]["spi_time_qrn260f"] = 256; }),
       "\"spi_time_qrn260f\": 256 is out of range (0 to 255)"},
      {"standard filter beyond 11 bits", edited(good, [](json& d) { d["config"]["canfd2_check1_qrn260f"] = 0x800; }),
       "\"canfd2_check1_qrn260f\": 2048 is out of range (0 to 2047)"},
      {"not an option", edited(good_e, [](json& d) { d["config"]["can_filtration"] = 4; }),
       "\"can_filtration\": 4 is not one of 0 or 8"},
      {"text not an option", edited(good_e, [](json& d) { d["config"]["change_err_check"] = "maybe"; }),
       "\"change_err_check\": \"maybe\" is not one of \"否\" or \"是\""},
      {"number for a boolean", edited(good_e, [](json& d) { d["config"]["can_check"] = 1; }),
       "\"can_check\": expected true or false, found a number"},
      {"bad word text", edited(good_e, [](json& d) { d["config"]["can_scherm"] = "FF FF FF"; }),
       "\"can_scherm\": \"FF FF FF\" is not four pairs of hexadecimal digits"},
      {"bad byte text", edited(good_e, [](json& d) { d["config"]["change_fh"] = "4G"; }),
       "\"change_fh\": \"4G\" is not two hexadecimal digits"},
      {"values that disagree", edited(good_e, [](json& d) { d["config"]["can_sendf_kind"] = 0; }),
       "\"change_len\": 4 is more than 2, the most for standard frames"},
      {"config not an object", edited(good, [](json& d) { d["config"] = json::array(); }),
       "\"config\": expected an object, found an array"},
      // The block carries these with a fixed value, or not at all: the module holds no other.
      {"SPI data length", edited(good_e, [](json& d) { d["config"]["spi_data_len"] = 16; }),
       "\"spi_data_len\": 16 is not 8, the only value the module holds"},
      {"SPI clock polarity", edited(good_e, [](json& d) { d["config"]["spi_cpol"] = 0; }), "\"spi_cpol\": 0 is not 1"},
      {"SPI clock phase", edited(good_e, [](json& d) { d["config"]["spi_cpha"] = 255; }), "\"spi_cpha\": 255 is not 1"},
      {"UART data bits", edited(good_e, [](json& d) { d["config"]["uart_bit_num"] = 7; }), "\"uart_bit_num\": 7 is not 8"},
      {"UART stop bits", edited(good_e, [](json& d) { d["config"]["uart_stop"] = 2; }), "\"uart_stop\": 2 is not 1"},
      // A parser keeps the last of two; whoever reads the file may see the first.
      {"key twice", "{\"format_version\": 1, \"model\": \"QRN120E\", \"config\": {\"uart_bps_qrn120e\": 17, "
                    "\"uart_bps_qrn120e\": 1}}",
       "\"config\": key \"uart_bps_qrn120e\" is given twice"},
      {"top-level key twice", "{\"model\": \"QRN999X\", \"format_version\": 1, \"model\": \"QRN120E\"}",
       "key \"model\" is given twice"},
      {"key twice in a whole file", edited(good, [](json&) {}).insert(1, "\"format_version\": 1,"),
       "key \"format_version\" is given twice"},
  };
  for (const bad_t& c : cases) {
    SCOPED_TRACE(c.what);
    config_doc_t out;
    // A marker that no document contains. It must still be there after the refusal, which shows
    // that the output is not filled in step by step while the text is being checked.
    out.model = "untouched";
    std::string error;
    EXPECT_FALSE(config_doc_parse(c.text, &out, &error));
    // Each case has its own empty error string, so a message from the case before cannot satisfy
    // the search.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_EQ(out.model, "untouched");
    EXPECT_FALSE(out.config);
  }
}

// A file's texts reach the terminal in messages: shown, never obeyed.
TEST(ConfigFile, TextsFromTheFileAreShownWithTheirControlsEscaped) {
  struct shown_t {
    std::string text, shown;
  };
  const shown_t cases[] = {
      {"\x1b[2J", "\\x1b[2J"},                   // ESC: clears the screen
      {"a\tb\nc\x7f", "a\\x09b\\x0ac\\x7f"},     // C0 and DEL
      {"\xc2\x9b" "2J", "\\u009b2J"},             // CSI as a character (U+009B)
      {"\x9b" "2J\xff", "\\x9b2J\\xff"},          // bytes that are no UTF-8
      {"\xe2\x82", "\\xe2\\x82"},                 // a character cut short
      {"否 \xc2\xa0QRN\xf0\x9f\x98\x80", "否 \xc2\xa0QRN\xf0\x9f\x98\x80"},  // printable ones stay
  };
  for (const shown_t& c : cases) EXPECT_EQ(config_text_shown(c.text), c.shown) << c.shown;

  const std::string good = config_doc_render("QRN120E", defaults_of(FAMILY_QRN120E).get());
  // Like the edited helper of the test above, but always from the QRN120E text, which it refers to
  // without copying.
  auto with = [&good](void (*edit)(json&)) {
    json d = json::parse(good);
    edit(d);
    return d.dump();
  };
  struct bad_t {
    std::string text;
    const char* message;
  };
  const bad_t bad[] = {
      {with([](json& d) { d["model"] = "\x1b[2JQRN"; }), "unknown model \"\\x1b[2JQRN\""},
      {with([](json& d) { d["config"]["\x1b]0;title\x07"] = 1; }), "unknown key \"\\x1b]0;title\\x07\""},
      {with([](json& d) { d["\xc2\x9b" "2J"] = 1; }), "unknown key \"\\u009b2J\""},
      {"{\"a\": 1, \"\\u001b[2J\": 1, \"\\u001b[2J\": 2}", "key \"\\x1b[2J\" is given twice"},
      {"{\"a\x1b[2J", "not a JSON document"},
  };
  for (const bad_t& c : bad) {
    std::string error;
    // The document may be null when only the verdict and the message are wanted.
    EXPECT_FALSE(config_doc_parse(c.text, nullptr, &error));
    EXPECT_NE(error.find(c.message), std::string::npos) << config_text_shown(error);
    // The whole message is searched, not just the quoted part. On failure it is printed through
    // config_text_shown, so the test's own output does not send the control characters on.
    EXPECT_EQ(error.find('\x1b'), std::string::npos) << config_text_shown(error);
    EXPECT_EQ(error.find("\xc2\x9b"), std::string::npos) << config_text_shown(error);
  }
}

TEST(ConfigFile, FilesAreReadOnlyWhenRegularAndSavedWhole) {
  std::string error;
  config_doc_t doc;
  EXPECT_FALSE(config_doc_load("./none.json", &doc, &error));
  EXPECT_EQ(error, "no such file");
  ::unlink("./pipe.json");  // an earlier round of this process made it
  // Opening a pipe for reading normally waits for a writer, and none comes here. The loader has to
  // refuse it by its kind, or the test could hang.
  ASSERT_EQ(::mkfifo("./pipe.json", 0600), 0);
  EXPECT_FALSE(config_doc_load("./pipe.json", &doc, &error));
  EXPECT_EQ(error, "not a regular file");

  tk_object_ptr props = defaults_of(FAMILY_QRN120E);
  // Two failures with different results: a path that cannot be written gives RET_FAIL, while an
  // unknown model gives RET_BAD_PARAMS.
  EXPECT_EQ(config_doc_save("./no/such/dir.json", "QRN120E", props.get(), &error), RET_FAIL);
  EXPECT_NE(error.find("cannot be written"), std::string::npos) << error;
  EXPECT_EQ(config_doc_save("./x.json", "QRN999X", props.get(), &error), RET_BAD_PARAMS);

  ASSERT_EQ(config_doc_save("./a.json", "QRN120E", props.get(), &error), RET_OK) << error;
  // rfind with position 0 matches only at the start of the name, so the check fails for any entry
  // beginning with "a.json.tmp". A finished save leaves nothing but the file itself.
  for (const auto& e : std::filesystem::directory_iterator("."))
    EXPECT_NE(e.path().filename().string().rfind("a.json.tmp", 0), 0u) << "left behind: " << e.path();
  ASSERT_TRUE(config_doc_load("./a.json", &doc, &error)) << error;
  EXPECT_EQ(doc.model, "QRN120E");
}

TEST(ConfigFile, CodeTextIsTheCodeViewsForEachFormAndFamily) {
  struct code_t {
    const char* model;
    // Selects the form of the text. For the QRN260F family the lines start with AA in mode 0 and
    // with AC in mode 1; for the other two families it is plain hexadecimal or a braced array.
    int32_t mode;
    const char* starts;
    // For the QRN260F family only the final line break is checked here; the number of lines is
    // counted after the loop.
    const char* ends;
  };
  const code_t cases[] = {
      {"QRN260F", 0, "寄存器 00 的配置指令: AA0702FF00010000001D2C\n寄存器 01 的配置指令: AA0702FF01030000002F1E\n",
       "\n"},
      {"QRN291F", 1, "寄存器 00 的配置指令: AC0702FF00010000000288\n", "\n"},
      {"QRN120E", 0, "F7 F8 01 3C 01 08 01 00 08 00 00 00 00 08 FF FF FF FF 00", "04 00 40 1A 0F 05 01 01 66"},
      {"QRN120E", 1, "{0xF7, 0xF8, 0x01, 0x3C, 0x01, 0x08", "0x01, 0x01, 0x66}"},
      // The QRN151E defaults make the QRN120E default frame.
      {"QRN151E", 0, "F7 F8 01 3C 01 08 01 00 08 00 00 00 00 08 FF FF FF FF 00", "04 00 40 1A 0F 05 01 01 66"},
      {"QRN150E", 1, "{0xF7, 0xF8, 0x01, 0x3C", "0x66}"},
  };
  for (const code_t& c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.mode));
    config_doc_t doc;
    std::string error;
    // The defaults go through text and parser first, so the code is made from a document as a file
    // would give it.
    ASSERT_TRUE(config_doc_parse(config_doc_render(c.model, defaults_of(model_family(c.model)).get()), &doc, &error))
        << error;
    const std::string text = config_doc_code_text(doc, c.mode);
    EXPECT_EQ(text.rfind(c.starts, 0), 0u) << text.substr(0, 80);
    EXPECT_EQ(text.substr(text.size() - std::strlen(c.ends)), c.ends);
  }
  // QRN260F: 34 lines, the last for register 21 (hexadecimal).
  config_doc_t doc;
  ASSERT_TRUE(config_doc_parse(config_doc_render("QRN260F", defaults_of(FAMILY_QRN260F).get()), &doc, nullptr));
  const std::string text = config_doc_code_text(doc, 0);
  // Registers 00 to 21 are numbered in hexadecimal: 0x21 is 33, and with register 0 that makes 34
  // lines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 34);
  EXPECT_NE(text.find("寄存器 21 的配置指令: AA0702FF21"), std::string::npos);
}

TEST(ConfigFile, DiffListsTheKeysThatDiffer) {
  // Renders and parses instead of building the document directly, so that the comparison sees what
  // a saved file holds. A null edit leaves the defaults.
  auto doc_of = [](const char* model, void (*edit)(tk_object_t*)) {
    tk_object_ptr p = defaults_of(model_family(model));
    if (edit) edit(p.get());
    config_doc_t d;
    // ASSERT_TRUE would not compile here, because it returns without a value and this lambda
    // returns a document.
    EXPECT_TRUE(config_doc_parse(config_doc_render(model, p.get()), &d, nullptr));
    return d;
  };
  config_doc_t a = doc_of("QRN260F", nullptr);
  config_doc_t b = doc_of("QRN290F", [](tk_object_t* p) {
    tk_object_set_prop_uint8(p, "uart2_bps_qrn260f", 3);
    tk_object_set_prop_uint32(p, "version", 0x0C170201);
  });
  EXPECT_EQ(config_doc_diff(a, a), std::vector<std::string>{});
  // The order is fixed: the model, then the configuration keys, then the module values with their
  // prefix. Numbers are shown in decimal, so 0x0C170201 appears as 202834433.
  EXPECT_EQ(config_doc_diff(a, b), (std::vector<std::string>{"model: QRN260F -> QRN290F", "uart2_bps_qrn260f: 10 -> 3",
                                                              "module.version: 0 -> 202834433"}));
  config_doc_t e = doc_of("QRN151E", [](tk_object_t* p) { tk_object_set_prop_str(p, "change_fe", "1b"); });
  std::vector<std::string> lines = config_doc_diff(doc_of("QRN151E", nullptr), e);
  // Texts are shown as they are stored, in quotes and with their case kept. The line is there
  // because the digits differ, A against b.
  EXPECT_EQ(lines, std::vector<std::string>{"change_fe: \"1A\" -> \"1b\""});
  // What a read gives back in lower case is the same value.
  config_doc_t lower = doc_of("QRN151E", [](tk_object_t* p) {
    tk_object_set_prop_str(p, "change_fe", "1a");
    tk_object_set_prop_str(p, "can_scherm", "ff ff ff ff");
  });
  EXPECT_EQ(config_doc_diff(doc_of("QRN151E", nullptr), lower), std::vector<std::string>{});
  // Different families: every key of either shows as absent on the other side.
  lines = config_doc_diff(a, e);
  EXPECT_EQ(lines.front(), "model: QRN260F -> QRN151E");
  // This key exists only in the first document and the next one only in the second, so both
  // directions are covered.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "change_mode_qrn260f: 1 -> (absent)"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "change_mode: (absent) -> 2"), lines.end());
}

}  // namespace
