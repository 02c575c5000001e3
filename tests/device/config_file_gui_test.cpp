// "保存配置文件" and "打开配置文件" on the real home page; the file dialog is
// answered as a user does, and the command-line tool reads and makes the files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "device/config_file.h"
#include "device/family.h"
#include "home_page_fixture.h"
#include "modal_catcher.h"
#include "props_dump.h"
#include "tw_process.h"

namespace {

using home_fixture::choose_model;
using home_fixture::home;
using home_fixture::must;
using home_fixture::text;
using json = nlohmann::ordered_json;

// Drives the home page's save and open buttons with real clicks and checks what lands in the file,
// in the family's property object and in the code view. Each test chooses a model, clicks through
// click_with, which hands the file dialog its path, and compares full property dumps taken before
// and after. Files are also read back with config_doc_load, and child processes of the
// command-line tool give a second view of the same data. The dialog answerer is shared by the
// clicks of one test and keeps the suggested name and the number of times it was asked.
struct ConfigFileWindow : home_fixture::HomeTest {
  std::string root;
  void SetUp() override {
    // A fatal failure in the base SetUp only returns from that function. The wrapper stops this
    // one as well, before must() looks for widgets on a page that was not built.
    ASSERT_NO_FATAL_FAILURE(HomeTest::SetUp());
    root = tw_test::tree_root();
    choose_model("QRN151E");
    widget_set_enable(must("combo_box_ex_dev"), true);
    widget_set_enable(must("button_default"), true);
  }
  // The answer is set before the click, because the click is what opens the dialog. An empty path
  // plays a cancelled dialog. The result tells only whether the click worked, not whether a file
  // was saved or opened.
  bool click_with(const char* button, const std::string& path) {
    dialogs.answer = path;
    bool ok = tw_test::click(home(), button);
    tw_test::pump(5);
    return ok;
  }

  // Gives the family's live object, not a copy, so an edit through it is what the save button
  // writes.
  tk_object_t* props(family_t f) { return family_state(f).props; }

  tw_test::file_dialog_answerer dialogs;

  // What `tarnwick-cli code` prints for a file.
  std::string cli_code(const std::string& file, const char* form) {
    std::vector<std::string> args = {"code", file};
    // With a null form the option is left out and the tool chooses the form itself.
    if (form != nullptr) args.insert(args.end(), {"--form", form});
    tw_test::child_t c(tw_test::bin_path("tarnwick-cli"), args, root + "/code.out", root + "/code.err");
    // The output is read only after the child has ended. Each call uses the same two output files,
    // so calls must not overlap.
    EXPECT_TRUE(c.wait(30000));
    EXPECT_EQ(c.code(), 0) << c.err();
    return c.out();
  }
};

// One model of each family; a property of each kind changed before saving.
struct window_case_t {
  const char* model;
  family_t family;
  const char* code_mode_widget;
  // The index is the value of the code mode widget: forms[0] is the tool's word for what the view
  // shows at value 0.
  const char* forms[2];
  void (*edit)(tk_object_t* p);
};
const window_case_t CASES[] = {
    {"QRN291F", FAMILY_QRN260F, "code_mode_qrn260f", {"uart", "spi"},
     [](tk_object_t* p) {
       tk_object_set_prop_uint8(p, "uart1_bps_qrn260f", 3);
       tk_object_set_prop_uint32(p, "canfd2_scherm_e_qrn260f", 0x1FFFFFFF);
     }},
    {"QRN120E", FAMILY_QRN120E, "code_mode_qrn120e", {"hex", "array"},
     [](tk_object_t* p) {
       tk_object_set_prop_uint8(p, "change_mode_qrn120e", 3);
       // The top bit is set, so as a signed 32-bit number this would be negative; the file has to
       // carry it as unsigned.
       tk_object_set_prop_uint32(p, "can_send_check5_qrn120e", 0xA1B2C3D4);
     }},
    {"QRN150E", FAMILY_QRN151E, "code_mode", {"hex", "array"},
     [](tk_object_t* p) {
       tk_object_set_prop_str(p, "change_err_check", "是");
       tk_object_set_prop_bool(p, "change_id_serial", true);
       tk_object_set_prop_str(p, "can_check1", "01 02 03 04");
     }},
};

TEST_F(ConfigFileWindow, SavedFileLoadsBackAndShowsTheCliCodeText) {
  for (const window_case_t& c : CASES) {
    SCOPED_TRACE(c.model);
    choose_model(c.model);
    tk_object_t* p = props(c.family);
    ASSERT_NE(p, nullptr);
    {
      // The lock covers only the edit. It is released before the click, so a handler that takes
      // the same lock does not wait for this thread.
      mutex_hold hold(family_lock(c.family));
      c.edit(p);
    }
    const std::vector<std::string> edited = tw_test::props_dump(p);
    const std::string file = root + "/" + c.model + ".json";
    ASSERT_TRUE(click_with("button_save_config", file));
    // The suggestion follows the model, not its family: QRN291F.json, although the family's record
    // is named QRN260F.
    EXPECT_EQ(dialogs.suggested, std::string(c.model) + ".json");
    config_doc_t doc;
    std::string error;
    ASSERT_TRUE(config_doc_load(file.c_str(), &doc, &error)) << error;
    EXPECT_EQ(doc.model, c.model);

    // Back to the defaults, then the file again: the values come back.
    ASSERT_TRUE(tw_test::click(home(), "button_default"));
    tw_test::pump(5);
    // Without this check, a default button that did nothing would let the comparison after opening
    // pass with no value read from the file.
    ASSERT_NE(tw_test::props_dump(p), edited);
    ASSERT_TRUE(click_with("button_open_config", file));
    EXPECT_EQ(tw_test::props_dump(p), edited);

    // The code view shows what `tarnwick-cli code` prints, in both forms.
    for (int form = 0; form < 2; form++) {
      widget_set_value_int(must(c.code_mode_widget), form);
      ASSERT_TRUE(tw_test::click(home(), c.code_mode_widget));
      tw_test::pump(5);
      widget_set_value_int(must(c.code_mode_widget), form);  // a click may have toggled it
      const family_desc_t* desc = family_desc(c.family);
      // Rendered again by hand, so that the text belongs to the value just put back and not to a
      // toggled one.
      desc->render();
      std::string shown = text("mledit");
      // The tool's output ends with a line break and the view's text may not, so one is added
      // before comparing.
      if (shown.empty() || shown.back() != '\n') shown += '\n';
      EXPECT_EQ(cli_code(file, c.forms[form]), shown) << "form " << form;
    }
    widget_set_value_int(must(c.code_mode_widget), 0);
  }
}

TEST_F(ConfigFileWindow, ABadFileChangesNothingAndSaysWhy) {
  choose_model("QRN120E");
  tk_object_t* p = props(FAMILY_QRN120E);
  const std::string file = root + "/bad.json";
  ASSERT_TRUE(click_with("button_save_config", file));
  json doc = json::parse(tw_test::read_file(file.c_str()));
  // One above the top of the range 1 to 16. The file is otherwise just as the save button wrote
  // it, so this number is the one reason to refuse it.
  doc["config"]["uart_bps_qrn120e"] = 17;
  FILE* f = std::fopen(file.c_str(), "wb");
  const std::string bad = doc.dump(2);
  std::fwrite(bad.data(), 1, bad.size(), f);
  std::fclose(f);

  choose_model("QRN260F");
  // p is still the QRN120E object, the one this file would change, although the page now shows
  // QRN260F.
  const std::vector<std::string> before = tw_test::props_dump(p);
  const std::string code_before = text("mledit");
  {
    modal_catcher_t modal;
    ASSERT_TRUE(click_with("button_open_config", file));
    EXPECT_EQ(modal.seen, 1);
    EXPECT_EQ(modal.text, "配置文件有误：\"uart_bps_qrn120e\": 17 is out of range (1 to 16)");
  }
  EXPECT_EQ(text("combo_box_ex_dev"), "QRN260F");
  EXPECT_EQ(tw_test::props_dump(p), before);
  EXPECT_EQ(text("mledit"), code_before);

  // Cancelling the dialog does nothing at all.
  {
    modal_catcher_t modal;
    ASSERT_TRUE(click_with("button_open_config", ""));
    EXPECT_EQ(modal.seen, 0);
  }
  // One save, one refused open and one cancelled open. The fixture is new for each test, so the
  // count starts at zero.
  EXPECT_EQ(dialogs.asked, 3);
}

TEST_F(ConfigFileWindow, AFileOfAnotherModelSwitchesTheModelListWhileItMayBeUsed) {
  // A file the command-line tool read from a simulated QRN120E.
  const std::string sim_dir = root + "/sim";
  tw_test::child_t sim(tw_test::bin_path("module_sim"), {"--model", "QRN120E", "--dir", sim_dir, "--name", "ttyWIN0"},
                       root + "/sim.out", root + "/sim.err");
  // The reader is started only once the simulator's port exists under its name; otherwise it could
  // look for the port too early.
  ASSERT_TRUE(tw_test::wait_until([&] { return ::access((sim_dir + "/ttyWIN0").c_str(), F_OK) == 0; }, 10000));
  const std::string file = root + "/from_cli.json";
  tw_test::child_t cli(tw_test::bin_path("tarnwick-cli"),
                       {"--workdir", root + "/bin", "-q", "read", "--model", "QRN120E", "--port", "ttyWIN0", "-o", file},
                       root + "/cli.out", root + "/cli.err", {"TARNWICK_SIM_DIR=" + sim_dir});
  ASSERT_TRUE(cli.wait(30000));
  ASSERT_EQ(cli.code(), 0) << cli.err();
  config_doc_t doc;
  ASSERT_TRUE(config_doc_load(file.c_str(), &doc, nullptr));

  // While connected the model list is off: the file is refused.
  choose_model("QRN151E");
  // Only the disabled list stands for a connection here; no port is opened by the page.
  widget_set_enable(must("combo_box_ex_dev"), false);
  {
    modal_catcher_t modal;
    ASSERT_TRUE(click_with("button_open_config", file));
    EXPECT_EQ(modal.text, "配置文件的型号是 QRN120E，连接设备时不能切换型号");
  }
  EXPECT_EQ(text("combo_box_ex_dev"), "QRN151E");

  widget_set_enable(must("combo_box_ex_dev"), true);
  ASSERT_TRUE(click_with("button_open_config", file));
  EXPECT_EQ(text("combo_box_ex_dev"), "QRN120E");
  EXPECT_EQ(current_model_get(), "QRN120E");
  EXPECT_TRUE(widget_get_visible(must("qrn120e_view_1")));
  // The expected object is built without the page: defaults first, then the document over them.
  // The page's object must match it in full.
  tk_object_ptr expected(object_default_create());
  qrn120e_write_defaults(expected.get());
  config_doc_apply(doc, expected.get());
  EXPECT_EQ(tw_test::props_dump(props(FAMILY_QRN120E)), tw_test::props_dump(expected.get()));

  // Ended as a user ends it, so that its port leaves the list with it.
  sim.signal(SIGTERM);
  EXPECT_TRUE(sim.wait(10000));
}

TEST_F(ConfigFileWindow, ButtonsAreEnabledExactlyWhileRestoreDefaultsIs) {
  // Both directions are tried twice, so the result does not depend on the state the buttons start
  // in.
  for (bool on : {false, true, false, true}) {
    widget_set_enable(must("button_default"), on);
    EXPECT_EQ(widget_get_enable(must("button_save_config")), on);
    EXPECT_EQ(widget_get_enable(must("button_open_config")), on);
  }
  // The lock button of the QRN260F view turns all three off and on again.
  choose_model("QRN260F");
  ASSERT_TRUE(tw_test::click(home(), "button_data_lock"));
  EXPECT_FALSE(widget_get_enable(must("button_open_config")));
  ASSERT_TRUE(tw_test::click(home(), "button_data_lock"));
  EXPECT_TRUE(widget_get_enable(must("button_open_config")));
  EXPECT_TRUE(widget_get_enable(must("button_save_config")));
}

}  // namespace
