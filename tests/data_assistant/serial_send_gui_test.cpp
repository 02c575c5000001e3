// The serial send dialog through its widgets, against the simulator.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/tk_gui.h"
#include "data_assistant/data_assistant_gui.h"
#include "device/checks.h"
#include "device/dev_info.h"
#include "device/family.h"
#include "hex_bytes.h"
#include "home_page_fixture.h"
#include "modal_catcher.h"
#include "serial/com_channel.h"
#include "qrn260f_sim_fixture.h"
#include "tw_gui_test.h"

namespace {

using home_fixture::choose_model;
using home_fixture::home;

// Opens the send dialog over the home page with a simulated module on the family's port. Tests set
// the widgets, press send and compare the bytes that reach the simulator.
class SerialSend : public home_fixture::HomeTest {
 protected:
  void SetUp() override {
    // A fatal failure inside the base SetUp returns from that function alone; the macro makes this
    // one stop as well.
    ASSERT_NO_FATAL_FAILURE(HomeTest::SetUp());
    // The port is attached before the dialog is initialised, so the initialiser meets the state
    // that follows a connect.
    ASSERT_TRUE(m_.attach());
    dialog_ = window_open("serial_send");
    ASSERT_NE(dialog_, nullptr);
    ASSERT_EQ(serial_send_init(dialog_, family_context(FAMILY_QRN260F)), RET_OK);
    tw_test::pump(5);
  }
  void TearDown() override {
    // The pointer is null when SetUp stopped early or a test closed the dialog itself. The dialog
    // goes before the port it writes to.
    if (dialog_ != nullptr) window_close(dialog_);
    tw_test::pump(5);
    m_.detach();
    HomeTest::TearDown();
  }

  widget_t* w(const char* name) {
    widget_t* found = widget_lookup(dialog_, name, true);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // A failed assertion here leaves this helper, not the test that called it.
  void choose(const char* combo, const char* text) { ASSERT_TRUE(choose_option(w(combo), text)) << text; }
  // Types into an edit as a user would, so that its limits apply.
  void type(const char* edit, const std::string& text) {
    // Clearing first makes the typed text replace what an earlier case left in the edit.
    widget_set_text_utf8(w(edit), "");
    tw_test::type_text(w(edit), text);
  }
  // The frame the send button writes; empty when nothing arrives.
  std::vector<uint8_t> send_and_receive(size_t expect, int timeout_ms = 2000) {
    // Bytes from an earlier send are dropped before the click, so the result belongs to this
    // click.
    m_.sim().clear_received();
    EXPECT_TRUE(tw_test::click(dialog_, "button_send"));
    // Callers that expect no frame ask for one byte with a short timeout, so that any byte would
    // end the wait. The pumping afterwards gives surplus bytes a chance to show up in the size
    // check.
    m_.sim().wait_received(expect, timeout_ms);
    tw_test::pump(20);
    return m_.sim().received();
  }

  qrn260f_sim_t m_;
  // A test that closes the dialog must set this to null, or TearDown closes it a second time.
  widget_t* dialog_ = nullptr;
};

TEST_F(SerialSend, OptionsAndStartValues) {
  // The option values are the numbers that go into the frame: the route as 1 to 5, and the flag
  // bits 8 (0x08) and 128 (0x80), which add up to 0x88.
  struct combo_t {
    const char* name;
    std::vector<std::pair<int32_t, std::string>> options;
    int32_t start;
  } combos[] = {
      {"combo_box_ex_channal",
       {{1, "UART1_TO_CANFD1"}, {2, "UART1_TO_CANFD2"}, {3, "UART2_TO_CANFD2"}, {4, "SPI1_TO_CANFD1"}, {5, "SPI2_TO_CANFD2"}},
       1},
      {"combo_box_ex_frame_type", {{0, "标准帧"}, {8, "扩展帧"}}, 0},
      {"combo_box_ex_can_canfd_or", {{0, "CANFD不加速"}, {128, "CANFD加速"}}, 0},
  };
  for (const combo_t& c : combos) {
    widget_t* combo = w(c.name);
    std::vector<std::pair<int32_t, std::string>> seen;
    for (int32_t i = 0; i < combo_box_count_options(combo); i++)
      seen.push_back({combo_box_get_option_value(combo, i), combo_box_get_option_text(combo, i)});
    // Comparing whole vectors checks the order and number of options as well as their values and
    // texts.
    EXPECT_EQ(seen, c.options) << c.name;
    EXPECT_EQ(widget_get_value_int(combo), c.start) << c.name;
  }
  EXPECT_EQ(widget_get_value_int(w("hex_flag")), 1);
  EXPECT_EQ(serial_send_init(nullptr, nullptr), RET_BAD_PARAMS);
  EXPECT_TRUE(tw_test::log_contains("serial_send_init:"));
  EXPECT_TRUE(tw_test::log_contains("condition(win != NULL) failed!\n"));
}

TEST_F(SerialSend, FramesWrittenToTheQrn260fPort) {
  // Frame layout: a first byte that follows the port (AA for UART1, AB for UART2, AC for SPI), a
  // length, 04, the route, the flags, four identifier bytes with the low one first, then data. The
  // length counts what follows it without the CRC: 0A is 10 for the first case's 12 bytes.
  // Identifier 291 is 0x123, sent as 23 01 00 00. An odd digit is filled up on the right, so "1"
  // becomes 10, and "0g" becomes 00.
  struct case_t {
    const char* route;
    const char* frame_type;
    const char* canfd;
    const char* id;
    const char* data;
    const char* frame;  // without its CRC
  } cases[] = {
      {"UART1_TO_CANFD1", "标准帧", "CANFD不加速", "291", "112233", "AA 0A 04 01 00 23 01 00 00 11 22 33"},
      {"UART1_TO_CANFD1", "标准帧", "CANFD不加速", "0", "1", "AA 08 04 01 00 00 00 00 00 10"},
      {"UART1_TO_CANFD2", "标准帧", "CANFD不加速", "1", "1234567", "AA 0B 04 02 00 01 00 00 00 12 34 56 70"},
      {"SPI2_TO_CANFD2", "扩展帧", "CANFD加速", "305419896", "", "AC 07 04 05 88 78 56 34 12"},
      {"UART2_TO_CANFD2", "标准帧", "CANFD不加速", "2047", "", "AB 07 04 03 00 FF 07 00 00"},
      {"SPI1_TO_CANFD1", "扩展帧", "CANFD不加速", "0", "0g", "AC 08 04 04 08 00 00 00 00 00"},
  };
  for (const case_t& c : cases) {
    // The combo boxes are set before the edits, since the data edit's length limit depends on the
    // CANFD choice.
    choose("combo_box_ex_channal", c.route);
    choose("combo_box_ex_frame_type", c.frame_type);
    choose("combo_box_ex_can_canfd_or", c.canfd);
    type("serial_send_id", c.id);
    type("serial_send_data", c.data);
    const std::vector<uint8_t> want = hex_bytes(c.frame);
    std::vector<uint8_t> got = send_and_receive(want.size() + 2);
    // The size check is fatal because the lines below index up to the last CRC byte.
    ASSERT_EQ(got.size(), want.size() + 2) << c.route << " " << c.data;
    EXPECT_EQ(hex_of(got.data(), want.size()), c.frame);
    // The CRC covers the frame from its first byte up to the CRC itself.
    const uint16_t crc = crc16_x25(got.data(), want.size());
    EXPECT_EQ(got[want.size()], crc & 0xFF) << "always with its CRC, low byte first";
    EXPECT_EQ(got[want.size() + 1], crc >> 8);
  }
}

TEST_F(SerialSend, DataEditTakes128CharactersOnlyWithCanFd) {
  const std::string text(130, 'a');
  type("serial_send_data", text);
  // Without CANFD加速 the edit stops at 16 hex digits, the 8 data bytes of a classic CAN frame.
  EXPECT_EQ(widget_get_text_string(w("serial_send_data")).size(), 16u);
  choose("combo_box_ex_can_canfd_or", "CANFD加速");
  // The text is typed again because the characters refused under the smaller limit are gone.
  type("serial_send_data", text);
  EXPECT_EQ(widget_get_text_string(w("serial_send_data")), std::string(128, 'a'));
  // 75 is 9 header bytes, 64 data bytes from 128 digits, and 2 CRC bytes.
  std::vector<uint8_t> got = send_and_receive(75);
  ASSERT_EQ(got.size(), 75u) << "64 data bytes";
  // Index 4 holds the flags: 128 for CANFD加速 and nothing added for a standard frame. Data starts
  // at index 9.
  EXPECT_EQ(got[4], 0x80);
  EXPECT_EQ(hex_of(got.data() + 9, 2), "AA AA");
}

// Only identifiers a CAN bus carries: 0x7FF standard, 0x1FFFFFFF extended.
TEST_F(SerialSend, IdentifierLimitsOfTheBus) {
  // The cases sit on both sides of each limit: 2047 is 0x7FF and 536870911 is 0x1FFFFFFF.
  struct case_t {
    const char* frame_type;
    const char* id;
    bool sent;
  } cases[] = {
      {"标准帧", "2047", true},
      {"标准帧", "2048", false},
      {"标准帧", "4096", false},
      {"扩展帧", "536870911", true},
      {"扩展帧", "536870912", false},
  };
  for (const case_t& c : cases) {
    choose("combo_box_ex_frame_type", c.frame_type);
    type("serial_send_id", c.id);
    type("serial_send_data", "11");
    // A sent frame has 9 header bytes, 1 data byte and 2 CRC bytes, 12 in all. A refused one is
    // judged by 200 ms of silence.
    std::vector<uint8_t> got = send_and_receive(c.sent ? 12 : 1, c.sent ? 2000 : 200);
    EXPECT_EQ(got.size(), c.sent ? 12u : 0u) << c.frame_type << " " << c.id;
  }
  type("serial_send_id", "1073741824");
  EXPECT_EQ(widget_get_text_string(w("serial_send_id")), "107374182") << "a digit too many is not taken";
  // A standard identifier typed under the extended limit is refused once the
  // type goes back to standard.
  choose("combo_box_ex_frame_type", "扩展帧");
  // The edit is not touched after this, so the later refusal depends on the frame type at the time
  // of sending.
  type("serial_send_id", "4096");
  choose("combo_box_ex_frame_type", "标准帧");
  EXPECT_TRUE(send_and_receive(1, 200).empty());
}

TEST_F(SerialSend, TheHomePageButtonOpensItOnceShownAndExitEndsIt) {
  // The fixture's own dialog has to go first, or the timer below would find it by name instead of
  // the one the button opens.
  window_close(dialog_);
  dialog_ = nullptr;
  tw_test::pump(5);
  // The home page's button, once shown, opens the dialog modally.
  widget_t* button = home_fixture::must("button_serial_assistant");
  widget_set_visible(button, true);
  widget_set_enable(button, true);
  tw_test::pump(5);
  // A modal dialog runs its own event loop inside the click, so the test cannot act on it from the
  // next statement. A timer does so instead: it repeats until the dialog exists, notes the route,
  // presses exit and ends itself.
  struct exit_clicker_t {
    int seen = 0;
    std::string route;
    static ret_t tick(void* ctx) {
      auto* self = static_cast<exit_clicker_t*>(ctx);
      widget_t* d = widget_child(window_manager(), "serial_send");
      if (d == nullptr) return RET_REPEAT;
      self->seen++;
      // The text is copied before the exit click, as the widgets go away with the dialog.
      self->route = widget_get_text_string(widget_lookup(d, "combo_box_ex_channal", true));
      tw_test::click(d, "button_exit");
      return RET_REMOVE;
    }
  } clicker;
  // The timer must be running before the click that opens the dialog.
  const uint32_t timer = timer_add(exit_clicker_t::tick, &clicker, 20);
  ASSERT_TRUE(tw_test::click(home(), "button_serial_assistant"));
  tw_test::pump(20);
  // Covers a dialog that never appeared: the timer would still be active and holds a pointer to
  // the local clicker.
  timer_remove(timer);
  EXPECT_EQ(clicker.seen, 1);
  EXPECT_EQ(clicker.route, "UART1_TO_CANFD1") << "opened with its initialiser";
  EXPECT_EQ(widget_child(window_manager(), "serial_send"), nullptr);
  // Hides and disables the button again, undoing the two calls made before the click.
  widget_set_visible(button, false);
  widget_set_enable(button, false);
}

}  // namespace
