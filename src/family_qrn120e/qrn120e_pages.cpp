/*
 * Describes the four configuration pages as constant tables and hands them to the page framework.
 * Each row ties a widget to a property key, with its fall-back, limits, messages and event; each
 * page joins its rows to the family callbacks and an already-bound flag. The initialisers pass
 * their page to page_leaf_init, and qrn120e_pages_register, called at start-up, enters them in the
 * refresh table. The pages share the record's properties, and the CAN page also reads the
 * conversion mode that the change page stores.
 */
#include "family_qrn120e/qrn120e_pages.h"

#include "device/family.h"
#include "family_qrn120e/qrn120e_options.h"
#include "family_qrn120e/qrn120e_regs.h"

qrn120e_bound_flags_t g_qrn120e_bound = {};
int16_t g_qrn120e_can_wheel = 0;

namespace {

// Gives nullptr while the family has no record. The record is looked up at each call, so no
// pointer to it is kept here.
tk_object_t* family_props() { return family_record(FAMILY_QRN120E) != nullptr ? family_record(FAMILY_QRN120E)->props : nullptr; }

// Through the record's slot, like every other caller of render.
ret_t family_render() {
  // A missing record or an empty render slot counts as success: there is nothing to draw, and the
  // caller sees RET_OK.
  dev_info_t* dev = family_record(FAMILY_QRN120E);
  return dev != nullptr && dev->render != nullptr ? dev->render(dev) : RET_OK;
}

// Shared by the change page's first row and mode(), so the CAN page tests the same property the
// combo box writes.
constexpr const char* KEY_MODE = "change_mode_qrn120e";

// The fall-back 2 equals the created value. With no stored mode the CAN page therefore acts as in
// mode 2: frame type enabled, send identifier disabled.
uint32_t mode(const page_t* page) { return page_get(page, KEY_MODE, PAGE_U8, 2); }

// Hexadecimal edit of a byte: two digits reach 255, the largest value a configuration file may
// hold for these keys. The strings are the diagnostics of the individual steps.
const page_edit_t kByteEdit = {page_hex_focus,           page_hex_changing,        page_hex_blur,
                               2,                        "set f_vfocus failed!",   "get f_vchanging failed!",
                               "set f_vchanging failed!", "get f_vblur failed!",    "sscanf read f_v_value failed!",
                               "set f_vblur failed!"};

// Hexadecimal edit of a 32-bit word: eight digits reach 0xFFFFFFFF, so every value of the property
// can be typed.
const page_edit_t kWordEdit = {page_hex_focus,
                               page_hex_changing,
                               page_hex_blur,
                               8,
                               "set focus failed!",
                               "get changing failed!",
                               "set scherm0changing failed!",
                               "get scherm0blur failed!",
                               "sscanf read scherm0_value failed!",
                               "set scherm0blur failed!"};

// ---------------------------------------------------------------- change page

// Each conversion mode has its own pair of options.
const page_switch_t kModeSwitches[] = {
    {1, "check_button_qrn120e"}, {1, "check_button1_qrn120e"}, {2, "spin_box_qrn120e"},
    {2, "spin_box1_qrn120e"},    {3, "edit_qrn120e"},          {3, "edit1_qrn120e"},
};

// The explicit fall-backs in this and the other row tables repeat QRN120E_DEFAULTS (here mode 2,
// length 4, bytes 64 and 26). Change both places together, or a missing property would show
// something other than the created value. The first row carries the switches: choosing mode 2, for
// example, selects the two spin boxes and not the check buttons or the edits. The two edit rows
// name no event or maximum; their handling comes from kByteEdit.
const page_row_t kChangeRows[] = {
    {.widget = "combo_box_ex_qrn120e",
     .key = KEY_MODE,
     .fallback = 2,
     .options = QRN120E_MODE_OPTIONS,
     .option_count = QRN120E_MODE_COUNT,
     .max = 3,
     .range_message = "mode_value_qrn120e is error\n",
     .store_message = "set change_mode_qrn120e failed!\n",
     .event = EVT_VALUE_CHANGED,
     .switches = kModeSwitches,
     .switch_count = sizeof(kModeSwitches) / sizeof(kModeSwitches[0])},
    {.widget = "combo_box_ex1_qrn120e",
     .key = "change_dir_qrn120e",
     .options = QRN120E_DIR_OPTIONS,
     .option_count = QRN120E_DIR_COUNT,
     .max = 2,
     .range_message = "dir_value_qrn120e is error\n",
     .store_message = "set change_dir_qrn120e failed!\n",
     .event = EVT_VALUE_CHANGED},
    {.widget = "check_button_qrn120e",
     .key = "change_can_c_qrn120e",
     .max = 2,
     .range_message = "can_c_value_qrn120e is error\n",
     .store_message = "set change_can_c_qrn120e failed!\n",
     .event = EVT_VALUE_CHANGED},
    {.widget = "check_button1_qrn120e",
     .key = "change_can_id_qrn120e",
     .max = 2,
     .range_message = "change_can_id_qrn120e is error\n",
     .store_message = "set change_can_id_qrn120e failed!\n",
     .event = EVT_VALUE_CHANGED},
    {.widget = "spin_box_qrn120e",
     .key = "change_can_star_qrn120e",
     .max = 7,
     .range_message = "change_can_star_qrn120e is error\n",
     .store_message = "set change_can_star_qrn120e failed!\n",
     .event = EVT_VALUE_CHANGING},
    {.widget = "spin_box1_qrn120e",
     .key = "change_can_len_qrn120e",
     .fallback = 4,
     .max = 4,
     .range_message = "change_can_len_qrn120e is error\n",
     .store_message = "set change_can_len_qrn120e failed!\n",
     .event = EVT_VALUE_CHANGING},
    {.widget = "edit_qrn120e",
     .key = "change_f_h_qrn120e",
     .fallback = 64,
     .store_message = "set change_f_h_qrn120e failed!",
     .show = page_show_hex,
     .edit = &kByteEdit},
    {.widget = "edit1_qrn120e",
     .key = "change_f_e_qrn120e",
     .fallback = 26,
     .store_message = "set change_f_e_qrn120e failed!",
     .show = page_show_hex,
     .edit = &kByteEdit},
};

// ---------------------------------------------------------------- UART and SPI pages

const page_row_t kUartRows[] = {
    {.widget = "combo_box_ex_bps_qrn120e",
     .key = "uart_bps_qrn120e",
     .fallback = 1,
     .options = UART_RATE_OPTIONS,
     .option_count = QRN120E_UART_RATE_COUNT,
     .max = 16,
     .range_message = "uart_bps_qrn120e is error\n",
     .store_message = "set uart_bps_qrn120e failed!\n",
     .event = EVT_VALUE_CHANGED},
    {.widget = "spin_box_distance_qrn120e",
     .key = "uart_distance_qrn120e",
     .fallback = 2,
     .max = 16,
     .range_message = "uart_distance_qrn120e is error\n",
     .store_message = "set uart_distance_qrn120e failed!\n",
     .event = EVT_VALUE_CHANGING},
};

// 255 is kept as 254.
const page_row_t kSpiRows[] = {
    {.widget = "spin_box_number_qrn120e",
     .key = "spi_number_qrn120e",
     .fallback = 15,
     .max = 254,
     .range = PAGE_CLAMP,
     .range_message = "box_number_value is error\n",
     .store_message = "set spi_number_qrn120e failed!\n",
     .event = EVT_VALUE_CHANGING},
    {.widget = "spin_box_time_qrn120e",
     .key = "spi_time_qrn120e",
     .fallback = 5,
     .max = 254,
     .range = PAGE_CLAMP,
     .range_message = "box_time_value is error\n",
     .store_message = "set spi_time_qrn120e failed!\n",
     .event = EVT_VALUE_CHANGING},
};

// ---------------------------------------------------------------- CAN page

const page_switch_t kFilterSwitches[] = {
    {PAGE_WHEN_NONZERO, "combo_box_ex_rejector_qrn120e"}, {PAGE_WHEN_NONZERO, "edit_scherm_qrn120e"},
    {PAGE_WHEN_NONZERO, "edit_check0_qrn120e"},           {PAGE_WHEN_NONZERO, "edit_check1_qrn120e"},
    {PAGE_WHEN_NONZERO, "edit_check2_qrn120e"},           {PAGE_WHEN_NONZERO, "edit_check3_qrn120e"},
    {PAGE_WHEN_NONZERO, "edit_check4_qrn120e"},           {PAGE_WHEN_NONZERO, "edit_check5_qrn120e"},
};

// Used by both the wheel row and the scroll bar row, so the two handlers work on the same view,
// bar and wheel position. The position lives in a global because this table is constant.
const page_scroll_t kCanScroll = {"scroll_view_can_qrn120e", "scroll_bar_d_can_qrn120e", &g_qrn120e_can_wheel};

// A filter or send word: the word form of its u32 property.
constexpr page_row_t word_row(const char* widget, const char* key, uint32_t fallback, const char* store_message) {
  // The width must be given as PAGE_U32 because these properties are created as PROP_U32. No
  // maximum or range message is set: the eight digits of kWordEdit cannot exceed the word.
  return {.widget = widget,
          .key = key,
          .width = PAGE_U32,
          .fallback = fallback,
          .store_message = store_message,
          .show = page_show_hex,
          .edit = &kWordEdit};
}

// Builds the send identifier's row from the common word form and then adds the one thing the
// filter words lack, an enable condition.
constexpr page_row_t send_row() {
  page_row_t row = word_row("edit_send_qrn120e", "can_send_data_qrn120e", 0, "set can_send_data_qrn120e failed!");
  // Only mode 1 lets the identifier be edited. The mode is read from the page's properties at each
  // call, not captured when the table is built.
  row.enable = [](const page_t* page) { return mode(page) == 1; };
  return row;
}

// Two things decide which widgets are usable. The filter check button governs the eight widgets in
// kFilterSwitches: at 0 they are off, at any other value on. The conversion mode governs the last
// two inputs: mode 1 enables frame type and send identifier, mode 2 the frame type alone, mode 3
// neither. Some widget names, such as check_button_qrn120e, also occur on another page with a
// different key, so a name identifies a property only together with its page.
const page_row_t kCanRows[] = {
    {.widget = "combo_box_ex_bps_qrn120e",
     .key = "can_bps_qrn120e",
     .fallback = 8,
     .options = QRN120E_CAN_RATE_OPTIONS,
     .option_count = QRN120E_CAN_RATE_COUNT,
     .max = 15,
     .range_message = "can_bps_qrn120e is error\n",
     .store_message = "set can_bps_qrn120e failed!\n",
     .event = EVT_VALUE_CHANGED},
    {.widget = "check_button_qrn120e",
     .key = "can_filtration_en_qrn120e",
     .max = 15,
     .range_message = "can_filtration_en_qrn120e is error\n",
     .store_message = "set can_filtration_en_qrn120e failed!\n",
     .event = EVT_VALUE_CHANGED,
     .switches = kFilterSwitches,
     .switch_count = sizeof(kFilterSwitches) / sizeof(kFilterSwitches[0])},
    {.widget = "combo_box_ex_rejector_qrn120e",
     .key = "can_filtration_mode_qrn120e",
     .fallback = 8,
     .options = QRN120E_FILTER_MODE_OPTIONS,
     .option_count = 2,
     .max = 15,
     .range_message = "can_filtration_mode_qrn120e is error\n",
     .store_message = "set can_filtration_mode_qrn120e failed!\n",
     .event = EVT_VALUE_CHANGED},
    word_row("edit_scherm_qrn120e", "can_send_shield_qrn120e", 0xFFFFFFFFu, "set can_send_shield_qrn120e failed!"),
    word_row("edit_check0_qrn120e", "can_send_check0_qrn120e", 0, "set can_send_check0_qrn120e failed!"),
    word_row("edit_check1_qrn120e", "can_send_check1_qrn120e", 0, "set can_send_check1_qrn120e failed!"),
    word_row("edit_check2_qrn120e", "can_send_check2_qrn120e", 0, "set can_send_check2_qrn120e failed!"),
    word_row("edit_check3_qrn120e", "can_send_check3_qrn120e", 0, "set can_send_check3_qrn120e failed!"),
    word_row("edit_check4_qrn120e", "can_send_check4_qrn120e", 0, "set can_send_check4_qrn120e failed!"),
    word_row("edit_check5_qrn120e", "can_send_check5_qrn120e", 0, "set can_send_check5_qrn120e failed!"),
    // The frame type and the send identifier follow the conversion mode of
    // the change page (which cannot change while this page is shown).
    {.widget = "combo_box_ex_Fkind_qrn120e",
     .key = "can_send_kind_qrn120e",
     .fallback = 8,
     .options = QRN120E_FRAME_KIND_OPTIONS,
     .option_count = 2,
     .max = 15,
     .range_message = "can_send_kind_qrn120e is error\n",
     .store_message = "set can_send_kind_qrn120e failed!\n",
     .event = EVT_VALUE_CHANGED,
     .enable = [](const page_t* page) { return mode(page) != 3; }},
    send_row(),
    {.widget = "scroll_view_can_qrn120e", .event = EVT_WHEEL, .handler = page_on_wheel, .scroll = &kCanScroll},
    {.widget = "scroll_bar_d_can_qrn120e",
     .event = EVT_VALUE_CHANGED,
     .handler = page_on_scroll_bar,
     .scroll = &kCanScroll},
};

// Takes the array by reference, so N is deduced from the table itself and passing a plain pointer
// does not compile. Adding a row needs no count to be updated.
template <size_t N>
constexpr uint32_t count_of(const page_row_t (&)[N]) {
  return static_cast<uint32_t>(N);
}

// QRN120E_PAGE_FAMILY is defined further down; only its address is taken here, which the header's
// extern declaration allows. The flag must be the same one that qrn120e_pages_register pairs with
// this page's initialiser.
const page_t kChangePage = {"page_qrn120e_change_init", &QRN120E_PAGE_FAMILY, kChangeRows, count_of(kChangeRows),
                            &g_qrn120e_bound.change};
const page_t kUartPage = {"page_qrn120e_uart_init", &QRN120E_PAGE_FAMILY, kUartRows, count_of(kUartRows),
                          &g_qrn120e_bound.uart};
const page_t kSpiPage = {"page_qrn120e_spi_init", &QRN120E_PAGE_FAMILY, kSpiRows, count_of(kSpiRows),
                         &g_qrn120e_bound.spi};
const page_t kCanPage = {"page_qrn120e_can_init", &QRN120E_PAGE_FAMILY, kCanRows, count_of(kCanRows),
                         &g_qrn120e_bound.can};

}  // namespace

// Holds functions rather than a record pointer, so this constant can exist before the record does
// and follows whichever record is current.
const page_family_t QRN120E_PAGE_FAMILY = {FAMILY_QRN120E, family_props, family_render};

// Each initialiser stands on its own source line, so the __LINE__ it passes differs from page to
// page. The second parameter is unused and only completes the signature.
ret_t page_qrn120e_change_init(widget_t* container, void*) { return page_leaf_init(&kChangePage, container, __LINE__); }
ret_t page_qrn120e_uart_init(widget_t* container, void*) { return page_leaf_init(&kUartPage, container, __LINE__); }
ret_t page_qrn120e_spi_init(widget_t* container, void*) { return page_leaf_init(&kSpiPage, container, __LINE__); }
ret_t page_qrn120e_can_init(widget_t* container, void*) { return page_leaf_init(&kCanPage, container, __LINE__); }

// The entries stand in the order of the tab buttons in the family row: change, SPI, UART, CAN.
// That is not the order of the declarations in the header, where UART precedes SPI. A tab added or
// moved there has to be added or moved here too, with its own flag.
void qrn120e_pages_register() {
  const page_entry_t tabs[PAGE_TAB_COUNT] = {
      {page_tab_init<page_qrn120e_change_init>, &g_qrn120e_bound.change},
      {page_tab_init<page_qrn120e_spi_init>, &g_qrn120e_bound.spi},
      {page_tab_init<page_qrn120e_uart_init>, &g_qrn120e_bound.uart},
      {page_tab_init<page_qrn120e_can_init>, &g_qrn120e_bound.can},
  };
  page_register_tabs(FAMILY_QRN120E, tabs);
}
