// A newcomer's first session, through the home page's buttons: one
// simulated module per family on ports named after their model, as run.sh
// starts them; the start model connects, reads, is edited, written and read
// back; then the other two families connect to their own ports.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "device/dev_info.h"
#include "device/mutex_hold.h"
#include "device/report.h"
#include "family_qrn120e/qrn120e_regs.h"
#include "family_qrn151e/qrn151e_regs.h"
#include "hex_bytes.h"
#include "home_page_fixture.h"
#include "module_sim.h"
#include "toolkit/tk_gui.h"
#include "tw_gui_test.h"
#include "tw_test.h"

namespace {

using namespace home_fixture;

std::vector<uint8_t> bytes_of(const std::array<uint8_t, module_sim::kBlockSize>& a) { return {a.begin(), a.end()}; }

class NewcomerPath : public HomeTest {};

TEST_F(NewcomerPath, EveryFamilyWorksAgainstItsOwnSimulatedModule) {
  ASSERT_NE(home(), nullptr);
  module_sim::Simulator s120("QRN120E"), s151("QRN151E"), s260("QRN260F");
  for (module_sim::Simulator* s : {&s120, &s151, &s260})
    ASSERT_TRUE(s->start("ttySIM-" + s->model())) << s->error();
  std::array<uint8_t, module_sim::kBlockSize> module{};
  {
    mutex_hold hold(family_holders(FAMILY_QRN151E).lock);
    qrn151e_block_pack(family_holders(FAMILY_QRN151E).props, module.data());
  }
  module[4] = 16;  // 25K
  s151.set_block(module);

  // The list starts on the port of the start model, though another
  // simulated port is listed before it.
  widget_t* ports = must("combo_box_ex_serial");
  combo_box_reset_options(ports);
  ASSERT_TRUE(rescan());
  ASSERT_TRUE(has_option(ports, "ttySIM-QRN120E"));
  EXPECT_EQ(text("combo_box_ex_dev"), "QRN151E");
  EXPECT_EQ(widget_get_text_string(ports), "ttySIM-QRN151E");

  // Connect, read, edit, write and read back the start model.
  ASSERT_TRUE(tw_test::click(home(), "button"));
  ASSERT_TRUE(finished("连接成功", &family_holders(FAMILY_QRN151E).connect_thread)) << progress_text("label3");
  EXPECT_NE(tw_test::read_file(p_v_info_path().c_str()).find("QRN151E, 18-03-0A, 01-05\r\n"), std::string::npos);

  ASSERT_TRUE(tw_test::click(home(), "button_read"));
  ASSERT_TRUE(finished("读配置完成")) << progress_text("label3");
  EXPECT_EQ(code_view_block(), bytes_of(module));
  {
    mutex_hold hold(family_holders(FAMILY_QRN151E).lock);
    EXPECT_EQ(tk_object_get_prop_uint8(family_holders(FAMILY_QRN151E).props, "can_baud_rate", 0), 16);
    // What the CAN page does with a new rate: the property, the block, the code text.
    tk_object_set_prop_uint8(family_holders(FAMILY_QRN151E).props, "can_baud_rate", 3);
    qrn151e_set_byte(qrn151e_state().qrn151e_block, 4, 3);
    qrn151e_render(home(), nullptr);
  }
  const std::vector<uint8_t> shown = code_view_block();
  ASSERT_EQ(shown.size(), QRN151E_BLOCK_SIZE);
  EXPECT_EQ(shown[4], 3);

  ASSERT_TRUE(tw_test::click(home(), "button_write"));
  ASSERT_TRUE(finished("写配置完成", &family_holders(FAMILY_QRN151E).write_thread)) << progress_text("label3");
  EXPECT_EQ(bytes_of(s151.block()), shown);

  {
    mutex_hold hold(family_holders(FAMILY_QRN151E).lock);
    tk_object_set_prop_uint8(family_holders(FAMILY_QRN151E).props, "can_baud_rate", 9);
  }
  ASSERT_TRUE(tw_test::click(home(), "button_read"));
  ASSERT_TRUE(finished("读配置完成")) << progress_text("label3");
  {
    mutex_hold hold(family_holders(FAMILY_QRN151E).lock);
    EXPECT_EQ(tk_object_get_prop_uint8(family_holders(FAMILY_QRN151E).props, "can_baud_rate", 0), 3);
  }

  // QRN120E on its own port: connect, read, write; the module keeps what the code view showed.
  ASSERT_NO_FATAL_FAILURE(disconnect());
  EXPECT_EQ(family_holders(FAMILY_QRN151E).com_handle, nullptr);
  choose_model("QRN120E");
  ASSERT_NE(family_record(FAMILY_QRN120E), nullptr);
  std::array<uint8_t, module_sim::kBlockSize> block120{};
  qrn120e_block_pack(family_record(FAMILY_QRN120E)->props, block120.data());
  block120[4] = 3;  // 20k
  s120.set_block(block120);
  ASSERT_NO_FATAL_FAILURE(connect_on("QRN120E", "ttySIM-QRN120E", &family_record(FAMILY_QRN120E)->connect_thread));
  ASSERT_TRUE(tw_test::click(home(), "button_read"));
  ASSERT_TRUE(finished("读配置完成", &family_record(FAMILY_QRN120E)->read_thread)) << progress_text("label3");
  EXPECT_EQ(tk_object_get_prop_uint8(family_record(FAMILY_QRN120E)->props, "can_bps_qrn120e", 0), 3);
  {
    mutex_hold hold(family_record(FAMILY_QRN120E)->lock);
    tk_object_set_prop_uint8(family_record(FAMILY_QRN120E)->props, "uart_bps_qrn120e", 6);  // 9600
    qrn120e_render(family_record(FAMILY_QRN120E));
  }
  const std::vector<uint8_t> shown120 = code_view_block();
  ASSERT_EQ(shown120.size(), QRN120E_BLOCK_SIZE);
  EXPECT_EQ(shown120[0], 6);
  ASSERT_TRUE(tw_test::click(home(), "button_write"));
  ASSERT_TRUE(finished("写配置完成", &family_record(FAMILY_QRN120E)->write_thread)) << progress_text("label3");
  EXPECT_EQ(bytes_of(s120.block()), shown120);

  // QRN260F on its own port.
  ASSERT_NO_FATAL_FAILURE(disconnect());
  EXPECT_EQ(family_record(FAMILY_QRN120E)->com_handle, nullptr);
  choose_model("QRN260F");
  ASSERT_NE(family_record(FAMILY_QRN260F), nullptr);
  s260.clear_received();
  ASSERT_NO_FATAL_FAILURE(connect_on("QRN260F", "ttySIM-QRN260F", &family_record(FAMILY_QRN260F)->connect_thread));
  // "config", then the read-all that tells a module is there.
  const std::vector<uint8_t> config = {0x63, 0x6F, 0x6E, 0x66, 0x69, 0x67, 0x00, 0xAA, 0x02, 0x05, 0xFF, 0x35, 0x46};
  EXPECT_EQ(s260.received(), config);
  tw_test::save_screenshot(home(), "home_page_newcomer_qrn260f_connected");
}

}  // namespace
