// The bit-timing calculators on the real descriptions from res/, opened the
// way the CAN FD pages open them and driven by widget name.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "bit_timing/bit_timing.h"
#include "bit_timing/bps_dialog.h"
#include "bit_timing/bps_list.h"
#include "device/dev_info.h"
#include "device/mutex_hold.h"
#include "family_qrn260f/qrn260f_regs.h"
#include "home_page_fixture.h"
#include "props_dump.h"
#include "toolkit/tk_qt_gui.h"
#include "tw_gui_test.h"
#include "tw_test.h"

namespace {

// A widget_t pointer is the QWidget pointer under another type, so the cast changes no address.
// QTest and isVisible need the Qt type.
QWidget* qt(widget_t* w) { return reinterpret_cast<QWidget*>(w); }

// Reads one property under the record's hold; the value is taken before the hold ends. A missing
// key reads as 0xDEAD, so a misspelt name cannot pass for a stored 0.
uint32_t prop(const char* key) {
  record_hold hold(family_record(FAMILY_QRN260F));
  return tk_object_get_prop_uint32(family_record(FAMILY_QRN260F)->props, key, 0xDEAD);
}

void set_prop(const char* key, uint32_t v) {
  record_hold hold(family_record(FAMILY_QRN260F));
  tk_object_set_prop_uint32(family_record(FAMILY_QRN260F)->props, key, v);
}

// Call before run_calculator. Mode 0 leaves the data phase out; in the tests below modes 1 and 2
// include it.
void set_mode(int channel, uint8_t mode) {
  record_hold hold(family_record(FAMILY_QRN260F));
  tk_object_set_prop_uint8(family_record(FAMILY_QRN260F)->props, bt_mode_key(channel).c_str(), mode);
}

// Packed values with both halves given.
void set_packed(const uint32_t ch1[BT_PACKED_COUNT], const uint32_t ch2[BT_PACKED_COUNT]) {
  // Channel 1's value is not masked, so it must fit 16 bits or it would alter channel 2's half.
  // Example: codes 3 and 6 give 0x60003.
  for (int i = 0; i < BT_PACKED_COUNT; i++) set_prop(BT_PACKED_KEYS[i], (ch2[i] << 16) | ch1[i]);
}

// The seven packed values in BT_PACKED_KEYS order. The hold is taken anew for each value, so call
// it while no calculator is changing them.
std::vector<uint32_t> packed() {
  std::vector<uint32_t> v;
  for (int i = 0; i < BT_PACKED_COUNT; i++) v.push_back(prop(BT_PACKED_KEYS[i]));
  return v;
}

widget_t* in(widget_t* win, const std::string& name) {
  // Searches the whole tree below win. A missing name is recorded as a failure but does not end
  // the test, because the function has to return a value; the caller then gets null.
  widget_t* w = widget_lookup(win, name.c_str(), true);
  EXPECT_NE(w, nullptr) << "no widget " << name;
  return w;
}

std::string text(widget_t* win, const std::string& name) { return widget_get_text_string(in(win, name)); }

// Every widget under root called name.
int count_named(widget_t* root, const std::string& name) {
  // The callback is a plain function pointer and cannot capture, so the name and the count travel
  // through this struct.
  struct ctx_t {
    const std::string* name;
    int n;
  } ctx{&name, 0};
  widget_foreach(
      root,
      [](void* c, const void* data) {
        auto* x = static_cast<ctx_t*>(c);
        const char* n = widget_get_name(static_cast<widget_t*>(const_cast<void*>(data)));
        // The walk goes on after a match, since the point is to find a second widget of the same
        // name, which a lookup would not reveal.
        if (n != nullptr && *x->name == n) x->n++;
        return RET_OK;
      },
      &ctx);
  return ctx.n;
}

// The "tips" lines of a phase's list, in order.
std::vector<std::string> list_lines(widget_t* win, const std::string& list) {
  std::vector<std::string> lines;
  // Looked up directly instead of through in(): a list that does not exist counts as having no
  // lines and is not a failure by itself.
  widget_t* l = widget_lookup(win, list.c_str(), true);
  if (l == nullptr) return lines;
  widget_foreach(
      l,
      [](void* c, const void* data) {
        auto* w = static_cast<widget_t*>(const_cast<void*>(data));
        // The default is a text no entry carries, which separates widgets without the property
        // from an entry whose line is empty.
        const std::string tips = widget_get_prop_string(w, "tips", "\x01");
        if (tips != "\x01") static_cast<std::vector<std::string>*>(c)->push_back(tips);
        return RET_OK;
      },
      &lines);
  return lines;
}

// The entries of a phase's list, in order.
std::vector<widget_t*> list_entries(widget_t* win, const std::string& list) {
  std::vector<widget_t*> items;
  widget_t* l = widget_lookup(win, list.c_str(), true);
  if (l == nullptr) return items;
  widget_foreach(
      l,
      [](void* c, const void* data) {
        auto* w = static_cast<widget_t*>(const_cast<void*>(data));
        // Unlike list_lines, this skips entries with empty tips. The pointers belong to the list
        // and are good only while it keeps these entries.
        if (!widget_get_prop_string(w, "tips").empty()) static_cast<std::vector<widget_t*>*>(c)->push_back(w);
        return RET_OK;
      },
      &items);
  return items;
}

// Chooses an option with the arrow keys, as a user does.
void pick(widget_t* win, const std::string& combo, const std::string& option) {
  widget_t* c = in(win, combo);
  if (c == nullptr) return;
  // Steps down one option at a time and goes back to the top with Home after the last, so any
  // starting point reaches any option within one round. From 40K to 500K that is eight Down keys,
  // and each option on the way is selected briefly. If the option already shows, no key is sent
  // and nothing counts as chosen. An unknown option ends the loop after one round and fails the
  // check below.
  for (int i = 0; i < combo_box_count_options(c) && text(win, combo) != option; i++) {
    const bool up = combo_box_get_selected_index(c) == combo_box_count_options(c) - 1;
    QTest::keyClick(qt(c), up ? Qt::Key_Home : Qt::Key_Down);
  }
  tw_test::pump(1);
  EXPECT_EQ(text(win, combo), option);
}

// The whole QRN260F property object.
std::vector<std::string> all_props() {
  // One hold spans the whole dump, so all lines belong to the same moment.
  record_hold hold(family_record(FAMILY_QRN260F));
  return tw_test::props_dump(family_record(FAMILY_QRN260F)->props);
}

// The lines the dialog is expected to list, read from the candidate file with the same functions.
// d is the divider itself, not its stored code: code 3 is passed as 5. An empty filter lets every
// candidate through.
std::vector<std::string> file_lines(int channel, bt_phase_t phase, uint32_t d, uint32_t kbps, const bt_filter_t& f) {
  std::vector<std::string> lines;
  for (const auto& c : bt_candidates_read(bt_list_path(channel, phase, d, kbps), f)) lines.push_back(c.line);
  return lines;
}

void retype(widget_t* edit, const std::string& typed) {
  // Selecting everything first makes the first key replace the old text; an empty value needs
  // Backspace because there is no key to do so. The characters arrive one by one, so the dialog
  // also reacts to each partial text.
  QTest::keyClick(qt(edit), Qt::Key_A, Qt::ControlModifier);
  if (typed.empty())
    QTest::keyClick(qt(edit), Qt::Key_Backspace);
  else
    QTest::keyClicks(qt(edit), QString::fromStdString(typed));
  tw_test::pump(1);
}

// Runs the channel's calculator as the page does; `act` runs inside its
// modal loop with the dialog and must end it (or leave it to `back`).
int32_t run_calculator(int channel, std::function<void(widget_t*)> act) {
  // ctx lives on this stack frame. The timer can still use it because bps_calculator_run does not
  // return until the dialog has closed.
  struct ctx_t {
    int channel;
    std::function<void(widget_t*)> act;
  } ctx{channel, std::move(act)};
  // The timer must be started before the call below, which blocks: only a callback run by the
  // dialog's own loop can reach the open dialog.
  timer_add(
      [](void* p) {
        auto* c = static_cast<ctx_t*>(p);
        widget_t* win = widget_child(window_manager(), tk_format("page_qrn260f_bps_canfd%d", c->channel).c_str());
        EXPECT_NE(win, nullptr);
        if (win != nullptr) {
          // An ASSERT that fails inside act leaves act only, so control comes back here and the
          // dialog is still closed.
          c->act(win);
          // Still open: leave through its back button.
          if (reinterpret_cast<QWidget*>(win)->isVisible())
            tw_test::click(win, tk_format("canfd%d_back", c->channel).c_str());
        }
        // Runs once; a repeat would drive a dialog that is already gone.
        return RET_REMOVE;
      },
      &ctx, 20);
  return bps_calculator_run(channel);
}

// Clicks a warning button as soon as the warning is up, while it lives.
class warning_answer {
 public:
  // Create it after filling the fields and before clicking OK. That click does not return while
  // the warning is up, so the answer has to come from a timer, which looks for the warning every
  // 10 ms. The button name is kept as a pointer, so pass a literal.
  explicit warning_answer(const char* button) : button_(button) {
    id_ = timer_add(
        [](void* p) {
          auto* self = static_cast<warning_answer*>(p);
          widget_t* warn = widget_child(window_manager(), "bps_do_error");
          if (warn == nullptr) return RET_REPEAT;
          self->seen_ = true;
          // Cleared before the click, because returning RET_REMOVE already ends this timer and the
          // destructor must not remove it again.
          self->id_ = 0;
          // The button is looked up inside the warning, which matters because the calculator has a
          // canfd1_ok too.
          tw_test::click(warn, self->button_);
          return RET_REMOVE;
        },
        this, 10);
  }
  ~warning_answer() {
    // When no warning appeared the timer is still running, and its callback would use this object
    // after its end.
    if (id_ != 0) timer_remove(id_);
  }
  bool seen() const { return seen_; }

 private:
  const char* button_;
  uint32_t id_ = 0;
  bool seen_ = false;
};

// Selects the model and writes the factory values before each test, so no test sees what an
// earlier one stored. The factory timing is divider code 4, which the dialog does not offer; tests
// that need a seeded dialog call set_packed first.
class BpsDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(home_fixture::home(), nullptr);
    home_fixture::choose_model("QRN260F");
    ASSERT_NE(family_record(FAMILY_QRN260F), nullptr);
    record_hold hold(family_record(FAMILY_QRN260F));
    qrn260f_write_defaults(family_record(FAMILY_QRN260F)->props, true);
  }
};

// Channel 1: code 3, nominal 1/32/8, data 1/6/2; channel 2 something else.
const uint32_t kCh1[BT_PACKED_COUNT] = {3, 1, 32, 8, 1, 6, 2};
// Code 6 is D 8: nominal 200000 / (8 x 5 x 20) = 250K, data 200000 / (8 x 1 x 5) = 5M. The two
// channels differ in almost every field, so mixing up the halves is noticed.
const uint32_t kCh2[BT_PACKED_COUNT] = {6, 5, 16, 4, 1, 4, 1};

}  // namespace

TEST_F(BpsDialog, OpensSeededFromTheStoredTimingWithListsFromItsFiles) {
  set_packed(kCh1, kCh2);
  set_mode(1, 2);
  const uint32_t zc_before = prop("canfd1_speed_zc_qrn260f");
  run_calculator(1, [](widget_t* win) {
    // The text is the divider, the value is its code: 5 shows for code 3. The data phase has a
    // divider box of its own, which is hidden and carries the same code.
    EXPECT_EQ(text(win, "canfd1_div_z"), "5");
    EXPECT_EQ(widget_get_value_int(in(win, "canfd1_div_c")), 3);
    EXPECT_FALSE(widget_get_visible(in(win, "canfd1_div_c")));
    EXPECT_EQ(text(win, "combo_box_ex_bps_z_qrn260f_canfd1"), "1M");
    EXPECT_EQ(text(win, "combo_box_ex_bps_c_qrn260f_canfd1"), "5M");
    EXPECT_EQ(text(win, "canfd1_brp_z"), "1");
    EXPECT_EQ(text(win, "canfd1_tseg1_z"), "32");
    EXPECT_EQ(text(win, "canfd1_tseg2_z"), "8");
    EXPECT_EQ(text(win, "canfd1_edit_smp_z_qrn260f"), "80.00");
    EXPECT_EQ(text(win, "canfd1_edit_smp_c_qrn260f"), "75.00");
    EXPECT_TRUE(widget_get_enable(in(win, "canfd1_tseg1_c")));
    EXPECT_EQ(combo_box_count_options(in(win, "combo_box_ex_bps_z_qrn260f_canfd1")), 11);
    EXPECT_EQ(combo_box_count_options(in(win, "combo_box_ex_bps_c_qrn260f_canfd1")), 7);

    // The seeded edits filter the lists of qrn260f_bps_canfd1_z_5_1000.txt
    // and qrn260f_bps_canfd1_c_5_5000.txt.
    const auto z = list_lines(win, "canfd1_list_z");
    // All four edits act as filters at once, and together they leave the single candidate that
    // equals the stored timing.
    EXPECT_EQ(z, file_lines(1, BT_NOMINAL, 5, 1000, bt_filter_make("1", "32", "8", "80.00")));
    ASSERT_EQ(z.size(), 1u);
    // The fields are brp, tseg1, tseg2, their sum and the sample point: 32 + 8 = 40, and 32 / 40 =
    // 80.00.
    EXPECT_EQ(z[0], "1-32-8-40-80.00");
    EXPECT_EQ(list_lines(win, "canfd1_list_c"), file_lines(1, BT_DATA, 5, 5000, bt_filter_make("1", "6", "2", "75.00")));
    widget_t* list = in(win, "canfd1_list_z");
    EXPECT_EQ(widget_get_x(list), 257);
    EXPECT_EQ(widget_get_y(list), 84);
    EXPECT_EQ(widget_get_w(list), 727);
    EXPECT_EQ(widget_get_h(list), 120);
    EXPECT_EQ(widget_get_y(in(win, "canfd1_list_c")), 301);

    // Read-outs beside each phase.
    EXPECT_EQ(text(win, "canfd1_readout_z"), "实际速率 1000.000 kbit/s  误差 +0.00%  采样点 80.00%  每位 40 tq");
    EXPECT_NE(text(win, "canfd1_readout_c").find("5000.000 kbit/s"), std::string::npos);
    EXPECT_EQ(text(win, "canfd1_note_z"), "");
    tw_test::save_screenshot(win, "bps_canfd1_seeded");
  });
  EXPECT_EQ(prop("canfd1_speed_zc_qrn260f"), zc_before) << "opening stores nothing";
  // Each value is channel 2 over channel 1, for example tseg1 with 16 and 32 as 0x100020.
  EXPECT_EQ(packed(), std::vector<uint32_t>({0x60003, 0x50001, 0x100020, 0x40008, 0x10001, 0x40006, 0x10002}));
}

TEST_F(BpsDialog, EntriesShowTheirFieldsAndClickingOneFillsItsPhase) {
  set_packed(kCh1, kCh2);
  run_calculator(1, [](widget_t* win) {
    // All four nominal edits have to be empty before the list equals the whole file.
    retype(in(win, "canfd1_edit_smp_z_qrn260f"), "");
    retype(in(win, "canfd1_tseg2_z"), "");
    retype(in(win, "canfd1_tseg1_z"), "");
    retype(in(win, "canfd1_brp_z"), "");
    const auto all = file_lines(1, BT_NOMINAL, 5, 1000, {});
    ASSERT_EQ(list_lines(win, "canfd1_list_z"), all);
    ASSERT_GT(all.size(), 2u);
    // The second entry: 2-15-5-20-75.00.
    widget_t* list = in(win, "canfd1_list_z");
    const std::vector<widget_t*> items = list_entries(win, "canfd1_list_z");
    ASSERT_GT(items.size(), 1u);
    // Five fields, of which f[3], the sum of the segments, appears neither in the entry's text nor
    // in an edit.
    std::string f[5];
    ASSERT_TRUE(bt_line_split(all[1].c_str(), f));
    EXPECT_EQ(widget_get_text_string(items[1]),
              "BRP: " + f[0] + ", TSEGE1: " + f[1] + ", TSEGE2: " + f[2] + ", SMP: " + f[4] + "%");
    EXPECT_EQ(widget_get_h(items[1]), 30);
    EXPECT_EQ(dynamic_cast<tkq::ListItem*>(qt(items[1]))->font_size(), 20);
    EXPECT_STREQ(widget_get_type(items[1]), "list_item");
    tw_test::click(items[1]);
    tw_test::pump(2);
    EXPECT_EQ(text(win, "canfd1_brp_z"), f[0]);
    EXPECT_EQ(text(win, "canfd1_tseg1_z"), f[1]);
    EXPECT_EQ(text(win, "canfd1_tseg2_z"), f[2]);
    EXPECT_EQ(text(win, "canfd1_edit_smp_z_qrn260f"), f[4]);
    // An entry holds no divider and no rate; it was listed for the ones already chosen.
    EXPECT_EQ(text(win, "canfd1_div_z"), "5") << "divider and rate stay";
    EXPECT_EQ(text(win, "combo_box_ex_bps_z_qrn260f_canfd1"), "1M");
    EXPECT_NE(text(win, "canfd1_readout_z").find("采样点 " + f[4] + "%"), std::string::npos);
    // Entries far below the visible part wait hidden until scrolled to.
    tw_test::pump(2);
    widget_t* last = items.back();
    EXPECT_FALSE(widget_get_visible(last));
    widget_t* bar = nullptr;
    // The scroll bar is found by its type. The callback writes each match to bar, so the last one
    // found is kept.
    widget_foreach(
        list,
        [](void* c, const void* data) {
          auto* w = static_cast<widget_t*>(const_cast<void*>(data));
          if (std::string(widget_get_type(w)) == "scroll_bar") *static_cast<widget_t**>(c) = w;
          return RET_OK;
        },
        &bar);
    ASSERT_NE(bar, nullptr);
    // Far more than the list is long, which brings it to its end.
    widget_set_value_int(bar, 1000000);
    tw_test::pump(2);
    EXPECT_TRUE(widget_get_visible(last));
    EXPECT_FALSE(widget_get_visible(items[0]));
    tw_test::save_screenshot(win, "bps_canfd1_list_end");
    // An entry whose line cannot be split does nothing.
    widget_set_prop_str(items[0], "tips", "1-2");
    tw_test::click(items[0]);
    EXPECT_EQ(text(win, "canfd1_brp_z"), f[0]);
  });
}

TEST_F(BpsDialog, TypingFiltersChangingTheDividerRebuildsAndRefreshesLeaveOneListEach) {
  set_packed(kCh1, kCh2);
  set_mode(2, 2);
  const uint32_t data_before = prop("canfd2_speed_data_qrn260f");
  run_calculator(2, [](widget_t* win) {
    // Channel 2 opens on 8 / 250K for its nominal 5/16/4.
    EXPECT_EQ(text(win, "canfd2_div_z"), "8");
    EXPECT_EQ(text(win, "combo_box_ex_bps_z_qrn260f_canfd2"), "250K");
    // With the other three filters emptied, TSEG1 alone decides what is listed.
    for (const char* e : {"canfd2_brp_z", "canfd2_tseg2_z", "canfd2_edit_smp_z_qrn260f"}) retype(in(win, e), "");
    retype(in(win, "canfd2_tseg1_z"), "22");
    EXPECT_EQ(list_lines(win, "canfd2_list_z"), file_lines(2, BT_NOMINAL, 8, 250, bt_filter_make("", "22", "", "")));
    EXPECT_FALSE(list_lines(win, "canfd2_list_z").empty());
    // Twenty more changes of the filter, ending on 22. A refresh that left its old list behind
    // would be counted under the same name below.
    for (int i = 0; i < 20; i++) retype(in(win, "canfd2_tseg1_z"), i % 2 ? "22" : "2");
    EXPECT_EQ(count_named(win, "canfd2_list_z"), 1);
    EXPECT_EQ(count_named(win, "canfd2_list_c"), 1);

    // The divider: both lists from files carrying the new D.
    retype(in(win, "canfd2_tseg1_z"), "");
    for (const char* e : {"canfd2_brp_c", "canfd2_tseg1_c", "canfd2_tseg2_c", "canfd2_edit_smp_c_qrn260f"})
      retype(in(win, e), "");
    // The rate boxes take the rate in kbit/s as their value, the divider box takes the code; code
    // 0 is D 2.
    widget_set_value_int(in(win, "combo_box_ex_bps_c_qrn260f_canfd2"), 2000);
    widget_set_value_int(in(win, "canfd2_div_z"), 0);
    tw_test::pump(2);
    // The hidden data divider has to follow the visible one, since both phases share a single
    // stored code.
    EXPECT_EQ(widget_get_value_int(in(win, "canfd2_div_c")), 0);
    EXPECT_EQ(list_lines(win, "canfd2_list_z"), file_lines(2, BT_NOMINAL, 2, 250, {}));
    EXPECT_EQ(list_lines(win, "canfd2_list_c"), file_lines(2, BT_DATA, 2, 2000, {}));
    EXPECT_FALSE(list_lines(win, "canfd2_list_c").empty());
    EXPECT_EQ(count_named(win, "canfd2_list_z"), 1);
    EXPECT_EQ(count_named(win, "canfd2_list_c"), 1);
  });
  EXPECT_EQ(prop("canfd2_speed_data_qrn260f"), data_before) << "left through 返回: the rate choice stored nothing";
}

TEST_F(BpsDialog, AnEmptyListSaysWhichDividersReachTheRate) {
  set_packed(kCh1, kCh2);
  run_calculator(1, [](widget_t* win) {
    for (const char* e : {"canfd1_brp_z", "canfd1_tseg1_z", "canfd1_tseg2_z", "canfd1_edit_smp_z_qrn260f"})
      retype(in(win, e), "");
    widget_set_value_int(in(win, "combo_box_ex_bps_z_qrn260f_canfd1"), 800);
    widget_set_value_int(in(win, "canfd1_div_z"), 2);  // D 4: 62.5 clocks a bit
    tw_test::pump(2);
    EXPECT_TRUE(list_lines(win, "canfd1_list_z").empty());
    // A divider is usable when the bit is a whole number of clocks: 200000 / 800 = 250, which
    // gives 125 at D 2 and 50 at D 5, but 31.25 at D 8.
    EXPECT_EQ(text(win, "canfd1_note_z"), "分频 4 得不到 800 kbit/s，可用分频：2、5");
    tw_test::save_screenshot(win, "bps_canfd1_unreachable");
    widget_set_value_int(in(win, "canfd1_div_z"), 3);
    tw_test::pump(2);
    EXPECT_FALSE(list_lines(win, "canfd1_list_z").empty());
    EXPECT_EQ(text(win, "canfd1_note_z"), "");
    // Within the range of the field, so it stays as typed and merely matches no candidate. The
    // note differs from the one for a rate the divider cannot reach.
    retype(in(win, "canfd1_brp_z"), "9999");
    EXPECT_EQ(text(win, "canfd1_note_z"), "没有符合筛选条件的候选");
  });
}

TEST_F(BpsDialog, ConsistentValuesAreStoredIntoTheChannelsHalves) {
  set_packed(kCh1, kCh2);
  set_mode(2, 1);
  const std::vector<uint32_t> before = packed();
  run_calculator(2, [](widget_t* win) {
    // Both phases fit at D 5: 200000 / (5 x 80) = 500 with 70 / 80 = 87.5 %, and 200000 / (5 x 20)
    // = 2000 with 16 / 20 = 80 %. The sample points are typed without trailing zeros and still
    // pass.
    widget_set_value_int(in(win, "canfd2_div_z"), 3);
    widget_set_value_int(in(win, "combo_box_ex_bps_z_qrn260f_canfd2"), 500);
    retype(in(win, "canfd2_brp_z"), "1");
    retype(in(win, "canfd2_tseg1_z"), "70");
    retype(in(win, "canfd2_tseg2_z"), "10");
    retype(in(win, "canfd2_edit_smp_z_qrn260f"), "87.5");
    widget_set_value_int(in(win, "combo_box_ex_bps_c_qrn260f_canfd2"), 2000);
    retype(in(win, "canfd2_brp_c"), "1");
    retype(in(win, "canfd2_tseg1_c"), "16");
    retype(in(win, "canfd2_tseg2_c"), "4");
    retype(in(win, "canfd2_edit_smp_c_qrn260f"), "80");
    // With consistent values this click stores and closes at once, so nothing is set up to answer
    // a warning.
    tw_test::click(win, "canfd2_ok");
  });
  const std::vector<uint32_t> after = packed();
  const uint32_t want2[] = {3, 1, 70, 10, 1, 16, 4};
  for (int i = 0; i < BT_PACKED_COUNT; i++) {
    EXPECT_EQ(after[i] & 0xFFFF, before[i] & 0xFFFF) << BT_PACKED_KEYS[i] << ": channel 1 kept";
    EXPECT_EQ(after[i] >> 16, want2[i]) << BT_PACKED_KEYS[i];
  }
  // The presets hold table positions: 500 is number 8 of the nominal rates and 2000 number 4 of
  // the data rates.
  EXPECT_EQ(prop("canfd2_speed_zc_qrn260f"), 8u);
  EXPECT_EQ(prop("canfd2_speed_data_qrn260f"), 4u);
}

TEST_F(BpsDialog, ModeZeroDisablesTheDataPhaseAndStoresOnlyTheNominal) {
  set_packed(kCh1, kCh2);
  set_mode(1, 0);
  const std::vector<uint32_t> before = packed();
  run_calculator(1, [](widget_t* win) {
    for (const char* name : {"combo_box_ex_bps_c_qrn260f_canfd1", "canfd1_brp_c", "canfd1_tseg1_c", "canfd1_tseg2_c",
                             "canfd1_edit_smp_c_qrn260f"})
      EXPECT_FALSE(widget_get_enable(in(win, name))) << name;
    EXPECT_TRUE(widget_get_enable(in(win, "canfd1_brp_z")));
    // Data values that would fail the check are not looked at.
    widget_set_text_utf8(in(win, "canfd1_tseg1_c"), "0");
    widget_set_value_int(in(win, "canfd1_div_z"), 6);
    widget_set_value_int(in(win, "combo_box_ex_bps_z_qrn260f_canfd1"), 250);
    retype(in(win, "canfd1_brp_z"), "5");
    retype(in(win, "canfd1_tseg1_z"), "16");
    retype(in(win, "canfd1_tseg2_z"), "4");
    retype(in(win, "canfd1_edit_smp_z_qrn260f"), "80.00");
    tw_test::click(win, "canfd1_ok");
  });
  const std::vector<uint32_t> after = packed();
  // The divider is written in mode 0 as well, and 6 is the code for D 8. Channel 2's half stays.
  EXPECT_EQ(after[BT_PACKED_DIV], (before[BT_PACKED_DIV] & 0xFFFF0000u) | 6);
  EXPECT_EQ(after[BT_PACKED_BRP_Z], (before[BT_PACKED_BRP_Z] & 0xFFFF0000u) | 5);
  EXPECT_EQ(after[BT_PACKED_TSEG1_Z], (before[BT_PACKED_TSEG1_Z] & 0xFFFF0000u) | 16);
  EXPECT_EQ(after[BT_PACKED_TSEG2_Z], (before[BT_PACKED_TSEG2_Z] & 0xFFFF0000u) | 4);
  // The whole values are compared, so neither channel's data half may have moved.
  for (int i = BT_PACKED_BRP_C; i < BT_PACKED_COUNT; i++) EXPECT_EQ(after[i], before[i]) << BT_PACKED_KEYS[i];
}

TEST_F(BpsDialog, InconsistentValuesAskFirst) {
  set_packed(kCh1, kCh2);
  set_mode(1, 0);
  const std::vector<uint32_t> before = packed();
  // D 2, BRP 33, 50/10 gives 50 kbit/s; 83.33 does not fit 50/60.
  auto fill = [](widget_t* win) {
    // 200000 / (2 x 33 x 60) = 50.5, truncated to 50, so the rate passes and the sample point
    // alone raises the warning.
    widget_set_value_int(in(win, "canfd1_div_z"), 0);
    widget_set_value_int(in(win, "combo_box_ex_bps_z_qrn260f_canfd1"), 50);
    retype(in(win, "canfd1_brp_z"), "33");
    retype(in(win, "canfd1_tseg1_z"), "50");
    retype(in(win, "canfd1_tseg2_z"), "10");
    retype(in(win, "canfd1_edit_smp_z_qrn260f"), "83.33");
  };
  run_calculator(1, [&](widget_t* win) {
    fill(win);
    warning_answer answer("canfd1_no");
    // Returns only after the warning has been answered, so the checks that follow see the state
    // the user comes back to.
    tw_test::click(win, "canfd1_ok");
    EXPECT_TRUE(answer.seen());
    EXPECT_TRUE(qt(win)->isVisible()) << "back to the calculator";
    EXPECT_EQ(text(win, "canfd1_tseg1_z"), "50");
  });
  EXPECT_EQ(packed(), before) << "going back stores nothing";
  // The 10 comes from the factory values; set_packed touches the timing only.
  EXPECT_EQ(prop("canfd1_speed_zc_qrn260f"), 10u) << "nor the rate preset";

  bool seen = false, closed_by_ok = false;
  run_calculator(1, [&](widget_t* win) {
    fill(win);
    widget_set_text_utf8(in(win, "canfd1_tseg1_c"), "7");  // stored too, whatever the mode
    warning_answer answer("canfd1_ok");
    tw_test::click(win, "canfd1_ok");
    seen = answer.seen();
    // Taken inside the callback, before run_calculator would press the back button on a dialog
    // that is still open.
    closed_by_ok = !qt(win)->isVisible();
  });
  EXPECT_TRUE(seen);
  EXPECT_TRUE(closed_by_ok) << "storing anyway closes both dialogs";
  EXPECT_EQ(prop("canfd1_speed_zc_qrn260f"), 1u) << "and sets the rate preset chosen";
  EXPECT_EQ(widget_child(window_manager(), "bps_do_error"), nullptr);
  const std::vector<uint32_t> after = packed();
  // Storing after a warning writes all seven fields even in mode 0, whereas a consistent confirm
  // in that mode leaves the data halves alone. Here 7 is the text set above, and 1 and 2 are the
  // seeded data values.
  const uint32_t want1[] = {0, 33, 50, 10, 1, 7, 2};
  for (int i = 0; i < BT_PACKED_COUNT; i++) {
    EXPECT_EQ(after[i] & 0xFFFF, want1[i]) << BT_PACKED_KEYS[i];
    EXPECT_EQ(after[i] >> 16, before[i] >> 16) << BT_PACKED_KEYS[i] << ": channel 2 kept";
  }
}

TEST_F(BpsDialog, TheProgramsOwnSamplePointPassesTheCheck) {
  // 94/31 shows as 75.20; truncating 75.20 x 100 in single precision gave 7519.
  set_packed(kCh1, kCh2);
  set_mode(1, 0);
  bool warned = false;
  run_calculator(1, [&](widget_t* win) {
    widget_set_value_int(in(win, "canfd1_div_z"), 3);
    widget_set_value_int(in(win, "combo_box_ex_bps_z_qrn260f_canfd1"), 40);
    // 200000 / (5 x 8 x 125) = 40 kbit/s, so the rate fits and the outcome depends on the sample
    // point alone.
    retype(in(win, "canfd1_brp_z"), "8");
    retype(in(win, "canfd1_tseg1_z"), "94");
    retype(in(win, "canfd1_tseg2_z"), "31");
    retype(in(win, "canfd1_edit_smp_z_qrn260f"), bt_sample_text(94, 31));
    // No warning is expected. If one came, it would be dismissed and recorded instead of holding
    // up the test.
    warning_answer answer("canfd1_no");
    tw_test::click(win, "canfd1_ok");
    warned = answer.seen();
  });
  EXPECT_FALSE(warned);
  EXPECT_EQ(prop("canfd_bps_do_tseg1_z_qrn260f") & 0xFFFF, 94u);
}

TEST_F(BpsDialog, InitialisersWithoutAWindow) {
  const std::vector<std::pair<const char*, ret_t (*)(widget_t*, void*)>> inits = {
      {"page_qrn260f_bps_canfd1_init", page_qrn260f_bps_canfd1_init},
      {"page_qrn260f_bps_canfd2_init", page_qrn260f_bps_canfd2_init},
      {"bps_do_error_init", bps_do_error_init},
  };
  for (const auto& [name, init] : inits) {
    // Emptied for each initialiser, so that a message from the one before cannot satisfy the
    // checks.
    tw_test::log_clear();
    // Without a window the call must come back with an error and log its own name and the failed
    // condition.
    EXPECT_EQ(init(nullptr, nullptr), RET_BAD_PARAMS) << name;
    EXPECT_TRUE(tw_test::log_contains(std::string(name) + ":")) << tw_test::log_text();
    EXPECT_TRUE(tw_test::log_contains("condition(win != NULL) failed!\n"));
  }
}

// The factory timing (SetUp) is none of the offered rates: divider code 4,
// 833 kbit/s; its rate presets are 1M and 5M (10 and 6).
TEST_F(BpsDialog, ReturnStoresNothingWhateverWasDoneBefore) {
  struct {
    const char* name;
    uint8_t mode;
    std::function<void(widget_t*)> act;
  } cases[] = {
      {"typing a BRP", 2, [](widget_t* win) { retype(in(win, "canfd1_brp_z"), "5"); }},
      {"typing a data sample point", 2, [](widget_t* win) { retype(in(win, "canfd1_edit_smp_c_qrn260f"), "70"); }},
      {"the divider alone", 2, [](widget_t* win) { pick(win, "canfd1_div_z", "5"); }},
      {"the divider alone, CAN mode", 0, [](widget_t* win) { pick(win, "canfd1_div_z", "8"); }},
      {"a rate", 2, [](widget_t* win) { pick(win, "combo_box_ex_bps_z_qrn260f_canfd1", "500K"); }},
      {"an entry taken", 2,
       [](widget_t* win) {
         const std::vector<widget_t*> items = list_entries(win, "canfd1_list_c");
         // Guards the index below; on failure it leaves this callback, and the dialog is then
         // closed as usual.
         ASSERT_FALSE(items.empty());
         tw_test::click(items[0]);
       }},
      {"a rate, then a refused confirm", 2,
       [](widget_t* win) {
         pick(win, "combo_box_ex_bps_c_qrn260f_canfd1", "2M");
         warning_answer answer("canfd1_no");
         tw_test::click(win, "canfd1_ok");
         EXPECT_TRUE(answer.seen());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The braces end the hold before set_mode and all_props take theirs.
      record_hold hold(family_record(FAMILY_QRN260F));
      qrn260f_write_defaults(family_record(FAMILY_QRN260F)->props, true);
    }
    set_mode(1, c.mode);
    // Taken after the mode is set, so that change is not counted as one made by the dialog.
    const std::vector<std::string> before = all_props();
    EXPECT_EQ(run_calculator(1, c.act), 0);
    // Compares every property, not just the timing and the presets.
    EXPECT_EQ(all_props(), before);
  }
}

TEST_F(BpsDialog, ConfirmingSetsOnlyTheRatePresetsTheUserChose) {
  // The rates shown on opening are the first offered (40K, 400K), not chosen:
  // a timing that fits them is stored, the presets stay.
  run_calculator(1, [](widget_t* win) {
    ASSERT_EQ(text(win, "canfd1_div_z"), "2");
    // The first pair names the type and the bare braces after it follow. At D 2 the values give
    // 200000 / (2 x 25 x 100) = 40 and 200000 / (2 x 5 x 50) = 400, the two rates already on show,
    // both sampled at 80 %.
    for (auto [edit, typed] : {std::pair{"canfd1_brp_z", "25"}, {"canfd1_tseg1_z", "80"}, {"canfd1_tseg2_z", "20"},
                               {"canfd1_edit_smp_z_qrn260f", "80.00"}, {"canfd1_brp_c", "5"},
                               {"canfd1_tseg1_c", "40"}, {"canfd1_tseg2_c", "10"}, {"canfd1_edit_smp_c_qrn260f", "80"}})
      retype(in(win, edit), typed);
    tw_test::click(win, "canfd1_ok");
  });
  EXPECT_EQ(prop("canfd_bps_do_brp_z_qrn260f") & 0xFFFF, 25u) << "stored";
  EXPECT_EQ(prop("canfd_bps_do_tseg1_c_qrn260f") & 0xFFFF, 40u);
  EXPECT_EQ(prop("canfd1_speed_zc_qrn260f"), 10u);
  EXPECT_EQ(prop("canfd1_speed_data_qrn260f"), 6u);

  // A nominal rate chosen: its preset only.
  run_calculator(1, [](widget_t* win) {
    // The dialog now opens with the timing stored by the first run, at D 2. The new values give
    // 200000 / (2 x 5 x 40) = 500, and the sample point needs no typing because 32 / 40 is again
    // 80 %.
    pick(win, "combo_box_ex_bps_z_qrn260f_canfd1", "500K");
    retype(in(win, "canfd1_brp_z"), "5");
    retype(in(win, "canfd1_tseg1_z"), "32");
    retype(in(win, "canfd1_tseg2_z"), "8");
    tw_test::click(win, "canfd1_ok");
  });
  EXPECT_EQ(prop("canfd_bps_do_brp_z_qrn260f") & 0xFFFF, 5u);
  EXPECT_EQ(prop("canfd1_speed_zc_qrn260f"), 8u);
  // The data rate was shown but not picked, so its preset still names 5M although the stored data
  // timing is 400 kbit/s.
  EXPECT_EQ(prop("canfd1_speed_data_qrn260f"), 6u);
}

TEST_F(BpsDialog, TimingFieldsAreHeldToWhatAHalfStoresAsTheyAreTyped) {
  // A typed number is held between 1 and 65535: 0 becomes 1, and the limit itself is kept. This
  // happens at each key, so 70000 stays 7000 until its last digit arrives.
  struct {
    const char* edit;
    const char* typed;
    const char* shown;
  } cases[] = {
      {"canfd1_brp_z", "70000", "65535"}, {"canfd1_tseg1_z", "99999", "65535"}, {"canfd1_tseg2_z", "65535", "65535"},
      {"canfd1_brp_c", "0", "1"},         {"canfd1_tseg1_c", "12", "12"},       {"canfd1_tseg2_c", "70", "70"},
  };
  run_calculator(1, [&](widget_t* win) {
    for (const auto& c : cases) {
      retype(in(win, c.edit), c.typed);
      EXPECT_EQ(text(win, c.edit), c.shown) << c.edit << " typed " << c.typed;
    }
    // The read-out is that of what is shown.
    const bt_timing_t z{65535, 65535, 65535};
    // Factory code 4 is not offered, so the dialog stands at D 2 and at the first nominal rate,
    // 40.
    EXPECT_EQ(text(win, "canfd1_readout_z"), bt_readout_text(z, bt_readout(2, z, 40)));
    // Empty is no filter, and stays empty.
    retype(in(win, "canfd1_tseg1_c"), "");
    EXPECT_EQ(text(win, "canfd1_tseg1_c"), "");
    retype(in(win, "canfd1_tseg1_c"), "12");
    // Such segments are far from 40 kbit/s, so the values can be stored only by accepting the
    // warning.
    warning_answer answer("canfd1_ok");
    tw_test::click(win, "canfd1_ok");
    EXPECT_TRUE(answer.seen());
  });
  // Stored as shown, not as the low 16 bits of what was typed (70000 gave 4464).
  const uint32_t want[] = {0, 65535, 65535, 65535, 1, 12, 70};
  for (int i = 0; i < BT_PACKED_COUNT; i++) EXPECT_EQ(prop(BT_PACKED_KEYS[i]) & 0xFFFF, want[i]) << BT_PACKED_KEYS[i];
}

TEST_F(BpsDialog, OpenedValuesThatMatchNoCandidateShowTheWholeLists) {
  run_calculator(1, [](widget_t* win) {
    // The factory timing at divider 2 (the stored code 4 is none of the four).
    ASSERT_EQ(widget_get_value_int(in(win, "canfd1_div_z")), 0);
    const auto z = file_lines(1, BT_NOMINAL, 2, 40, {});
    const auto c = file_lines(1, BT_DATA, 2, 400, {});
    ASSERT_FALSE(z.empty());
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(list_lines(win, "canfd1_list_z"), z);
    EXPECT_EQ(list_lines(win, "canfd1_list_c"), c);
    EXPECT_EQ(text(win, "canfd1_note_z"), "当前的值不在候选中，已列出全部候选");
    EXPECT_EQ(text(win, "canfd1_note_c"), "当前的值不在候选中，已列出全部候选");
    tw_test::save_screenshot(win, "bps_canfd1_factory");

    // Another rate: still the values the calculator opened with.
    pick(win, "combo_box_ex_bps_z_qrn260f_canfd1", "1M");
    // Choosing a rate is not typing: the edits still hold the opening values and do not filter, so
    // the list is the whole file for 1M.
    EXPECT_EQ(list_lines(win, "canfd1_list_z"), file_lines(1, BT_NOMINAL, 2, 1000, {}));
    // What the user types filters, even to nothing.
    retype(in(win, "canfd1_brp_z"), "7");
    EXPECT_TRUE(list_lines(win, "canfd1_list_z").empty());
    EXPECT_EQ(text(win, "canfd1_note_z"), "没有符合筛选条件的候选");
    // Whether the edits filter is kept for each phase separately; typing in the nominal phase does
    // not make the data values count.
    EXPECT_EQ(list_lines(win, "canfd1_list_c"), c) << "the other phase keeps its own";
  });
}
