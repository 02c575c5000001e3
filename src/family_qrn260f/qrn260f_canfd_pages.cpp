// QRN260F CAN FD channel pages: one row table, used for both channels with
// the channel as the page's context ("{n}").
#include <cstdio>
#include <cstring>
#include <string>

#include "bit_timing/bps_dialog.h"
#include "device/mutex_hold.h"
#include "family_qrn260f/qrn260f_options.h"
#include "family_qrn260f/qrn260f_pages.h"

namespace {

// The text replaces {n} in widget names and keys; the index counts from 0, so on_calculate adds 1
// to get the channel number.
const page_ctx_t kCanfd1 = {"1", 0};
const page_ctx_t kCanfd2 = {"2", 1};

// One element per context index. The table's two scrolling rows reach it through kScroll.
int16_t g_wheel[2] = {0, 0};  // wheel position per channel page, kept for the run

// filter_row puts one of these two in a row's max, and show_filter recognises the extended group
// by comparing with kExtFilterMax, so the two values must stay different.
constexpr uint32_t kStdFilterMax = 0x7FF;       // 11-bit identifiers
constexpr uint32_t kExtFilterMax = 0x1FFFFFFF;  // 29-bit identifiers

// These are patterns, not finished names: {n} has to be filled in before a lookup. On channel 1,
// kBrsBox becomes check_button_qrn260f_canfd1.
constexpr const char* kPage = "page_qrn260f_canfd_{n}";
constexpr const char* kBrsBox = "check_button_qrn260f_canfd{n}";
constexpr const char* kDataRate = "combo_box_ex_rejector_qrn260f_canfd{n}";
constexpr const char* kNominalRate = "combo_box_ex_bps_qrn260f_canfd{n}";
constexpr const char* kCalculate = "canfd{n}_button_bp_calculate";
constexpr const char* kScrollView = "scroll_view_qrn260f_canfd{n}";
constexpr const char* kScrollBar = "scroll_bar_d_can_qrn260f_canfd{n}";

// Returns a string by value, so its c_str() may be used only within the expression that makes the
// call, as the lookups here do.
std::string text(const page_t* page, const char* pattern) { return page_text(page->ctx, pattern); }

// A widget of the channel page, looked up as the handlers find it: the page
// from the window manager, then the widget under it.
widget_t* page_widget(const page_t* page, const char* pattern) {
  // When the page is not found the result is nullptr and the child is not searched for. The show
  // functions avoid this lookup by working on the widget they are given.
  widget_t* p = widget_lookup(window_manager(), text(page, kPage).c_str(), true);
  return p != nullptr ? widget_lookup(p, text(page, pattern).c_str(), true) : nullptr;
}

// Lets one row depend on another row's key, such as the data rate on the bit-rate switch. Each
// fallback passed here equals the one in that key's own table row, so both readings agree when the
// key is absent; change them together.
uint32_t prop_u8(const page_t* page, const char* pattern, uint32_t fallback) {
  return page_get(page, text(page, pattern).c_str(), PAGE_U8, fallback);
}

// The common first half of show_data_rate and show_brs: the row's own value goes into the widget,
// then each decides from another key whether the widget is usable.
void push_property(const page_t* page, const page_row_t* row, widget_t* widget) {
  page_push_value(widget, static_cast<int32_t>(page_get(page, row->key, row->width, row->fallback)));
}

// ---------------------------------------------------------------- rates and modes

void show_data_rate(const page_t* page, const page_row_t* row, widget_t* widget, tk_object_t*) {
  push_property(page, row, widget);
  // Same rule as after_brs, applied when the row is shown. It reads the stored switch rather than
  // the switch's widget, so the result does not hang on which of the two rows is shown first.
  widget_set_enable(widget, prop_u8(page, "canfd{n}_brs_qrn260f", 0) != 0);
}

void show_brs(const page_t* page, const page_row_t* row, widget_t* widget, tk_object_t*) {
  push_property(page, row, widget);
  // Same split as after_mode: mode 0 disables the switch, modes 1 and 2 leave it usable.
  widget_set_enable(widget, prop_u8(page, "canfd{n}_mode_qrn260f", 1) != 0);
}

// Works from the value passed in, not from the stored property. Only the low byte counts, the
// width in which the switch is read back: 1 enables the data rate, 0 and 0x100 disable it.
void after_brs(const page_t* page, const page_row_t*, widget_t*, int32_t value) {
  widget_set_enable(page_widget(page, kDataRate), (value & 0xFF) != 0);
}

// Classic CAN has no data phase: the bit-rate switch goes off (its own
// handler stores 0 and disables the data rate at once) and stays disabled.
void after_mode(const page_t* page, const page_row_t*, widget_t*, int32_t value) {
  widget_t* box = page_widget(page, kBrsBox);
  if ((value & 0xFF) == 0) {
    // The property is not written here. Clearing relies on the change event of the switch's own
    // row, so that row must keep EVT_VALUE_CHANGED and after_brs, or the data rate would stay
    // usable in classic mode.
    widget_set_value_int(box, 0);
    widget_set_enable(box, false);
  } else {
    // Only the usability comes back, not the earlier setting: after going from mode 1 to 0 and
    // back to 1, the switch is still off until the user turns it on.
    widget_set_enable(box, true);
  }
}

// ---------------------------------------------------------------- filter words

struct filter_edit_t {
  // Name pattern, with {n} still to be filled in.
  const char* widget;
  // True for the 29-bit group, false for the 11-bit one.
  bool extended;
};
// The same ten edits as the filter_row entries of kCanfdRows, with the same group flags. An edit
// added to the table needs an entry here too, otherwise a change of filter mode would not enable
// or disable it.
const filter_edit_t kFilterEdits[] = {
    {"edit_scherm0_qrn260f_canfd{n}", false}, {"edit_check0_qrn260f_canfd{n}", false},
    {"edit_check1_qrn260f_canfd{n}", false},  {"edit_check2_qrn260f_canfd{n}", false},
    {"edit_check3_qrn260f_canfd{n}", false},  {"edit_scherm1_qrn260f_canfd{n}", true},
    {"edit_check4_qrn260f_canfd{n}", true},   {"edit_check5_qrn260f_canfd{n}", true},
    {"edit_check6_qrn260f_canfd{n}", true},   {"edit_check7_qrn260f_canfd{n}", true},
};

// Filter mode 0 uses the standard group only, 1 the extended one, any
// other value both.
bool group_enabled(bool extended, uint32_t filter_mode) { return extended ? filter_mode != 0 : filter_mode != 1; }

// Changes only which edits are usable; the words stored for a disabled group stay as they are.
// Value 1 disables the five standard edits and enables the five extended ones, value 2 enables all
// ten.
void after_filter_mode(const page_t* page, const page_row_t*, widget_t*, int32_t value) {
  for (const filter_edit_t& f : kFilterEdits)
    widget_set_enable(page_widget(page, f.widget), group_enabled(f.extended, static_cast<uint32_t>(value & 0xFF)));
}

// Both forms show the property clamped to its group's maximum, and a
// larger value typed is stored as that maximum.
const page_edit_t kFilterEdit = {.focus = page_hex_focus,
                                 .blur = page_hex_blur,
                                 .digits = 8,
                                 .focus_fail = "set scherm0focus failed!",
                                 .get_blur_fail = "get scherm0blur failed!",
                                 .parse_fail = "sscanf read scherm0_value failed!",
                                 .set_blur_fail = "set scherm0blur failed!",
                                 .clamp = true};

void show_filter(const page_t* page, const page_row_t* row, widget_t* widget, tk_object_t* props) {
  page_show_hex(page, row, widget, props);
  // The row has no group flag of its own, so its maximum tells the group. This holds because
  // filter_row gives kExtFilterMax to extended rows only.
  const bool extended = row->max == kExtFilterMax;
  widget_set_enable(widget, group_enabled(extended, prop_u8(page, "canfd{n}_leach_mode_qrn260f", 2)));
}

constexpr page_row_t filter_row(const char* widget, const char* key, uint32_t fallback, bool extended,
                                const char* store_message) {
  // Fills in what the ten filter rows have in common. The fallback 0xFFFFFFFF of the two scherm
  // rows lies above either maximum, so it is shown clamped, as 00 00 07 FF or 1F FF FF FF.
  return {.widget = widget,
          .key = key,
          .width = PAGE_U32,
          .fallback = fallback,
          .max = extended ? kExtFilterMax : kStdFilterMax,
          .store_message = store_message,
          .show = show_filter,
          .edit = &kFilterEdit};
}

// ---------------------------------------------------------------- custom timing

void show_switch(const page_t* page, const page_row_t* row, widget_t* widget, tk_object_t*) {
  // Any nonzero byte counts as on and is pushed as 1, so a stored 2 looks the same as a stored 1.
  page_push_value(widget, page_get(page, row->key, PAGE_U8, 0) != 0 ? 1 : 0);
}

void show_calculate(const page_t* page, const page_row_t* row, widget_t* widget, tk_object_t*) {
  // The button's row carries the key of the custom timing switch, so the button first appears in
  // the state that on_custom_timing would give it. Enabled and visible are set from the same flag
  // here and there.
  const bool on = page_get(page, row->key, PAGE_U8, 0) != 0;
  widget_set_enable(widget, on);
  widget_set_visible_only(widget, on);
}

// The button moves with the switch: usable exactly while it is on.
ret_t on_custom_timing(const page_t* page, const page_row_t* row, event_t* e) {
  // Taken before the switch is read, so the store, the button and the render all happen under one
  // hold of the page's lock.
  mutex_hold hold(page_lock(page));
  const bool on = widget_get_value_int(e->target) != 0;
  if (!page_store(page, row->key, PAGE_U8, on ? 1 : 0, row->store_message)) {
    page_show_row(page, row, e->target);  // not stored: not left on show
    return RET_OK;
  }
  widget_t* button = page_widget(page, kCalculate);
  widget_set_enable(button, on);
  widget_set_visible_only(button, on);
  // Has to come after the store, or the frames would be built from the switch's former value. A
  // failed store has already returned and renders nothing.
  page_render(page);
  return RET_OK;
}

// The rate lists from their presets, which the calculator may have moved.
void refresh_rates(const page_t* page) {
  mutex_hold hold(page_lock(page));
  // Both callers handle events of other widgets, so the two lists are looked up by name. Only
  // their values are set; whether the data rate is usable is left alone.
  page_push_value(page_widget(page, kNominalRate), static_cast<int32_t>(prop_u8(page, "canfd{n}_speed_zc_qrn260f", 10)));
  page_push_value(page_widget(page, kDataRate), static_cast<int32_t>(prop_u8(page, "canfd{n}_speed_data_qrn260f", 6)));
}

// The calculator stores without rendering; rendered here, so that the code
// view shows the new timing and the next write sends it rather than the
// frames of the last render.
ret_t on_calculate(const page_t* page, const page_row_t*, event_t*) {
  // Context index 0 becomes channel 1 here. The page's lock is not held by this handler during the
  // call; refresh_rates takes it afterwards for its own reads.
  bps_calculator_run(static_cast<int>(page->ctx->index) + 1);
  refresh_rates(page);
  page_render(page);
  return RET_OK;
}

// Brings the two rate lists in line with the properties each time the page gains focus, without
// rendering.
ret_t on_page_focus(const page_t* page, const page_row_t*, event_t*) {
  refresh_rates(page);
  return RET_OK;
}

// The view's row and the bar's row both point to this object, so wheel and bar share the same pair
// of widgets and the same g_wheel positions.
const page_scroll_t kScroll = {kScrollView, kScrollBar, g_wheel};

// ---------------------------------------------------------------- the table

const page_row_t kCanfdRows[] = {
    {.widget = kNominalRate,
     .key = "canfd{n}_speed_zc_qrn260f",
     .fallback = 10,
     .options = QRN260F_NOMINAL_RATE_OPTIONS,
     .option_count = QRN260F_NOMINAL_RATE_COUNT,
     .max = 11,
     .range_message = "canfd{n}_bps_zc_value is error\n",
     .store_message = "set canfd{n}_speed_zc_qrn260f failed!\n",
     .event = EVT_VALUE_CHANGED},
    {.widget = kDataRate,
     .key = "canfd{n}_speed_data_qrn260f",
     .fallback = 6,
     .options = QRN260F_DATA_RATE_OPTIONS,
     .option_count = QRN260F_DATA_RATE_COUNT,
     .max = 7,
     .range_message = "canfd{n}_bps_data_value is error\n",
     .store_message = "set canfd{n}_speed_data_qrn260f failed!\n",
     .event = EVT_VALUE_CHANGED,
     .show = show_data_rate},
    {.widget = kBrsBox,
     .key = "canfd{n}_brs_qrn260f",
     .fallback = 0,
     .max = 1,
     .range_message = "canfd{n}_ac_button_value is error\n",
     .store_message = "set canfd{n}_brs_qrn260f failed!\n",
     .event = EVT_VALUE_CHANGED,
     .show = show_brs,
     .after = after_brs,
     .flags = PAGE_ROW_HANDLER_FIRST},
    {.widget = "combo_box_ex_mode_qrn260f_canfd{n}",
     .key = "canfd{n}_mode_qrn260f",
     .fallback = 1,
     .options = QRN260F_CHANNEL_MODE_OPTIONS,
     .option_count = QRN260F_CHANNEL_MODE_COUNT,
     .max = 2,
     .range_message = "canfd{n}_mode_work_value is error\n",
     .store_message = "set canfd{n}_mode_qrn260f failed!\n",
     .event = EVT_VALUE_CHANGED,
     .after = after_mode},
    {.widget = "combo_box_ex_reject_mode_qrn260f_canfd{n}",
     .key = "canfd{n}_leach_mode_qrn260f",
     .fallback = 2,
     .options = QRN260F_FILTER_MODE_OPTIONS,
     .option_count = QRN260F_FILTER_MODE_COUNT,
     .max = 2,
     .range_message = "canfd{n}_reject_mode_work_value is error\n",
     .store_message = "set canfd{n}_leach_mode_qrn260f failed!\n",
     .event = EVT_VALUE_CHANGED,
     .after = after_filter_mode,
     .flags = PAGE_ROW_HANDLER_FIRST},
    filter_row("edit_scherm0_qrn260f_canfd{n}", "canfd{n}_scherm_qrn260f", 0xFFFFFFFF, false,
               "set canfd{n}_scherm_qrn260f failed!"),
    filter_row("edit_check0_qrn260f_canfd{n}", "canfd{n}_check0_qrn260f", 0, false,
               "set canfd{n}_check0_qrn260f failed!"),
    filter_row("edit_check1_qrn260f_canfd{n}", "canfd{n}_check1_qrn260f", 0, false,
               "set canfd{n}_check1_qrn260f failed!"),
    filter_row("edit_check2_qrn260f_canfd{n}", "canfd{n}_check2_qrn260f", 0, false,
               "set canfd{n}_check2_qrn260f failed!"),
    filter_row("edit_check3_qrn260f_canfd{n}", "canfd{n}_check3_qrn260f", 0, false,
               "set canfd{n}_check3_qrn260f failed!"),
    filter_row("edit_scherm1_qrn260f_canfd{n}", "canfd{n}_scherm_e_qrn260f", 0xFFFFFFFF, true,
               "set canfd{n}_scherm_e_qrn260f failed!"),
    filter_row("edit_check4_qrn260f_canfd{n}", "canfd{n}_check0_e_qrn260f", 0, true,
               "set canfd{n}_check0_e_qrn260f failed!"),
    filter_row("edit_check5_qrn260f_canfd{n}", "canfd{n}_check1_e_qrn260f", 0, true,
               "set canfd{n}_check1_e_qrn260f failed!"),
    filter_row("edit_check6_qrn260f_canfd{n}", "canfd{n}_check2_e_qrn260f", 0, true,
               "set canfd{n}_check2_e_qrn260f failed!"),
    filter_row("edit_check7_qrn260f_canfd{n}", "canfd{n}_check3_e_qrn260f", 0, true,
               "set canfd{n}_check3_e_qrn260f failed!"),
    {.widget = "bps_do_button_qrn260f_canfd{n}",
     .key = "canfd{n}_brs_do_button_qrn260f",
     .store_message = "set canfd{n}_brs_do_button_qrn260f failed!\n",
     .event = EVT_VALUE_CHANGED,
     .show = show_switch,
     .handler = on_custom_timing},
    {.widget = kCalculate,
     .key = "canfd{n}_brs_do_button_qrn260f",
     .event = EVT_CLICK,
     .show = show_calculate,
     .handler = on_calculate,
     .flags = PAGE_ROW_HANDLER_FIRST},
    {.widget = kScrollView, .event = EVT_WHEEL, .handler = page_on_wheel, .scroll = &kScroll},
    {.widget = kScrollBar, .event = EVT_VALUE_CHANGED, .handler = page_on_scroll_bar, .scroll = &kScroll},
    {.widget = kPage, .event = EVT_FOCUS, .handler = on_page_focus},
};

// Computed from the array, so a row added to the table is counted on both pages without a further
// change.
constexpr uint32_t kCanfdRowCount = sizeof(kCanfdRows) / sizeof(kCanfdRows[0]);

// Both channels share the rows and the name pattern; only the bound slot and the context differ.
// The two must name the same channel, since the context decides which keys and widgets the rows
// reach.
const page_t kCanfd1Page = {"page_qrn260f_canfd_{n}_init", &QRN260F_PAGE_FAMILY, kCanfdRows, kCanfdRowCount,
                            &g_qrn260f_bound.canfd_1, &kCanfd1};
const page_t kCanfd2Page = {"page_qrn260f_canfd_{n}_init", &QRN260F_PAGE_FAMILY, kCanfdRows, kCanfdRowCount,
                            &g_qrn260f_bound.canfd_2, &kCanfd2};

}  // namespace

// Only chooses the page description; the unnamed second argument is ignored and the result of
// page_leaf_init is passed on.
ret_t page_qrn260f_canfd_1_init(widget_t* container, void*) {
  return page_leaf_init(&kCanfd1Page, container, __LINE__);
}
// The same rows with {n} filled in as 2, so the mode row works on canfd2_mode_qrn260f.
ret_t page_qrn260f_canfd_2_init(widget_t* container, void*) {
  return page_leaf_init(&kCanfd2Page, container, __LINE__);
}
