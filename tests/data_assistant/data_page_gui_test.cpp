// The data page through its widgets, with the data link on a simulated
// QRN260F module in transfer mode.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QApplication>
#include <QMouseEvent>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "toolkit/navigator.h"
#include "toolkit/tk_gui.h"
#include "data_assistant/can_log.h"
#include "data_assistant/data_assistant_gui.h"
#include "data_assistant/data_form.h"
#include "data_assistant/data_link.h"
#include "data_assistant/data_settings.h"
#include "data_assistant/record_file.h"
#include "device/dev_info.h"
#include "hex_bytes.h"
#include "home_page_fixture.h"
#include "modal_catcher.h"
#include "python_can.h"
#include "serial/com_channel.h"
#include "qrn260f_sim_fixture.h"
#include "tw_gui_test.h"
#include "tw_test.h"

namespace {

namespace fs = std::filesystem;
using home_fixture::choose_model;
using home_fixture::home;

QWidget* qw(widget_t* w) { return reinterpret_cast<QWidget*>(w); }

// A tx or rx record as the table's test sees it.
struct rec_t {
  uint32_t direction;
  uint32_t id;
  std::string data;
  bool operator==(const rec_t& o) const { return direction == o.direction && id == o.id && data == o.data; }
};

std::ostream& operator<<(std::ostream& os, const rec_t& r) {
  return os << (r.direction == FRAME_TX ? "tx " : "rx ") << std::hex << r.id << " [" << r.data << "]";
}

std::vector<rec_t> records(uint32_t direction) {
  std::vector<rec_t> out;
  data_link_t* link = data_link();
  data_link_lock(link);
  const record_list_t* list = data_link_records(link);
  for (uint32_t i = 0; i < record_list_count(list); i++) {
    const auto* r = static_cast<const frame_record_t*>(record_list_get(list, i));
    if (r->direction == direction) out.push_back({r->direction, r->id, hex_of(r->data, size_t(r->length))});
  }
  data_link_unlock(link);
  return out;
}

// The record list held on another thread from the constructor until
// release() (at most 5 s): the send worker cannot finish a frame meanwhile,
// however late a loaded machine runs the test. A refresh the link still
// owes for earlier rows (it runs within a read slice) would read the list
// on this thread while it is held and stall the page: it runs first.
class records_held_t {
 public:
  records_held_t() {
    tw_test::pump(2 * DATA_LINK_REFRESH_MS + 150);
    holder_ = std::thread([this] {
      data_link_lock(data_link());
      held_ = true;
      for (int i = 0; i < 5000 && !released_; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      data_link_unlock(data_link());
    });
    while (!held_) std::this_thread::yield();
  }
  ~records_held_t() { release(); }
  records_held_t(const records_held_t&) = delete;
  records_held_t& operator=(const records_held_t&) = delete;
  // Lets go and waits for the holder to have let go.
  void release() {
    released_ = true;
    if (holder_.joinable()) holder_.join();
  }

 private:
  std::atomic<bool> held_{false}, released_{false};
  std::thread holder_;
};

class DataPage : public home_fixture::HomeTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(HomeTest::SetUp());
    // The page's choices of an earlier test (a paused table...) are not this one's.
    fs::remove(data_settings_path());
    ASSERT_TRUE(m_.attach());
  }
  void TearDown() override {
    close_page();
    data_link_set_state(data_link(), DATA_LINK_PAUSED);
    data_link_set_port(data_link(), nullptr);
    m_.detach();
    HomeTest::TearDown();
  }

  // Opens the page for the QRN260F family, as the progress window does, and waits for the link.
  widget_t* open_page() {
    EXPECT_EQ(navigator_to_with_context("data_page", family_context(FAMILY_QRN260F)), RET_OK);
    page_ = widget_child(window_manager(), "data_page");
    EXPECT_NE(page_, nullptr);
    EXPECT_TRUE(m_.sim().wait_received(9, 2000)) << "transfer";
    EXPECT_TRUE(tw_test::wait_gui([&] { return m_.sim().transfer_mode(); }, 2000));
    m_.sim().clear_received();
    tw_test::pump(5);
    data_link_clear(data_link());  // the program's one link outlives every test
    table_client_set_rows(w("table_client"), 0);
    return page_;
  }
  void close_page() {
    if (page_ != nullptr && widget_child(window_manager(), "data_page") == page_) window_close(page_);
    page_ = nullptr;
    tw_test::pump(5);
  }

  widget_t* w(const char* name) {
    widget_t* found = page_ ? widget_lookup(page_, name, true) : nullptr;
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  std::string text(const char* name) { return widget_get_text_string(w(name)); }
  void choose(const char* combo, const char* option) { ASSERT_TRUE(choose_option(w(combo), option)) << combo; }
  // Moves the combo box to the option with that text by arrow keys, as a
  // user does; false when it did not get there (a box that takes no input
  // stays as it was).
  bool pick(const char* combo, const char* option) {
    widget_t* c = w(combo);
    int32_t want = -1;
    for (int32_t i = 0; i < combo_box_count_options(c); i++)
      if (option == std::string(combo_box_get_option_text(c, i))) want = i;
    if (want < 0) return false;
    for (int32_t n = combo_box_count_options(c); n > 0 && combo_box_get_selected_index(c) != want; n--)
      QTest::keyClick(qw(c), combo_box_get_selected_index(c) < want ? Qt::Key_Down : Qt::Key_Up);
    tw_test::pump(2);
    return widget_get_text_string(c) == option;
  }
  std::vector<std::string> options(const char* combo) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < combo_box_count_options(w(combo)); i++) out.push_back(combo_box_get_option_text(w(combo), i));
    return out;
  }
  void set_text(const char* edit, const std::string& t) {
    widget_set_text_utf8(w(edit), t.c_str());
    tw_test::pump(2);
  }
  void check(const char* name, bool on) {
    if ((widget_get_value_int(w(name)) != 0) != on) {
      ASSERT_TRUE(tw_test::click(w(name)));
    }
    tw_test::pump(2);
  }
  // Clicks the write button; the message any "err_display" showed ("" for none).
  std::string write_once() {
    modal_catcher_t modal;
    EXPECT_TRUE(tw_test::click(w("button_write")));
    tw_test::pump(10);
    return modal.seen ? modal.text : "";
  }
  bool wait_tx(size_t n) {
    return tw_test::wait_gui([&] { return records(FRAME_TX).size() >= n && data_link_finished(data_link()); }, 3000);
  }
  std::string cell(int row, int col) {
    auto* view = static_cast<QTableView*>(qw(w("table_client")));
    return view->model()->index(row, col).data().toString().toStdString();
  }

  qrn260f_sim_t m_;
  widget_t* page_ = nullptr;
};

TEST_F(DataPage, OptionListsAndTheDefaultsOfANewSettingsFile) {
  fs::remove("./setting.json");
  open_page();
  EXPECT_EQ(options("combo_box_ex_channel"),
            (std::vector<std::string>{"uart1-can1", "uart1-can2", "uart2-can2", "spi1-can1", "spi1-can2"}));
  EXPECT_EQ(options("combo_box_type_1"), (std::vector<std::string>{"标准帧", "扩展帧"}));
  EXPECT_EQ(options("combo_box_type_2"), (std::vector<std::string>{"CAN", "CANFD"}));
  EXPECT_EQ(options("combo_box_ex_crc_mode"), (std::vector<std::string>{"带校验", "不带校验"}));
  EXPECT_EQ(options("combo_box_ex_data_len"),
            (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8"}));

  tk_object_t* conf = conf_json_load("./setting.json", false);
  ASSERT_NE(conf, nullptr) << "recreated";
  EXPECT_EQ(tk_object_get_prop_count(conf), DATA_SETTINGS_DEFAULT_COUNT);
  for (const data_setting_t& d : DATA_SETTINGS_DEFAULTS) EXPECT_EQ(tk_object_get_prop_string(conf, d.key), d.value);
  tk_object_unref(conf);
  EXPECT_EQ(text("combo_box_ex_channel"), "uart1-can1");
  EXPECT_EQ(text("combo_box_ex_data_len"), "8");
  EXPECT_EQ(text("edit_data"), "00 11 22 33 44 55 66 77");
  EXPECT_EQ(data_link_state(data_link()), DATA_LINK_RECEIVING);

  // The shown choices are the ones sent: CRC on, as the layout shows it.
  EXPECT_EQ(write_once(), "");
  ASSERT_TRUE(wait_tx(1));
  EXPECT_EQ(text("edit_send_frame"), "AA 0F 04 01 00 01 00 00 00 00 11 22 33 44 55 66 77 BE 89 ");
  ASSERT_TRUE(m_.sim().wait_received(19, 2000));
  EXPECT_EQ(hex_of(m_.sim().received().data(), 19), "AA 0F 04 01 00 01 00 00 00 00 11 22 33 44 55 66 77 BE 89");
  EXPECT_EQ(data_page_init(nullptr, nullptr), RET_BAD_PARAMS);
  EXPECT_TRUE(tw_test::log_contains("data_page_init:"));
}

TEST_F(DataPage, IdentifierAndDataChecks) {
  open_page();
  m_.sim().set_transfer_crc(false);
  choose("combo_box_ex_crc_mode", "不带校验");
  struct case_t {
    const char* format;
    const char* length;
    const char* id;
    const char* data;
    const char* message;  // nullptr: sent
    const char* frame;    // what "edit_send_frame" shows
  } cases[] = {
      {"标准帧", "0", "800", "", DATA_TEXT_ID_STANDARD, nullptr},
      {"标准帧", "0", "7ff", "", nullptr, "AA 05 04 01 00 FF 07 00 00 "},
      {"扩展帧", "0", "20000000", "", DATA_TEXT_ID_EXTENDED, nullptr},
      {"扩展帧", "0", "1fffffff", "", nullptr, "AA 05 04 01 08 FF FF FF 1F "},
      {"标准帧", "8", "1", "0011223344556677", nullptr, "AA 0D 04 01 00 01 00 00 00 00 11 22 33 44 55 66 77 "},
      {"标准帧", "8", "1", "00 11 22 33 44 55 66 77", nullptr, "AA 0D 04 01 00 01 00 00 00 00 11 22 33 44 55 66 77 "},
      {"标准帧", "8", "1", "00112233", DATA_TEXT_DATA_FORMAT, nullptr},
      {"标准帧", "2", "1", "0011223344", nullptr, "AA 07 04 01 00 01 00 00 00 00 11 "},
      {"标准帧", "0", "1", "not even data", nullptr, "AA 05 04 01 00 01 00 00 00 "},
  };
  size_t sent = 0;
  for (const case_t& c : cases) {
    set_text("edit_send_frame", "");
    choose("combo_box_type_1", c.format);
    choose("combo_box_ex_data_len", c.length);
    set_text("edit_can_id", c.id);
    set_text("edit_data", c.data);
    EXPECT_EQ(write_once(), c.message ? c.message : "") << c.id << " " << c.data;
    if (c.message) {
      EXPECT_EQ(text("edit_send_frame"), "") << "nothing composed";
      EXPECT_TRUE(widget_get_enable(w("button_write")));
      continue;
    }
    EXPECT_EQ(text("edit_send_frame"), c.frame);
    ASSERT_TRUE(wait_tx(++sent)) << c.id;
    ASSERT_TRUE(tw_test::wait_gui([&] { return widget_get_enable(w("button_write")); }, 2000)) << "enabled again";
  }
  EXPECT_EQ(records(FRAME_TX).size(), sent) << "refused frames are not sent";

  // A refused first frame: timed sending does not start.
  choose("combo_box_type_1", "标准帧");
  set_text("edit_can_id", "800");
  {
    modal_catcher_t modal;
    ASSERT_TRUE(tw_test::click(w("check_button_send_timer")));
    tw_test::pump(10);
    EXPECT_EQ(modal.text, DATA_TEXT_ID_STANDARD);
  }
  EXPECT_EQ(widget_get_value_int(w("check_button_send_timer")), 0);
  for (const char* name : {"edit_data_add", "edit_id_add", "edit_timer", "check_button_id_add",
                           "check_button_data_add", "button_write"})
    EXPECT_TRUE(widget_get_enable(w(name))) << name;
  tw_test::pump(50);
  EXPECT_EQ(records(FRAME_TX).size(), sent);
  set_text("edit_can_id", "1");

  // Length 0: 9 bytes, 11 with CRC, shown and sent.
  choose("combo_box_ex_data_len", "0");
  m_.sim().set_transfer_crc(true);
  choose("combo_box_ex_crc_mode", "带校验");
  m_.sim().clear_received();
  EXPECT_EQ(write_once(), "");
  EXPECT_EQ(text("edit_send_frame").size(), 11u * 3);
  ASSERT_TRUE(m_.sim().wait_received(11, 2000));
  EXPECT_EQ(m_.sim().received().size(), 11u);
}

TEST_F(DataPage, TimedSendingCountsDataAndIdentifierUp) {
  open_page();
  choose("combo_box_ex_data_len", "2");
  set_text("edit_can_id", "7fe");
  set_text("edit_data", "00 FE");
  check("check_button_id_add", true);
  set_text("edit_id_add", "1");
  check("check_button_data_add", true);
  set_text("edit_data_add", "1");
  set_text("edit_timer", "20");
  check("check_button_send_timer", true);
  for (const char* name : {"edit_data_add", "edit_id_add", "edit_timer", "check_button_id_add",
                           "check_button_data_add", "button_write"})
    EXPECT_FALSE(widget_get_enable(w(name))) << name;
  ASSERT_TRUE(wait_tx(4));
  check("check_button_send_timer", false);
  for (const char* name : {"edit_data_add", "edit_id_add", "edit_timer", "check_button_id_add",
                           "check_button_data_add"})
    EXPECT_TRUE(widget_get_enable(w(name))) << name;
  ASSERT_TRUE(tw_test::wait_gui([&] { return widget_get_enable(w("button_write")); }, 2000));

  std::vector<rec_t> tx = records(FRAME_TX);
  ASSERT_GE(tx.size(), 4u);
  const std::vector<rec_t> want = {
      {FRAME_TX, 0x7FE, "00 FE"}, {FRAME_TX, 0x7FF, "00 FF"}, {FRAME_TX, 0x000, "01 00"}, {FRAME_TX, 0x001, "01 01"}};
  EXPECT_EQ(std::vector<rec_t>(tx.begin(), tx.begin() + 4), want);
  EXPECT_EQ(text("edit_can_id"), "7fe") << "the edits are not updated";
  EXPECT_EQ(text("edit_data"), "00 FE");
  // The simulator loops every one back.
  ASSERT_TRUE(tw_test::wait_gui([&] { return records(FRAME_RX).size() >= tx.size(); }, 3000));
  EXPECT_EQ(records(FRAME_RX)[2], (rec_t{FRAME_RX, 0, "01 00"}));
}

// While frames go out on the timer, the choices that shape them take no
// input: every frame is the first one, with its format, route and check.
TEST_F(DataPage, TimedSendingKeepsTheFrameItStartedWith) {
  open_page();
  choose("combo_box_type_1", "扩展帧");
  choose("combo_box_ex_data_len", "2");
  set_text("edit_can_id", "12345");
  set_text("edit_data", "01 02");
  set_text("edit_timer", "10");
  m_.sim().clear_requests();
  check("check_button_send_timer", true);
  ASSERT_TRUE(wait_tx(2));
  const char* const shaping[] = {"combo_box_ex_channel", "combo_box_type_1", "combo_box_type_2",
                                 "combo_box_ex_data_len", "combo_box_ex_crc_mode"};
  for (const char* name : shaping) EXPECT_FALSE(widget_get_enable(w(name))) << name;
  const struct {
    const char* combo;
    const char* option;
  } tries[] = {{"combo_box_type_1", "标准帧"},
               {"combo_box_ex_crc_mode", "不带校验"},
               {"combo_box_ex_channel", "spi1-can2"},
               {"combo_box_type_2", "CANFD"},
               {"combo_box_ex_data_len", "5"}};
  for (const auto& t : tries) {
    EXPECT_FALSE(pick(t.combo, t.option)) << t.option;
    tw_test::pump(30);  // a few ticks after each
  }
  check("check_button_send_timer", false);
  ASSERT_TRUE(tw_test::wait_gui([&] { return data_link_finished(data_link()); }, 2000));
  tw_test::pump(100);

  const size_t sent = records(FRAME_TX).size();
  ASSERT_GE(sent, 5u);
  ASSERT_TRUE(m_.sim().wait_requests(sent, 2000)) << "every frame sent is one the module takes";
  const std::vector<module_sim::Request> got = m_.sim().requests();
  const std::string first = hex_of(got[0].bytes.data(), got[0].bytes.size());
  EXPECT_EQ(first.substr(0, 11 * 3 - 1), "AA 09 04 01 08 45 23 01 00 01 02");
  EXPECT_EQ(got[0].bytes.size(), 13u) << "with its CRC";
  for (const module_sim::Request& r : got) {
    EXPECT_EQ(r.kind, module_sim::RequestKind::TransferFrame);
    EXPECT_EQ(hex_of(r.bytes.data(), r.bytes.size()), first) << "frame " << r.number;
  }
  for (const char* name : shaping) EXPECT_TRUE(widget_get_enable(w(name))) << name;
  EXPECT_TRUE(pick("combo_box_type_1", "标准帧")) << "stopped, the form takes input again";
}

TEST_F(DataPage, ATimerTickWhileAFrameIsStillGoingOutSendsNothing) {
  open_page();
  check("check_button_read_puase", true);
  choose("combo_box_ex_data_len", "1");
  set_text("edit_can_id", "1");
  set_text("edit_data", "01");
  check("check_button_data_add", true);
  set_text("edit_timer", "5");
  records_held_t held;
  check("check_button_send_timer", true);
  tw_test::pump(250);  // some fifty ticks
  check("check_button_send_timer", false);
  held.release();
  ASSERT_TRUE(wait_tx(1));
  tw_test::pump(100);
  EXPECT_EQ(records(FRAME_TX), (std::vector<rec_t>{{FRAME_TX, 1, "01"}})) << "one frame for all those ticks";
}

TEST_F(DataPage, RowsNewestFirstWithTheirStylesAndTheWholeDataOnHover) {
  open_page();
  std::vector<uint8_t> forty(40);
  for (size_t i = 0; i < forty.size(); i++) forty[i] = uint8_t(i);
  m_.sim().send_frame(5, 0x88, 0x1234567, forty);
  m_.sim().send_frame(1, 0x00, 0x12, {0xAB});
  ASSERT_TRUE(tw_test::wait_gui([&] { return table_client_get_rows(w("table_client")) == 2; }, 3000));
  const std::vector<std::string> newest = {"1", "", "uart1-can1", "0x12 ", "标准帧-can", "rx", "1", "AB "};
  for (int col = 0; col < 8; col++)
    if (col != 1) {
      EXPECT_EQ(cell(0, col), newest[size_t(col)]) << col;
    }
  // The time to the millisecond, of the record's own second.
  EXPECT_TRUE(std::regex_match(cell(0, 1), std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3}")))
      << cell(0, 1);
  std::string full_time;  // the newest record's, to the microsecond
  {
    data_link_lock(data_link());
    const record_list_t* list = data_link_records(data_link());
    const auto* newest = static_cast<const frame_record_t*>(record_list_get(list, record_list_count(list) - 1));
    char t[FRAME_TIME_SIZE];
    full_time = frame_time_fine(*newest, 6, t);
    EXPECT_EQ(cell(0, 1), std::string(newest->time) + full_time.substr(19, 4));
    data_link_unlock(data_link());
  }
  EXPECT_EQ(cell(1, 0), "2");
  EXPECT_EQ(cell(1, 2), "spi1-can2");
  EXPECT_EQ(cell(1, 3), "0x1234567 ");
  EXPECT_EQ(cell(1, 4), "扩展帧-canfd");
  EXPECT_EQ(cell(1, 6), "40");
  const std::string all = data_hex_text(forty.data(), forty.size());
  EXPECT_EQ(cell(1, 7), all.substr(0, 62) + "...");
  auto* view = static_cast<QTableView*>(qw(w("table_client")));
  EXPECT_EQ(view->model()->index(0, 3).data(Qt::UserRole + 1).toString(), "even");
  EXPECT_EQ(view->model()->index(1, 3).data(Qt::UserRole + 1).toString(), "odd");

  // The pointer rests on the data cell: after 500 ms the whole data.
  tw_test::pump(20);
  modal_catcher_t info("data_info", "edit_data");
  const QPoint at = view->visualRect(view->model()->index(1, 7)).center();
  QMouseEvent move(QEvent::MouseMove, at, view->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  const auto rested = std::chrono::steady_clock::now();
  QApplication::sendEvent(view->viewport(), &move);
  ASSERT_TRUE(tw_test::wait_gui([&] { return info.seen > 0; }, 3000));
  // Seen within the catcher's 10 ms tick of opening; a timer may fire 5 %
  // early. A loaded machine only shows it later.
  EXPECT_GE(std::chrono::steady_clock::now() - rested, std::chrono::milliseconds(450)) << "before 500 ms";
  EXPECT_EQ(info.text, all);
  // Leaving in time shows nothing.
  QApplication::sendEvent(view->viewport(), &move);
  const QPoint other = view->visualRect(view->model()->index(0, 7)).center();
  QMouseEvent away(QEvent::MouseMove, other, view->viewport()->mapToGlobal(other), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(view->viewport(), &away);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(view->viewport(), &leave);
  tw_test::pump(700);
  EXPECT_EQ(info.seen, 1);

  // On the time cell: the whole time, to the microsecond.
  const QPoint on_time = view->visualRect(view->model()->index(0, 1)).center();
  QMouseEvent to_time(QEvent::MouseMove, on_time, view->viewport()->mapToGlobal(on_time), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(view->viewport(), &to_time);
  ASSERT_TRUE(tw_test::wait_gui([&] { return info.seen == 2; }, 2000));
  EXPECT_EQ(info.text, full_time);
  EXPECT_EQ(full_time.size(), 26u);
  QApplication::sendEvent(view->viewport(), &leave);

  tw_test::save_screenshot(page_, "data_page");
  ASSERT_TRUE(tw_test::click(w("button_clear")));
  EXPECT_EQ(table_client_get_rows(w("table_client")), 0);
  EXPECT_EQ(data_link_record_count(data_link()), 0u);
}

// A classic frame carries at most 8 bytes: a longer length is cut to 8 when
// the type becomes CAN, and the box shows it; a length CAN offers stays.
TEST_F(DataPage, CanTypeChangesTheLengthsAndCutsALongOneToEight) {
  open_page();
  ASSERT_TRUE(pick("combo_box_type_2", "CANFD"));
  EXPECT_EQ(options("combo_box_ex_data_len"), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8",
                                                                        "12", "16", "20", "24", "32", "48", "64"}));
  ASSERT_TRUE(pick("combo_box_ex_data_len", "48"));
  ASSERT_TRUE(pick("combo_box_type_2", "CAN"));
  EXPECT_EQ(options("combo_box_ex_data_len").size(), 9u);
  EXPECT_EQ(text("combo_box_ex_data_len"), "8") << "cut to 8 and shown";
  std::string data;
  for (int i = 0; i < 64; i++) data += tk_format("%02x", i);
  set_text("edit_data", data);
  m_.sim().clear_requests();
  EXPECT_EQ(write_once(), "");
  ASSERT_TRUE(wait_tx(1));
  EXPECT_EQ(records(FRAME_TX)[0].data, "00 01 02 03 04 05 06 07");
  EXPECT_EQ(text("edit_send_frame").substr(0, 17 * 3), "AA 0F 04 01 00 01 00 00 00 00 01 02 03 04 05 06 07 ");
  EXPECT_EQ(text("edit_send_frame").size(), 19u * 3) << "with its CRC";
  ASSERT_TRUE(m_.sim().wait_requests(1, 2000)) << "a frame the module takes";
  EXPECT_EQ(m_.sim().requests()[0].kind, module_sim::RequestKind::TransferFrame);
  close_page();
  open_page();
  EXPECT_EQ(text("combo_box_ex_data_len"), "8") << "saved as shown";

  ASSERT_TRUE(pick("combo_box_ex_data_len", "3"));
  EXPECT_EQ(write_once(), "");
  ASSERT_TRUE(wait_tx(1));
  EXPECT_EQ(records(FRAME_TX)[0].data, "00 01 02");
  ASSERT_TRUE(pick("combo_box_type_2", "CANFD"));
  EXPECT_EQ(text("combo_box_ex_data_len"), "3");
  ASSERT_TRUE(pick("combo_box_type_2", "CAN"));
  EXPECT_EQ(text("combo_box_ex_data_len"), "3") << "a length CAN offers stays";
}

// Every choice is saved when it changes and found again on the next opening.
TEST_F(DataPage, ChoicesAreFoundAgainAfterReopening) {
  open_page();
  struct choice_t {
    const char* name;
    const char* value;
  } const choices[] = {
      {"combo_box_ex_channel", "spi1-can1"}, {"combo_box_type_1", "扩展帧"},   {"combo_box_type_2", "CANFD"},
      {"combo_box_ex_data_len", "48"},       {"combo_box_ex_crc_mode", "不带校验"}, {"edit_can_id", "1abc"},
      {"edit_data", "aa bb"},                {"edit_id_add", "3"},             {"edit_data_add", "7"},
      {"edit_timer", "250"},
  };
  for (const choice_t& c : choices) {
    if (std::string(c.name).rfind("combo", 0) == 0)
      choose(c.name, c.value);
    else
      set_text(c.name, c.value);
  }
  for (const char* name : {"check_button_read_puase", "check_button_id_add", "check_button_data_add"}) check(name, true);
  EXPECT_EQ(data_link_state(data_link()), DATA_LINK_PAUSED);
  close_page();

  tk_object_t* conf = conf_json_load("./setting.json", false);
  ASSERT_NE(conf, nullptr);
  for (const choice_t& c : choices) EXPECT_EQ(tk_object_get_prop_string(conf, c.name), c.value) << c.name;
  EXPECT_EQ(tk_object_get_prop_string(conf, "check_button_id_add"), "1");
  EXPECT_EQ(tk_object_get_prop_string(conf, "fifo_size"), "5000");
  tk_object_unref(conf);

  open_page();
  for (const choice_t& c : choices) EXPECT_EQ(text(c.name), c.value) << c.name;
  for (const char* name : {"check_button_read_puase", "check_button_id_add", "check_button_data_add"})
    EXPECT_EQ(widget_get_value_int(w(name)), 1) << name;
  EXPECT_EQ(widget_get_value_int(w("check_button_send_timer")), 0) << "not restored";
  EXPECT_EQ(data_link_state(data_link()), DATA_LINK_PAUSED) << "restored like a user's choice";
  // And they are what is sent.
  std::string spaced;
  for (int i = 0; i < 48; i++) spaced += (i ? " " : "") + std::string("5a");
  set_text("edit_data", spaced);
  EXPECT_EQ(write_once(), "");
  EXPECT_EQ(text("edit_send_frame").substr(0, 27), "AC 35 04 04 88 BC 1A 00 00 ");
}

TEST_F(DataPage, AnUnreadableSettingsFileLeavesThePageWorkingWithDefaults) {
  for (const char* bad : {"{\"edit_timer\": \"2", "\xff\xfe garbage"}) {
    {
      fs_file_t* f = fs_open_file(os_fs(), "./setting.json", "wb");
      ASSERT_NE(f, nullptr);
      fs_file_write(f, bad, uint32_t(strlen(bad)));
      fs_file_close(f);
    }
    open_page();
    EXPECT_EQ(text("combo_box_ex_channel"), "uart1-can1");
    EXPECT_EQ(text("edit_data"), "00 11 22 33 44 55 66 77");
    EXPECT_EQ(tw_test::read_file("./setting.json.corrupt"), bad) << "kept for the user";
    choose("combo_box_ex_channel", "uart2-can2");
    close_page();
    tk_object_t* conf = conf_json_load("./setting.json", false);
    ASSERT_NE(conf, nullptr) << "a settings file again";
    EXPECT_EQ(tk_object_get_prop_string(conf, "combo_box_ex_channel"), "uart2-can2");
    tk_object_unref(conf);
  }
  // Not a file at all: the page works with the defaults and leaves it alone.
  fs::remove("./setting.json");
  fs::create_directory("./setting.json");
  open_page();
  EXPECT_EQ(text("combo_box_ex_channel"), "uart1-can1");
  choose("combo_box_ex_channel", "uart2-can2");
  EXPECT_TRUE(fs::is_directory("./setting.json"));
  EXPECT_EQ(write_once(), "");
  EXPECT_TRUE(wait_tx(1)) << "sending works all the same";
  fs::remove("./setting.json");
}

TEST_F(DataPage, PauseStopsTheTableAndBackReturnsToConfigurationMode) {
  open_page();
  m_.sim().send_frame(1, 0, 1, {1});
  ASSERT_TRUE(tw_test::wait_gui([&] { return records(FRAME_RX).size() == 1; }, 3000));
  check("check_button_read_puase", true);
  tw_test::pump(400);  // the reader's current read slice ends
  m_.sim().send_frame(1, 0, 2, {2});
  tw_test::pump(300);
  EXPECT_EQ(records(FRAME_RX).size(), 1u) << "paused";
  check("check_button_read_puase", false);
  ASSERT_TRUE(tw_test::wait_gui([&] { return records(FRAME_RX).size() == 2; }, 3000)) << "resumed";

  ASSERT_TRUE(tw_test::wait_gui([&] { return text("label_count_rx") == "2"; }, 2000));
  EXPECT_EQ(text("label_count_dropped"), "0");

  m_.sim().clear_received();
  check("check_button_send_timer", true);
  const auto back = std::chrono::steady_clock::now();
  ASSERT_TRUE(tw_test::click(w("button_back")));
  EXPECT_EQ(data_link_state(data_link()), DATA_LINK_PAUSED);
  ASSERT_TRUE(tw_test::wait_gui([&] { return !m_.sim().transfer_mode(); }, 2000)) << "config";
  ASSERT_TRUE(tw_test::wait_gui([&] { return widget_child(window_manager(), "data_page") == nullptr; }, 3500));
  // Seen gone within a poll of its going (a timer may fire 5 % early).
  EXPECT_GE(std::chrono::steady_clock::now() - back, std::chrono::milliseconds(1400)) << "gone before 1500 ms";
  page_ = nullptr;
  EXPECT_EQ(window_manager_get_top_window(window_manager()), home());
  const size_t after = m_.sim().received().size();
  tw_test::pump(200);
  EXPECT_EQ(m_.sim().received().size(), after) << "timed sending stopped";
}

// "config" went to the module, and nothing after it.
void expect_nothing_after_config(const module_sim::Simulator& sim) {
  const std::vector<uint8_t> got = sim.received();
  const std::string config("config", sizeof "config");
  const auto at = std::search(got.begin(), got.end(), config.begin(), config.end());
  ASSERT_NE(at, got.end()) << "config sent";
  const size_t end = size_t(at - got.begin()) + config.size();
  EXPECT_EQ(hex_of(got.data() + end, got.size() - end), "") << "sent after config";
  EXPECT_FALSE(sim.transfer_mode());
}

// From the press of the back button on nothing goes out: the module was
// told "config" and would take what follows for configuration requests.
TEST_F(DataPage, NothingIsSentAfterBack) {
  open_page();
  set_text("edit_timer", "5");
  check("check_button_send_timer", true);
  ASSERT_TRUE(wait_tx(3));
  ASSERT_TRUE(tw_test::click(w("button_back")));
  const char* const form[] = {"combo_box_ex_channel", "combo_box_type_1", "combo_box_type_2",
                              "combo_box_ex_data_len", "combo_box_ex_crc_mode", "edit_can_id", "edit_data",
                              "check_button_id_add", "edit_id_add", "check_button_data_add", "edit_data_add",
                              "edit_timer", "check_button_send_timer", "button_write", "button_back"};
  for (const char* name : form) EXPECT_FALSE(widget_get_enable(w(name))) << name;
  // The counters and the table refresh come by meanwhile; the form stays as it is.
  tw_test::pump(600);
  for (const char* name : form) EXPECT_FALSE(widget_get_enable(w(name))) << name;
  EXPECT_EQ(widget_get_value_int(w("check_button_send_timer")), 0) << "the timed run stopped";
  tw_test::click(w("button_write"));
  tw_test::click(w("check_button_send_timer"));
  ASSERT_TRUE(tw_test::wait_gui([&] { return widget_child(window_manager(), "data_page") == nullptr; }, 3000));
  page_ = nullptr;
  tw_test::pump(200);

  expect_nothing_after_config(m_.sim());

  // A frame still going out at the press goes before "config", not after it.
  open_page();
  check("check_button_read_puase", true);
  records_held_t held;
  EXPECT_TRUE(tw_test::click(w("button_write")));
  EXPECT_TRUE(tw_test::click(w("button_back")));
  EXPECT_FALSE(data_link_finished(data_link())) << "in flight at the press";
  held.release();
  ASSERT_TRUE(tw_test::wait_gui([&] { return widget_child(window_manager(), "data_page") == nullptr; }, 4000));
  page_ = nullptr;
  tw_test::pump(200);
  EXPECT_EQ(records(FRAME_TX).size(), 1u);
  expect_nothing_after_config(m_.sim());
}

// A module that floods from the moment "transfer" reaches it, with the CRC
// on as the page's default choice, and the link as the program starts it:
// no reader yet, no CRC. The record file and the count hold every frame
// from the first on.
TEST_F(DataPage, RecordHoldsEveryFrameOfAModuleThatSendsAtOnce) {
  constexpr uint64_t kFrames = 1000;
  for (int round = 0; round < 4; round++) {
    data_link_stop(data_link());
    data_link_send_set(data_link(), data_link_send_t{});
    const size_t lines_before = tw_test::read_file(RECORD_FILE_NAME).size();
    const uint64_t sent_before = m_.sim().own_frames_sent();
    const uint64_t received_before = data_link_counters(data_link()).received;
    m_.sim().set_flood(true, kFrames);
    ASSERT_EQ(navigator_to_with_context("data_page", family_context(FAMILY_QRN260F)), RET_OK);
    page_ = widget_child(window_manager(), "data_page");
    ASSERT_NE(page_, nullptr);
    ASSERT_EQ(text("combo_box_ex_crc_mode"), "带校验");
    ASSERT_TRUE(tw_test::wait_gui([&] { return m_.sim().own_frames_sent() - sent_before == kFrames; }, 5000));
    tw_test::wait_gui([&] { return data_link_counters(data_link()).received - received_before >= kFrames; }, 3000);
    const std::string added = tw_test::read_file(RECORD_FILE_NAME).substr(lines_before);
    std::vector<std::string> lines;
    for (size_t at = 0, e; (e = added.find("\r\n", at)) != std::string::npos; at = e + 2)
      lines.push_back(added.substr(at, e - at));
    ASSERT_EQ(lines.size(), kFrames) << "round " << round << ", the first line: " << (lines.empty() ? "" : lines[0]);
    for (uint64_t i : {uint64_t(0), uint64_t(1), kFrames - 1}) {
      const uint64_t c = sent_before + i;
      EXPECT_NE(lines[i].find(tk_format(",uart1-can1,0x%02x,标准帧-can,rx,8,0x%02x ", unsigned(c & 0x7FF),
                                        unsigned(c & 0xFF))),
                std::string::npos)
          << "round " << round << ": " << lines[i];
    }
    EXPECT_TRUE(tw_test::wait_gui([&] { return text("label_count_rx") == std::to_string(kFrames); }, 2000))
        << "round " << round << ": " << text("label_count_rx");
    EXPECT_EQ(text("label_count_failed_check"), "0");
    // Back to configuration mode, as the user leaves the page.
    ASSERT_TRUE(tw_test::click(w("button_back")));
    ASSERT_TRUE(tw_test::wait_gui([] { return widget_child(window_manager(), "data_page") == nullptr; }, 3000));
    page_ = nullptr;
  }
}

// The module sends without a CRC while the page's choice is "带校验": every
// frame fails its check. The page counts them and says what may be wrong;
// the matching choice ends the hint with the next frames.
TEST_F(DataPage, FramesFailingTheirCheckAreCountedWithAHint) {
  open_page();
  ASSERT_EQ(text("combo_box_ex_crc_mode"), "带校验");
  tw_test::pump(300);
  EXPECT_FALSE(widget_get_visible(w("label_check_hint")));
  m_.sim().set_transfer_crc(false);
  for (uint32_t id = 1; id <= 12; id++) m_.sim().send_frame(1, 0, id, std::vector<uint8_t>(8, uint8_t(id)));
  ASSERT_TRUE(tw_test::wait_gui([&] { return text("label_count_failed_check") == "12"; }, 3000))
      << text("label_count_failed_check");
  EXPECT_EQ(text("label_count_rx"), "0");
  ASSERT_TRUE(tw_test::wait_gui([&] { return widget_get_visible(w("label_check_hint")); }, 1000));
  EXPECT_EQ(text("label_check_hint"), "多数接收帧校验失败，请检查校验方式（带校验/不带校验）是否与模块一致");

  choose("combo_box_ex_crc_mode", "不带校验");
  for (uint32_t id = 1; id <= 5; id++) m_.sim().send_frame(1, 0, id, std::vector<uint8_t>(8, uint8_t(id)));
  ASSERT_TRUE(tw_test::wait_gui([&] { return text("label_count_rx") == "5"; }, 3000));
  EXPECT_TRUE(tw_test::wait_gui([&] { return !widget_get_visible(w("label_check_hint")); }, 1000));
  EXPECT_EQ(text("label_count_failed_check"), "12");
  m_.sim().set_transfer_crc(true);
}

}  // namespace

namespace {

// Typed as a user does: the field focused, its text selected and erased, the
// new one key by key.
void type_filter(widget_t* edit, const std::string& text) {
  ASSERT_TRUE(tw_test::focus(edit));
  tw_test::select_all(edit);
  tw_test::erase_selection(edit);
  tw_test::type_text(edit, text);
  tw_test::pump(5);
}

}  // namespace

// The filter hides the other rows from the table only: the record list and
// the record file keep every frame, and the counter says how many are shown.
// The per-identifier view counts every frame and obeys the same filter.
TEST_F(DataPage, FilterHidesRowsAndThePerIdentifierViewCountsEachIdentifier) {
  open_page();
  const size_t csv_before = tw_test::read_file(RECORD_FILE_NAME).size();
  for (int i = 0; i < 3; i++) {
    m_.sim().send_frame(1, 0x00, 0x10, {uint8_t(i)});
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // apart, so that the period is not 0
  }
  m_.sim().send_frame(1, 0x00, 0x20, {0xA});
  m_.sim().send_frame(1, 0x00, 0x20, {0xB});
  m_.sim().send_frame(2, 0x08, 0x10, {0xE});  // extended 0x10: another identifier
  ASSERT_TRUE(tw_test::wait_gui([&] { return table_client_get_rows(w("table_client")) == 6; }, 3000));
  EXPECT_EQ(text("label_count_shown"), "6");

  type_filter(w("edit_filter"), "20:7FF");
  ASSERT_TRUE(tw_test::wait_gui([&] { return table_client_get_rows(w("table_client")) == 2; }, 1000));
  EXPECT_EQ(text("label_count_shown"), "2");
  EXPECT_EQ(cell(0, 3), "0x20 ");
  EXPECT_EQ(cell(0, 7), "0B ");
  EXPECT_EQ(cell(1, 7), "0A ");
  EXPECT_EQ(data_link_record_count(data_link()), 6u);
  const std::string csv = tw_test::read_file(RECORD_FILE_NAME).substr(csv_before);
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 6) << csv;
  // A frame that arrives under the filter shows when it passes.
  m_.sim().send_frame(1, 0x00, 0x20, {0xC});
  m_.sim().send_frame(1, 0x00, 0x30, {0xD});
  ASSERT_TRUE(tw_test::wait_gui([&] { return data_link_record_count(data_link()) == 8; }, 3000));
  ASSERT_TRUE(tw_test::wait_gui([&] { return table_client_get_rows(w("table_client")) == 3; }, 1000));
  EXPECT_EQ(cell(0, 7), "0C ");

  // What is no filter keeps the last one and says so.
  EXPECT_FALSE(widget_get_visible(w("label_filter_hint")));
  type_filter(w("edit_filter"), "20:7F?");
  EXPECT_TRUE(widget_get_visible(w("label_filter_hint")));
  EXPECT_EQ(table_client_get_rows(w("table_client")), 3);
  type_filter(w("edit_filter"), "~20:7FF");
  EXPECT_FALSE(widget_get_visible(w("label_filter_hint")));
  ASSERT_TRUE(tw_test::wait_gui([&] { return table_client_get_rows(w("table_client")) == 5; }, 1000));

  check("check_button_per_id", true);
  auto* view = static_cast<QTableView*>(qw(w("table_client")));
  EXPECT_EQ(view->model()->headerData(5, Qt::Horizontal).toString().toStdString(), "次数");
  ASSERT_TRUE(tw_test::wait_gui([&] { return table_client_get_rows(w("table_client")) == 3; }, 1000));
  // Route uart1-can1, rx: standard 0x10, 0x30, then extended 0x10.
  EXPECT_EQ(cell(0, 2), "0x10 ");
  EXPECT_EQ(cell(0, 3), "标准帧-can");
  EXPECT_EQ(cell(0, 5), "3");
  EXPECT_EQ(cell(0, 7), "02 ");
  // The period shown is the mean gap between the times of the records the
  // link holds; how far apart the frames arrived is the machine's business.
  {
    std::vector<uint64_t> times;
    data_link_lock(data_link());
    const record_list_t* list = data_link_records(data_link());
    for (uint32_t i = 0; i < record_list_count(list); i++) {
      const auto* r = static_cast<const frame_record_t*>(record_list_get(list, i));
      if (r->id == 0x10 && r->format == 0 && r->direction == FRAME_RX) times.push_back(r->time_us);
    }
    data_link_unlock(data_link());
    ASSERT_EQ(times.size(), 3u);
    char period[32];
    std::snprintf(period, sizeof period, "%.1f", double(times.back() - times.front()) / 1000.0 / 2.0);
    EXPECT_EQ(cell(0, 6), period);
  }
  EXPECT_EQ(cell(1, 2), "0x30 ");
  EXPECT_EQ(cell(1, 6), "-");
  EXPECT_EQ(cell(2, 2), "0x10 ");
  EXPECT_EQ(cell(2, 3), "扩展帧-can");
  EXPECT_EQ(text("label_count_shown"), "3");
  type_filter(w("edit_filter"), "");
  ASSERT_TRUE(tw_test::wait_gui([&] { return table_client_get_rows(w("table_client")) == 4; }, 1000));
  EXPECT_EQ(cell(1, 2), "0x20 ");
  EXPECT_EQ(cell(1, 5), "3");
  tw_test::save_screenshot(page_, "data_page_per_id");

  check("check_button_per_id", false);
  EXPECT_EQ(view->model()->headerData(1, Qt::Horizontal).toString().toStdString(), "时间");
  EXPECT_EQ(table_client_get_rows(w("table_client")), 8);
  ASSERT_TRUE(tw_test::click(w("button_clear")));
  check("check_button_per_id", true);
  EXPECT_EQ(table_client_get_rows(w("table_client")), 0);
}

namespace {
std::string g_export_path;
}  // namespace

// "导出" saves the record list, oldest first, as a candump log; python-can
// reads from it the frames the module sent and the page sent.
TEST_F(DataPage, ExportSavesTheRecordListAsACandumpLog) {
  open_page();
  std::vector<uint8_t> fd(24);
  for (size_t i = 0; i < fd.size(); i++) fd[i] = uint8_t(0xF0 - i);
  m_.sim().send_frame(1, 0x00, 0x123, {0x11, 0x22});
  m_.sim().send_frame(4, 0x88, 0x1ABCDE0, fd);
  ASSERT_TRUE(tw_test::wait_gui([&] { return data_link_record_count(data_link()) == 2; }, 3000));
  choose("combo_box_ex_channel", "uart2-can2");
  set_text("edit_can_id", "7ff");
  choose("combo_box_ex_data_len", "1");
  set_text("edit_data", "5a");
  EXPECT_EQ(write_once(), "");
  ASSERT_TRUE(wait_tx(1));
  // The simulator loops the frame back.
  ASSERT_TRUE(tw_test::wait_gui([&] { return data_link_record_count(data_link()) == 4; }, 3000));

  g_export_path = tw_test::tree_root() + "/bin/export.log";
  {
    tw_test::file_dialog_answerer dialogs;
    dialogs.answer = g_export_path;
    ASSERT_TRUE(tw_test::click(w("button_export")));
    tw_test::pump(5);
    EXPECT_EQ(dialogs.asked, 1);
    EXPECT_TRUE(dialogs.saving);
    EXPECT_EQ(dialogs.suggested, "can_record_data.log");
  }
  const std::string log = tw_test::read_file(g_export_path.c_str());
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  // The simulator loops the page's frame back: it comes last, received.
  ASSERT_EQ(lines.size(), 4u) << log;
  const std::regex stamp("^\\(\\d{10}\\.\\d{6}\\) ");
  for (const std::string& l : lines) EXPECT_TRUE(std::regex_search(l, stamp)) << l;
  EXPECT_NE(lines[0].find(") uart1-can1 123#1122"), std::string::npos) << lines[0];
  std::string fd_hex;
  for (uint8_t b : fd) fd_hex += tk_format("%02X", b);
  EXPECT_NE(lines[1].find(") spi1-can1 01ABCDE0##0" + fd_hex), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find(") uart2-can2 7FF#5A"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find(") uart2-can2 7FF#5A"), std::string::npos) << lines[3];

  if (const std::string why = tw_test::python_can_missing(); !why.empty()) {
    GTEST_SKIP() << "python-can check skipped: " << why;
  }
  int rc = 0;
  const std::string read = tw_test::run_python(tw_test::kPythonReadLog, g_export_path, &rc);
  ASSERT_EQ(rc, 0) << read;
  std::istringstream msgs(read);
  std::vector<std::string> got;
  for (std::string l; std::getline(msgs, l);) got.push_back(l.substr(0, l.rfind(' ')));  // less the time stamp
  EXPECT_EQ(got, (std::vector<std::string>{"123 0 0 2 1122 uart1-can1", "1ABCDE0 1 1 24 " + fd_hex + " spi1-can1",
                                           "7FF 0 0 1 5A uart2-can2", "7FF 0 0 1 5A uart2-can2"}));
}

// The chart shows the frames of each second of the last minute, received
// and sent.
TEST_F(DataPage, RateChartShowsTheFramesOfEachSecond) {
  open_page();
  m_.sim().set_loopback(false);
  for (uint32_t id = 1; id <= 30; id++) m_.sim().send_frame(1, 0, id, {uint8_t(id)});
  EXPECT_EQ(write_once(), "");
  ASSERT_TRUE(wait_tx(1));
  std::vector<uint32_t> rx, tx;
  auto total = [](const std::vector<uint32_t>& v) {
    uint64_t sum = 0;
    for (uint32_t x : v) sum += x;
    return sum;
  };
  // Counted once their second has ended.
  ASSERT_TRUE(tw_test::wait_gui(
      [&] { return rate_chart_get(w("view_rate_chart"), &rx, &tx) && total(rx) == 30 && total(tx) == 1; }, 4000))
      << total(rx) << " " << total(tx);
  EXPECT_EQ(rx.size(), size_t(CAN_RATE_SECONDS));
  tw_test::save_screenshot(page_, "data_page_rate");
  m_.sim().set_loopback(true);
}

namespace {

using home_fixture::progress_text;
using home_fixture::progress_value;
using home_fixture::progress_window;

bool operation_done(tk_thread_t* const* holder) {
  return tw_test::wait_gui([&] { return progress_value() == 100 && *holder == nullptr; }, 15000);
}

widget_t* page_widget(const char* name) {
  widget_t* page = widget_child(window_manager(), "data_page");
  return page ? widget_lookup(page, name, true) : nullptr;
}

// A user connects a module, opens the data assistant from the home page,
// sends frames singly and on a timer, watches them and the module's own,
// pauses, and goes back to configuring the module.
class DataAssistant : public home_fixture::HomeTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(HomeTest::SetUp());
    fs::remove(data_settings_path());  // the page's choices of an earlier test
    // The program's one link outlives every test: the page opens on no rows.
    data_link_clear(data_link());
  }

  // A QRN260F module on `link` chosen in the port list and connected, and the
  // data page opened by the data button's read and its OK, as a user does.
  void open_through_home(module_sim::Simulator& sim, const char* link) {
    ASSERT_NE(home(), nullptr);
    choose_model("QRN260F");
    dev_ = family_record(FAMILY_QRN260F);
    ASSERT_NE(dev_, nullptr);
    ASSERT_TRUE(sim.start(link)) << sim.error();
    com_periodic_start(home());
    widget_t* ports = home_fixture::must("combo_box_ex_serial");
    ASSERT_TRUE(tw_test::wait_gui([&] { return home_fixture::has_option(ports, link); }, 5000));
    ASSERT_TRUE(choose_option(ports, link));
    ASSERT_TRUE(tw_test::click(home(), "button"));
    ASSERT_TRUE(operation_done(&dev_->connect_thread));
    ASSERT_EQ(progress_text("label3"), "连接成功");
    ASSERT_EQ(dev_->port_open, 1);

    ASSERT_TRUE(tw_test::click(home(), "button_data"));
    ASSERT_TRUE(operation_done(&dev_->read_thread));
    sim.clear_received();
    ASSERT_TRUE(tw_test::click(progress_window(), "ok"));
    ASSERT_TRUE(tw_test::wait_gui([] { return page_widget("table_client") != nullptr; }, 2000));
    ASSERT_TRUE(tw_test::wait_gui([&] { return sim.transfer_mode(); }, 2000)) << "transfer";
    data_link_clear(data_link());
  }
  dev_info_t* dev_ = nullptr;
};

TEST_F(DataAssistant, ConnectSendWatchAndGoBackToConfiguring) {
  module_sim::Simulator sim("QRN260F");
  ASSERT_NO_FATAL_FAILURE(open_through_home(sim, "tw-data-e2e"));
  dev_info_t* dev = dev_;

  // One frame: sent ("tx") and looped back by the module ("rx").
  widget_t* table = page_widget("table_client");
  ASSERT_TRUE(tw_test::click(page_widget("button_write")));
  ASSERT_TRUE(tw_test::wait_gui([&] { return table_client_get_rows(table) == 2; }, 3000));
  auto* view = static_cast<QTableView*>(qw(table));
  auto cell = [&](int row, int col) { return view->model()->index(row, col).data().toString().toStdString(); };
  EXPECT_EQ(cell(0, 5), "rx");
  EXPECT_EQ(cell(1, 5), "tx");
  EXPECT_EQ(cell(0, 7), "00 11 22 33 44 55 66 77 ");

  // On a timer, the data counting up.
  ASSERT_TRUE(choose_option(page_widget("combo_box_ex_data_len"), "2"));
  widget_set_text_utf8(page_widget("edit_data"), "00 FF");
  widget_set_text_utf8(page_widget("edit_timer"), "30");
  ASSERT_TRUE(tw_test::click(page_widget("check_button_data_add")));
  ASSERT_TRUE(tw_test::click(page_widget("check_button_send_timer")));
  ASSERT_TRUE(tw_test::wait_gui([&] { return records(FRAME_TX).size() >= 4; }, 3000));
  ASSERT_TRUE(tw_test::click(page_widget("check_button_send_timer")));
  const std::vector<rec_t> tx = records(FRAME_TX);
  EXPECT_EQ(tx[1].data, "00 FF");
  EXPECT_EQ(tx[2].data, "01 00");
  EXPECT_EQ(tx[3].data, "01 01");
  ASSERT_TRUE(tw_test::wait_gui([&] { return records(FRAME_RX).size() == tx.size(); }, 3000)) << "all looped back";
  ASSERT_TRUE(tw_test::wait_gui([&] { return widget_get_text_string(page_widget("label_count_tx")) ==
                                              std::to_string(tx.size()); }, 2000));

  // Paused, the module's own frames are not listed; resumed, they are.
  ASSERT_TRUE(tw_test::click(page_widget("check_button_read_puase")));
  tw_test::pump(400);  // the reader's current read slice ends
  const size_t rx = records(FRAME_RX).size();
  sim.send_frame(2, 0x80, 0x55, {9, 8, 7});
  tw_test::pump(300);
  EXPECT_EQ(records(FRAME_RX).size(), rx);
  ASSERT_TRUE(tw_test::click(page_widget("check_button_read_puase")));
  ASSERT_TRUE(tw_test::wait_gui([&] { return records(FRAME_RX).size() == rx + 1; }, 3000));
  ASSERT_TRUE(tw_test::wait_gui(
      [&] { return table_client_get_rows(table) == int32_t(data_link_record_count(data_link())); }, 2000))
      << "the table refreshed";
  EXPECT_EQ(cell(0, 2), "uart1-can2");
  EXPECT_EQ(cell(0, 4), "标准帧-canfd");

  // Back: "config", then the home page; the module answers configuration requests again.
  ASSERT_TRUE(tw_test::click(page_widget("button_back")));
  ASSERT_TRUE(tw_test::wait_gui([&] { return !sim.transfer_mode(); }, 2000));
  ASSERT_TRUE(tw_test::wait_gui([] { return widget_child(window_manager(), "data_page") == nullptr; }, 3000));
  EXPECT_EQ(window_manager_get_top_window(window_manager()), home());
  sim.clear_requests();
  ASSERT_TRUE(tw_test::click(home(), "button_read"));
  ASSERT_TRUE(operation_done(&dev->read_thread));
  EXPECT_EQ(progress_text("label3"), "读配置完成");
  ASSERT_EQ(sim.requests().size(), 1u);
  EXPECT_EQ(sim.requests()[0].kind, module_sim::RequestKind::ReadAll);
  com_close(dev->com_handle);
  dev->com_handle = nullptr;
  dev->port_open = 0;
}

// The module unplugged under the page: the page says so and sends nothing
// more, back leaves at once for a home page that offers a new connect, and
// the module plugged back connects again.
TEST_F(DataAssistant, AModuleUnpluggedUnderThePageIsSaidAndBackOffersANewConnect) {
  module_sim::Simulator sim("QRN260F");
  ASSERT_NO_FATAL_FAILURE(open_through_home(sim, "tw-data-lost"));
  dev_info_t* dev = dev_;
  widget_t* ports = home_fixture::must("combo_box_ex_serial");

  widget_t* lost = page_widget("label_port_lost");
  ASSERT_NE(lost, nullptr);
  EXPECT_FALSE(widget_get_visible(lost));
  ASSERT_TRUE(tw_test::click(page_widget("check_button_send_timer")));
  ASSERT_TRUE(tw_test::wait_gui([&] { return records(FRAME_RX).size() >= 1; }, 3000)) << "looped back";

  sim.hang_up();
  ASSERT_TRUE(tw_test::wait_gui([&] { return widget_get_visible(lost); }, 3000)) << "nothing said";
  EXPECT_EQ(widget_get_text_string(lost), "串口已断开（设备已拔出？），发送和接收已停止。请点击“返回”，再重新连接设备。");
  EXPECT_FALSE(widget_get_enable(page_widget("button_write")));
  EXPECT_FALSE(widget_get_enable(page_widget("check_button_send_timer")));
  EXPECT_EQ(widget_get_value_int(page_widget("check_button_send_timer")), 0);
  EXPECT_TRUE(widget_get_enable(page_widget("button_back")));
  tw_test::save_screenshot(widget_child(window_manager(), "data_page"), "data_page_port_lost");
  const size_t tx = records(FRAME_TX).size();
  tw_test::pump(1200);  // beyond the form's timer period
  EXPECT_EQ(records(FRAME_TX).size(), tx) << "timed sending went on";

  ASSERT_TRUE(tw_test::click(page_widget("button_back")));
  ASSERT_TRUE(tw_test::wait_gui([] { return widget_child(window_manager(), "data_page") == nullptr; }, 3000));
  EXPECT_EQ(window_manager_get_top_window(window_manager()), home());
  EXPECT_EQ(dev->com_handle, nullptr) << "the lost port is still held";
  EXPECT_EQ(dev->port_open, 0);
  EXPECT_TRUE(widget_get_enable(home_fixture::must("button")));
  for (const char* name : {"button2", "button_read", "button_write"})
    EXPECT_FALSE(widget_get_enable(home_fixture::must(name))) << name;
  EXPECT_TRUE(widget_get_enable(home_fixture::must("combo_box_ex_dev")));
  EXPECT_TRUE(widget_get_enable(ports));

  // Plugged back behind the same name: a new connect works.
  ASSERT_TRUE(sim.reopen()) << sim.error();
  ASSERT_TRUE(home_fixture::rescan());  // as opening the list does
  ASSERT_TRUE(tw_test::wait_gui(
      [&] { return home_fixture::has_option(ports, "tw-data-lost") && choose_option(ports, "tw-data-lost"); }, 5000));
  ASSERT_TRUE(tw_test::click(home(), "button"));
  ASSERT_TRUE(operation_done(&dev->connect_thread));
  EXPECT_EQ(progress_text("label3"), "连接成功");
  EXPECT_EQ(dev->port_open, 1);
  com_close(dev->com_handle);
  dev->com_handle = nullptr;
  dev->port_open = 0;
}

}  // namespace

namespace {

// Runs this test program again, as a second start of the program, with only
// `filter` and the working folder `dir`; its exit status.
int run_again(const std::string& filter, const std::string& dir) {
  const std::string cmd = "TW_RESTART_DIR='" + dir + "' /proc/" + std::to_string(getpid()) +
                          "/exe --gtest_filter=" + filter + " > '" + dir + "/" + filter + ".log' 2>&1";
  return std::system(cmd.c_str());
}

// The two halves of a restart, run only by run_again.
struct Restart : ::testing::Test {
  void SetUp() override {
    const char* dir = getenv("TW_RESTART_DIR");
    if (dir == nullptr) GTEST_SKIP() << "run by DataPageRestart only";
    ASSERT_EQ(chdir(dir), 0);
    ASSERT_NE(home(), nullptr);
    ASSERT_EQ(navigator_to_with_context("data_page", family_context(FAMILY_QRN260F)), RET_OK);
    page_ = widget_child(window_manager(), "data_page");
    ASSERT_NE(page_, nullptr);
  }
  widget_t* w(const char* name) { return widget_lookup(page_, name, true); }
  widget_t* page_ = nullptr;
};

TEST_F(Restart, FirstRun) {
  ASSERT_TRUE(choose_option(w("combo_box_type_2"), "CANFD"));
  ASSERT_TRUE(choose_option(w("combo_box_ex_data_len"), "24"));
  ASSERT_TRUE(choose_option(w("combo_box_ex_crc_mode"), "不带校验"));
  widget_set_text_utf8(w("edit_timer"), "40");
  ASSERT_TRUE(tw_test::click(w("check_button_data_add")));
  tw_test::pump(5);
}

TEST_F(Restart, SecondRun) {
  EXPECT_EQ(widget_get_text_string(w("combo_box_type_2")), "CANFD");
  EXPECT_EQ(widget_get_text_string(w("combo_box_ex_data_len")), "24");
  EXPECT_EQ(widget_get_text_string(w("combo_box_ex_crc_mode")), "不带校验");
  EXPECT_EQ(widget_get_text_string(w("edit_timer")), "40");
  EXPECT_EQ(widget_get_value_int(w("check_button_data_add")), 1);
}

TEST(DataPageRestart, ChoicesAreFoundAgainAfterRestartingTheProgram) {
  if (getenv("TW_RESTART_DIR") != nullptr) GTEST_SKIP();
  // The second start uses the same working folder, beside the same ../res:
  // a fresh one, so that no settings of an earlier test are found.
  const fs::path top = fs::path(tw_test::tree_root()) / "restart";
  fs::remove_all(top);
  fs::create_directories(top / "bin");
  for (const char* link : {"res", "tools"}) fs::create_directory_symlink(fs::path("..") / link, top / link);
  const std::string dir = (top / "bin").string();
  ASSERT_EQ(run_again("Restart.FirstRun", dir), 0) << tw_test::read_file((dir + "/Restart.FirstRun.log").c_str());
  ASSERT_EQ(run_again("Restart.SecondRun", dir), 0) << tw_test::read_file((dir + "/Restart.SecondRun.log").c_str());
  EXPECT_NE(tw_test::read_file((dir + "/Restart.SecondRun.log").c_str()).find("[  PASSED  ] 1 test"),
            std::string::npos);
}

}  // namespace
