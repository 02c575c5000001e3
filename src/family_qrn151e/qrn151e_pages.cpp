/*
 * Describes the family's four configuration pages as tables of rows that the page framework binds
 * to widgets. A row ties a widget to a property key and to an offset in the family's block, and an
 * edit has to reach both. Rows without a handler of their own reach the block through block_field,
 * while the hexadecimal edits, the check choice and the frame kind write it themselves. Rendering
 * shows the block as it stands and does not pack, so a handler that changed just the property
 * would leave the code view behind.
 */
#include "family_qrn151e/qrn151e_pages.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <string>

#include "device/family.h"
#include "device/mutex_hold.h"
#include "block_frames/block_options.h"
#include "family_qrn151e/qrn151e_regs.h"

// Each flag is pointed at twice, by its page's description and by its tab entry in
// qrn151e_pages_register; the two must name the same member.
qrn151e_bound_flags_t g_qrn151e_bound = {};
int16_t g_qrn151e_can_wheel = 0;

// The number is the code that goes into the block, not the position in the list: "25K" stands
// fourth and is 16.
const page_option_t QRN151E_CAN_RATE_OPTIONS[QRN151E_CAN_RATE_COUNT] = {
    {1, "5K"},    {2, "10K"},   {3, "20K"},   {16, "25K"},  {4, "40K"},   {5, "50K"},
    {6, "80K"},   {7, "100K"},  {8, "125K"},  {9, "200K"},  {10, "250K"}, {11, "400K"},
    {12, "500K"}, {13, "666K"}, {14, "800K"}, {15, "1M"},
};

namespace {

tk_object_t* family_props() { return family_holders(FAMILY_QRN151E).props; }
ret_t family_render() { return qrn151e_render(nullptr, nullptr); }
// Points into the live state, not at a copy: a byte written through it is in the next frame built.
// Handlers that use it directly take the page's lock first.
uint8_t* family_block() { return qrn151e_state().qrn151e_block; }

// The row's field of the block follows the property at once, so a write
// sends what the pages show without packing. A switch that is on already
// keeps its byte: showing the filter that a module keeps as 02 runs its
// handler, which must not turn that into 01.
void block_field(const page_t* /*page*/, const page_row_t* row, uint32_t value) {
  // A negative field marks a row without a byte in the block. The test has to come before the
  // cast, because a negative number turned into size_t would index far outside the block in the
  // switch test below.
  if (row->field < 0) return;
  const size_t at = static_cast<size_t>(row->field);
  if (row->width == PAGE_BOOL && (family_block()[at] != 0) == (value != 0)) return;
  qrn151e_set_byte(family_block(), at, value);
}

constexpr const char* KEY_MODE = "change_mode";

// An absent key counts as mode 2, the same as the fall-back of the mode list and the creation
// default, so the CAN page's enable rules agree with what the change page shows.
uint32_t mode(const page_t* page) { return page_get(page, KEY_MODE, PAGE_U8, 2); }

// QT_TRANSLATE_NOOP marks a text for the translation tools and leaves the literal as it is, so the
// tables hold the source texts.
const page_option_t kModeOptions[] = {
    {1, QT_TRANSLATE_NOOP("tarnwick", "透明转换")}, {2, QT_TRANSLATE_NOOP("tarnwick", "透明带标识转换")}, {3, QT_TRANSLATE_NOOP("tarnwick", "自定义协议转换")}, {4, QT_TRANSLATE_NOOP("tarnwick", "自定义带校验协议转换")}};
const page_option_t kCheckOptions[] = {{0, QT_TRANSLATE_NOOP("tarnwick", "否")}, {1, QT_TRANSLATE_NOOP("tarnwick", "是")}};
// This list and the two after it offer one entry each. Their rows name neither a key nor a
// handler, so they show a fixed setting and store nothing.
const page_option_t kBitOrderOptions[] = {{0, "MSB"}};
const page_option_t kParityOptions[] = {{0, QT_TRANSLATE_NOOP("tarnwick", "无校验")}};
const page_option_t kFlowOptions[] = {{0, QT_TRANSLATE_NOOP("tarnwick", "无")}};
// The numbers 0 and 8 are the byte values themselves, for the filter and the frame kind alike;
// they are not list positions.
const page_option_t kFilterOptions[] = {{0, QT_TRANSLATE_NOOP("tarnwick", "仅标准滤波")}, {8, QT_TRANSLATE_NOOP("tarnwick", "仅扩展滤波")}};
const page_option_t kFrameKindOptions[] = {{0, QT_TRANSLATE_NOOP("tarnwick", "标准帧")}, {8, QT_TRANSLATE_NOOP("tarnwick", "扩展帧")}};

// The array's size is taken from its type, so a count cannot drift from its table, and passing a
// mere pointer does not compile.
template <size_t N>
constexpr uint32_t count_of(const page_option_t (&)[N]) {
  return static_cast<uint32_t>(N);
}

// ---------------------------------------------------------------- hexadecimal texts

// Byte (2 digits) and word (8 digits) edits hold texts; what they stand for
// is in the block, which the focus shows as plain digits.
size_t field_bytes(const page_row_t* row) { return row->edit->digits / 2u; }
// Just the digit count 8 selects the word shape, here and in on_text_blur. Another count gets the
// one-byte shape, so an edit description must say 2 or 8.
const char* field_template(const page_row_t* row) { return row->edit->digits == 8 ? "00 00 00 00" : "00"; }

// Replaces the spaced text by plain digits taken from the block, not from the property or the
// widget: the bytes 00 00 01 23 come up as "00000123". The blur handler has to put the spaced form
// back.
ret_t on_text_focus(const page_t* page, const page_row_t* row, event_t* e) {
  mutex_hold hold(page_lock(page));
  edit_set_input_type(e->target, INPUT_HEX);
  std::string digits;
  char pair[3];
  for (size_t i = 0; i < field_bytes(row); i++) {
    snprintf(pair, sizeof(pair), "%02X", family_block()[row->field + i]);
    digits += pair;
  }
  widget_set_text_utf8(e->target, digits.c_str());
  return RET_OK;
}

ret_t on_text_blur(const page_t* page, const page_row_t* row, event_t* e) {
  mutex_hold hold(page_lock(page));
  // Set before the spaced text goes in below: four pairs and three spaces make 11 characters, a
  // single byte makes 2.
  edit_set_text_limit(e->target, 0, row->edit->digits == 8 ? 11 : 2);
  char typed[261];
  widget_get_text_utf8(e->target, typed, sizeof(typed));
  // One formatted text serves the widget, the property and the block, so the three cannot end up
  // with different values. It has to be the spaced form, since the word parser looks for its pairs
  // at positions 0, 3, 6 and 9.
  const std::string text = page_right_align(typed, field_template(row));
  widget_set_text_utf8(e->target, text.c_str());
  page_store_text(page, row->key, text.c_str(), nullptr);
  // A word fills four bytes from the row's field on, a byte text just one. "00 00 01 23" in the
  // row at offset 14 sets bytes 14 to 17 to 00 00 01 23.
  if (row->edit->digits == 8)
    qrn151e_set_word_text(family_block(), static_cast<size_t>(row->field), text.c_str());
  else
    qrn151e_set_byte_text(family_block(), static_cast<size_t>(row->field), text.c_str());
  page_render(page);
  return RET_OK;
}

// The mask is left alone while it shows its resting form (never focused).
ret_t on_mask_blur(const page_t* page, const page_row_t* row, event_t* e) {
  char typed[261];
  widget_get_text_utf8(e->target, typed, sizeof(typed));
  // The third character tells the two forms apart: "FF FF FF FF" has a space there and is left
  // alone, while "FFFFFFFF", as the focus handler writes it, has a digit and is stored. The length
  // test keeps short texts from being read past their end; they are stored as well.
  if (strlen(typed) >= 3 && typed[2] == ' ') return RET_OK;
  return on_text_blur(page, row, e);
}

// The digit count fixes the size in the block: 2 digits are one byte, 8 digits are four.
const page_edit_t kByteEdit = {.focus = on_text_focus, .blur = on_text_blur, .digits = 2};
const page_edit_t kWordEdit = {.focus = on_text_focus, .blur = on_text_blur, .digits = 8};
// Differs from kWordEdit in the blur handler alone, which first checks for the resting form.
const page_edit_t kMaskEdit = {.focus = on_text_focus, .blur = on_mask_blur, .digits = 8};

// The field is the offset of the first byte. With a word edit the row covers four, so the row at
// 10 owns bytes 10 to 13 and no other row may start there.
constexpr page_row_t text_row(const char* widget, const char* key, const page_edit_t* edit, int16_t field) {
  return {.widget = widget, .key = key, .width = PAGE_TEXT, .show = page_show_text, .edit = edit, .field = field};
}

// ---------------------------------------------------------------- change page

// "是" switches the custom protocol's check on (block offset 5).
ret_t on_check_choice(const page_t* page, const page_row_t* row, event_t* e) {
  mutex_hold hold(page_lock(page));
  char text[100];
  // Leaves before anything is stored, so property and block still agree when the text cannot be
  // read.
  if (widget_get_text_utf8(e->target, text, sizeof(text)) != RET_OK) {
    log_printf(row->range_message, row->name, __LINE__);
    return RET_BAD_PARAMS;
  }
  page_store_text(page, row->key, text, nullptr);
  // The property keeps the text and the block a number, which is why this row needs its own
  // handler. A text other than "是" writes 0.
  qrn151e_set_byte(family_block(), static_cast<size_t>(row->field), strcmp(text, "是") == 0 ? 1 : 0);
  page_render(page);
  return RET_OK;
}

// The identifier may be at most 2 bytes long for standard frames.
void show_length(const page_t* page, const page_row_t* row, widget_t* widget, tk_object_t* /*props*/) {
  // The bound goes in before the value, so that the value meets the limit of the present frame
  // kind: 2 for kind 0, 4 for another. An absent kind counts as 0 and gives 2.
  widget_set_prop_int(widget, "max", page_get(page, "can_sendf_kind", PAGE_U8, 0) == 0 ? 2 : 4);
  page_push_value(widget, static_cast<int32_t>(page_get(page, row->key, PAGE_U8, row->fallback)));
}

// Pairs a mode with a widget that belongs to it. "edit" and "edit1" stand under both 3 and 4
// because the two modes share them.
const page_switch_t kModeSwitches[] = {
    {1, "check_button"}, {1, "check_button1"}, {2, "spin_box"}, {2, "spin_box1"},
    {3, "edit"},         {3, "edit1"},         {4, "edit"},     {4, "edit1"},
};

// A spin box read as its text; the message names the handler of that spin box.
constexpr page_row_t spin_row(const char* widget, const char* key, uint32_t fallback, int16_t field,
                              const char* message, const char* handler) {
  // Spin boxes store on EVT_VALUE_CHANGING, whereas the lists wait for EVT_VALUE_CHANGED. The
  // handler name is just text for the message and need not match the event bound here.
  return {.widget = widget,
          .key = key,
          .fallback = fallback,
          .range = PAGE_ANY,
          .range_message = message,
          .event = EVT_VALUE_CHANGING,
          .flags = PAGE_ROW_TEXT_VALUE,
          .field = field,
          .name = handler};
}

// An ordinary spin box row except for its show function, because its upper bound depends on the
// frame kind chosen on the CAN page. Offset 52 is also written directly by after_frame_kind.
constexpr page_row_t length_row() {
  page_row_t row =
      spin_row("spin_box1", "change_len", 4, 52,
               "%s:%d condition(widget_get_text_utf8(can_len, data, sizeof(data)) == RET_OK) failed!\n",
               "on_can_len_value_changed");
  row.show = show_length;
  return row;
}

// The field offsets in this and the other row tables must equal those in the packing tables of
// qrn151e_regs.cpp; change_dir, for instance, is 43 in both. If they differed, an edit on the page
// and a pack would put the same property into different bytes.
const page_row_t kChangeRows[] = {
    {.widget = "combo_box_ex2",
     .key = "change_err_check",
     .width = PAGE_TEXT,
     .options = kCheckOptions,
     .option_count = count_of(kCheckOptions),
     .range_message = "%s:%d condition(widget_get_text_utf8(box2, data, sizeof(data)) == RET_OK) failed!\n",
     .event = EVT_VALUE_CHANGED,
     .show = page_show_text,
     .handler = on_check_choice,
     .field = 5,
     .name = "on_combo_box_ex2_value_changed"},
    {.widget = "combo_box_ex",
     .key = KEY_MODE,
     .fallback = 2,
     .options = kModeOptions,
     .option_count = count_of(kModeOptions),
     .range = PAGE_ANY,
     .event = EVT_VALUE_CHANGED,
     .switches = kModeSwitches,
     .switch_count = sizeof(kModeSwitches) / sizeof(kModeSwitches[0]),
     .field = 42},
    {.widget = "combo_box_ex1",
     .key = "change_dir",
     .options = QRN120E_DIR_OPTIONS,
     .option_count = QRN120E_DIR_COUNT,
     .range = PAGE_ANY,
     .event = EVT_VALUE_CHANGED,
     .field = 43},
    text_row("edit", "change_fh", &kByteEdit, 54),
    text_row("edit1", "change_fe", &kByteEdit, 55),
    {.widget = "check_button",
     .key = "change_can_serial",
     .width = PAGE_BOOL,
     .range = PAGE_ANY,
     .event = EVT_VALUE_CHANGED,
     .field = 45},
    {.widget = "check_button1",
     .key = "change_id_serial",
     .width = PAGE_BOOL,
     .range = PAGE_ANY,
     .event = EVT_VALUE_CHANGED,
     .field = 46},
    spin_row("spin_box", "change_star", 0, 53,
             "%s:%d condition(widget_get_text_utf8(can_start, data, sizeof(data)) == RET_OK) failed!\n",
             "on_can_start_value_changed"),
    length_row(),
};

// ---------------------------------------------------------------- SPI and UART pages

// The toolkit's translation of "SPI_F"; the program carries no string
// resources, so the one text it needs stands here.
void show_spi_label(const page_t*, const page_row_t*, widget_t* widget, tk_object_t*) {
  widget_set_text_utf8(widget, QT_TRANSLATE_NOOP("tarnwick", "SPI 帧参数"));
}

// The fall-backs 5 and 8 matter just while a key is absent; properties filled from the creation
// defaults hold 15 and 5.
const page_row_t kSpiRows[] = {
    spin_row("spin_box_number", "spi_ff_fnum", 5, 56,
             "%s:%d condition(widget_get_text_utf8(spi_ffn, data, sizeof(data)) == RET_OK) failed!\n",
             "on_spi_ffn_value_changing"),
    spin_row("spin_box_time", "spi_ff_time", 8, 57,
             "%s:%d condition(widget_get_text_utf8(spi_fft, data, sizeof(data)) == RET_OK) failed!\n",
             "on_spi_fft_value_changing"),
    {.widget = "combo_box_ex_bit_send", .options = kBitOrderOptions, .option_count = count_of(kBitOrderOptions)},
    {.widget = "label1", .show = show_spi_label},
};

// Field 0 of the rate row is a real offset, the first byte of the block, which is why block_field
// tests for a negative field and not for zero.
const page_row_t kUartRows[] = {
    {.widget = "combo_box_ex_bps",
     .key = "uart_baud_rate",
     .fallback = 1,
     .options = UART_RATE_OPTIONS,
     .option_count = QRN151E_UART_RATE_COUNT,
     .range = PAGE_ANY,
     .event = EVT_VALUE_CHANGED,
     .field = 0},
    {.widget = "combo_box_ex_check", .options = kParityOptions, .option_count = count_of(kParityOptions)},
    {.widget = "combo_box_ex_control", .options = kFlowOptions, .option_count = count_of(kFlowOptions)},
    spin_row("spin_box_distance", "uart_f_distance", 2, 44,
             "%s:%d condition(widget_get_text_utf8(uart_distance, data, sizeof(data)) == RET_OK) failed!\n",
             "on_uart_distance_value_changing"),
};

// ---------------------------------------------------------------- CAN page

const page_switch_t kFilterSwitches[] = {
    {PAGE_WHEN_NONZERO, "edit_scherm"}, {PAGE_WHEN_NONZERO, "edit_check0"}, {PAGE_WHEN_NONZERO, "edit_check1"},
    {PAGE_WHEN_NONZERO, "edit_check2"}, {PAGE_WHEN_NONZERO, "edit_check3"}, {PAGE_WHEN_NONZERO, "edit_check4"},
    {PAGE_WHEN_NONZERO, "edit_check5"}, {PAGE_WHEN_NONZERO, "combo_box_ex_rejector"},
};

// A standard frame carries at most 2 identifier bytes.
void after_frame_kind(const page_t* page, const page_row_t* /*row*/, widget_t* widget, int32_t /*value*/) {
  // With a length of 4, choosing "标准帧" brings both the property and block byte 52 down to 2; a
  // length of 0 to 2 stays. Going back to extended frames does not restore the longer length. Both
  // places are set here because this change does not come through the length row.
  if (widget_get_text_string(widget) != "标准帧" || family_block()[52] <= 2) return;
  page_store(page, "change_len", PAGE_U8, 2, nullptr);
  family_block()[52] = 2;
}

// The wheel row and the scroll bar row share this description, so both work on the same view and
// the same stored position.
const page_scroll_t kCanScroll = {"scroll_view_can", "scroll_bar_d_can", &g_qrn151e_can_wheel};

// The send identifier and the frame type follow the conversion mode, which
// cannot change while this page is shown.
constexpr page_row_t send_row() {
  page_row_t row = text_row("edit_send", "can_sendf_flage", &kWordEdit, 48);
  // Mode 1 alone opens the send identifier, whereas the frame kind row opens for modes 1 and 2.
  // The lambda captures nothing, so it can stand in a constant table as a plain function.
  row.enable = [](const page_t* page) { return mode(page) == 1; };
  return row;
}

// The word rows step by 4 bytes, but jump from 18 to 26: bytes 22 to 25 belong to no key, and no
// row may claim them.
const page_row_t kCanRows[] = {
    {.widget = "combo_box_ex_bps",
     .key = "can_baud_rate",
     .fallback = 8,
     .options = QRN151E_CAN_RATE_OPTIONS,
     .option_count = QRN151E_CAN_RATE_COUNT,
     .range = PAGE_ANY,
     .event = EVT_VALUE_CHANGED,
     .field = 4},
    {.widget = "combo_box_ex_rejector",
     .key = "can_filtration",
     .fallback = 8,
     .options = kFilterOptions,
     .option_count = count_of(kFilterOptions),
     .range = PAGE_ANY,
     .event = EVT_VALUE_CHANGED,
     .field = 9},
    // Bound before its value is set, so showing a filter that is on runs it.
    {.widget = "check_button",
     .key = "can_check",
     .width = PAGE_BOOL,
     .range = PAGE_ANY,
     .event = EVT_VALUE_CHANGED,
     .flags = PAGE_ROW_HANDLER_FIRST | PAGE_ROW_RUN_ON_PUSH,
     .switches = kFilterSwitches,
     .switch_count = sizeof(kFilterSwitches) / sizeof(kFilterSwitches[0]),
     .field = 8},
    text_row("edit_scherm", "can_scherm", &kMaskEdit, 10),
    text_row("edit_check0", "can_check0", &kWordEdit, 14),
    text_row("edit_check1", "can_check1", &kWordEdit, 18),
    text_row("edit_check2", "can_check2", &kWordEdit, 26),
    text_row("edit_check3", "can_check3", &kWordEdit, 30),
    text_row("edit_check4", "can_check4", &kWordEdit, 34),
    text_row("edit_check5", "can_check5", &kWordEdit, 38),
    send_row(),
    {.widget = "combo_box_ex_Fkind",
     .key = "can_sendf_kind",
     .fallback = 8,
     .options = kFrameKindOptions,
     .option_count = count_of(kFrameKindOptions),
     .range = PAGE_ANY,
     .event = EVT_VALUE_CHANGED,
     .after = after_frame_kind,
     .flags = PAGE_ROW_HANDLER_FIRST | PAGE_ROW_RUN_ON_PUSH,
     .enable = [](const page_t* page) { return mode(page) == 1 || mode(page) == 2; },
     .field = 47},
    {.widget = "scroll_view_can", .event = EVT_WHEEL, .handler = page_on_wheel, .scroll = &kCanScroll},
    {.widget = "scroll_bar_d_can", .event = EVT_VALUE_CHANGED, .handler = page_on_scroll_bar, .scroll = &kCanScroll},
};

template <size_t N>
constexpr uint32_t rows_of(const page_row_t (&)[N]) {
  return static_cast<uint32_t>(N);
}

// Takes the address of QRN151E_PAGE_FAMILY, which is defined further down. That needs just the
// declaration from the header, so the order of the definitions does no harm.
const page_t kChangePage = {"page_change_init", &QRN151E_PAGE_FAMILY, kChangeRows, rows_of(kChangeRows),
                            &g_qrn151e_bound.change};
const page_t kSpiPage = {"page_spi_init", &QRN151E_PAGE_FAMILY, kSpiRows, rows_of(kSpiRows), &g_qrn151e_bound.spi};
const page_t kUartPage = {"page_uart_init", &QRN151E_PAGE_FAMILY, kUartRows, rows_of(kUartRows),
                          &g_qrn151e_bound.uart};
const page_t kCanPage = {"page_can_init", &QRN151E_PAGE_FAMILY, kCanRows, rows_of(kCanRows), &g_qrn151e_bound.can};

}  // namespace

// Gives the framework its ways into this family: the properties, a render that does not pack, and
// block_field to carry a stored value on into the block.
const page_family_t QRN151E_PAGE_FAMILY = {FAMILY_QRN151E, family_props, family_render, block_field};

ret_t page_change_init(widget_t* container, void*) { return page_leaf_init(&kChangePage, container, __LINE__); }
ret_t page_spi_init(widget_t* container, void*) { return page_leaf_init(&kSpiPage, container, __LINE__); }
ret_t page_uart_init(widget_t* container, void*) { return page_leaf_init(&kUartPage, container, __LINE__); }
ret_t page_can_init(widget_t* container, void*) { return page_leaf_init(&kCanPage, container, __LINE__); }

// The entries stand in the order of the tab buttons in the family's row (change, SPI, UART, CAN);
// reordering one list without the other would open the wrong page.
void qrn151e_pages_register() {
  const page_entry_t tabs[PAGE_TAB_COUNT] = {
      {page_tab_init<page_change_init>, &g_qrn151e_bound.change},
      {page_tab_init<page_spi_init>, &g_qrn151e_bound.spi},
      {page_tab_init<page_uart_init>, &g_qrn151e_bound.uart},
      {page_tab_init<page_can_init>, &g_qrn151e_bound.can},
  };
  page_register_tabs(FAMILY_QRN151E, tabs);
}
