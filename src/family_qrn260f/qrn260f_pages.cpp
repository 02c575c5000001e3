/*
 * Describes the change, UART and SPI pages as row tables that tie a widget to a property, and
 * hands them to the page framework. UART and CAN FD are parent pages whose tabs open one page per
 * channel. Most rows leave showing and storing to the framework; the conversion channel and the
 * version have their own functions. Parents and leaf pages share the bound flags, and edits reach
 * the code texts through the family's render slot.
 */
#include "family_qrn260f/qrn260f_pages.h"

#include <cstdio>

#include "device/family.h"
#include "device/mutex_hold.h"
#include "family_qrn260f/qrn260f_options.h"
#include "family_qrn260f/qrn260f_regs.h"

qrn260f_bound_flags_t g_qrn260f_bound = {};

namespace {

// Looks the properties up on every call, so the pages keep no pointer of their own to the record's
// object.
tk_object_t* family_props() { return family_state(FAMILY_QRN260F).props; }

// Goes through the descriptor slot instead of naming the render function. Without a descriptor or
// a render slot there is nothing to do, and that counts as success.
ret_t family_render() {
  const family_desc_t* desc = family_desc(FAMILY_QRN260F);
  return desc != nullptr && desc->render != nullptr ? desc->render() : RET_OK;
}

// ---------------------------------------------------------------- change page

constexpr const char* KEY_PROTOCOL = "change_protcol_qrn260f";
// Two rows of the change page work on this key: the spin box edits it alone, the channel list
// together with the host interface.
constexpr const char* KEY_CHANNELS = "change_can_channel_qrn260f";

// One choice shows the pair (host interface, channels); a pair no choice
// stands for shows choice 0.
void show_channel(const page_t* page, const page_row_t* /*row*/, widget_t* widget, tk_object_t* /*props*/) {
  // Absent keys read as 0 here, so an empty record shows choice 0, UART1 to CANFD1.
  const uint32_t host = page_get(page, KEY_PROTOCOL, PAGE_U8, 0);
  const uint32_t channels = page_get(page, KEY_CHANNELS, PAGE_U8, 0);
  page_push_value(widget, qrn260f_channel_choice(host, channels));
}

// The host interface is stored first; a choice outside the table stores
// nothing and only renders. Either way the list then shows the stored pair.
ret_t on_channel(const page_t* page, const page_row_t* row, event_t* e) {
  // Held over both stores and the render, so code taking the same lock cannot see a new host
  // interface paired with the old channel value.
  mutex_hold hold(page_lock(page));
  qrn260f_channel_pair_t pair;
  const bool known = qrn260f_channel_pair(widget_get_value_int(e->target), &pair);
  // The order of the tests matters: pair is filled only when known is true, and a failed first
  // store skips the second. If the second store fails, the host interface is already written, so
  // the list is shown again from what is now stored.
  if (known && (!page_store(page, KEY_PROTOCOL, PAGE_U8, pair.host, "set change_protcol_qrn260f failed!\n") ||
                !page_store(page, KEY_CHANNELS, PAGE_U8, pair.channels, "set change_can_channel_qrn260f failed!\n"))) {
    // A failed store returns without rendering, and the event still reports RET_OK.
    page_show_row(page, row, e->target);
    return RET_OK;
  }
  if (!known) page_show_row(page, row, e->target);
  page_render(page);
  return RET_OK;
}

void show_version(const page_t* page, const page_row_t* row, widget_t* widget, tk_object_t* /*props*/) {
  char text[100];
  // The temporary string lives until the end of this statement, long enough for the copy. An
  // absent version reads as 0 and shows zeros in all five fields.
  snprintf(text, sizeof(text), "%s", qrn260f_version_text(page_get(page, row->key, PAGE_U32, 0)).c_str());
  widget_set_text_utf8(widget, text);
}

// The limits count in stored values and the offset is added for display: the channel spin box
// stores 0..1 and shows 1..2. The channel list has no limit of its own because
// qrn260f_channel_pair refuses unknown choices.
const page_row_t kChangeRows[] = {
    {.widget = "combo_box_ex_1_qrn260f",
     .key = "change_mode_qrn260f",
     .fallback = 1,
     .options = QRN260F_MODE_OPTIONS,
     .option_count = QRN260F_MODE_COUNT,
     .max = 1,
     .range_message = "mode_value is error\n",
     .store_message = "set change_mode_qrn260f failed!\n",
     .event = EVT_VALUE_CHANGED},
    // Shown as the number of channels: 1 = CANFD1 only, 2 = both.
    {.widget = "spin_box_3_qrn260f",
     .key = KEY_CHANNELS,
     .fallback = 0,
     .offset = 1,
     .max = 1,
     .range_message = "changal_value is error\n",
     .store_message = "set change_can_channel_qrn260f failed!\n",
     .event = EVT_VALUE_CHANGING},
    {.widget = "combo_box_ex_2_qrn260f",
     .key = KEY_PROTOCOL,
     .options = QRN260F_CHANNEL_OPTIONS,
     .option_count = QRN260F_CHANNEL_CHOICE_COUNT,
     .event = EVT_VALUE_CHANGED,
     .show = show_channel,
     .handler = on_channel},
    {.widget = "change_label_4_2_qrn260f", .key = "version", .width = PAGE_U32, .show = show_version},
};

// ---------------------------------------------------------------- UART pages

// One table for both UART pages; the page's context gives the digit.
const page_row_t kUartRows[] = {
    {.widget = "combo_box_ex_bps_{n}_qrn260f",
     .key = "uart{n}_bps_qrn260f",
     .fallback = 15,
     .options = QRN260F_UART_RATE_OPTIONS,
     .option_count = QRN260F_UART_RATE_COUNT,
     .max = QRN260F_UART_RATE_COUNT - 1,
     .range_message = "uart{n}bps_value is error\n",
     .store_message = "set uart{n}_bps_qrn260f failed!\n",
     .event = EVT_VALUE_CHANGED},
};

// With "1" the row key becomes uart1_bps_qrn260f, which qrn260f_regs_pack puts into register 2;
// with "2" it is the key of register 3.
const page_ctx_t kChannel1 = {"1", 0};
const page_ctx_t kChannel2 = {"2", 1};

// ---------------------------------------------------------------- SPI page

// Shown 1-based; out-of-range values are clamped, not refused.
const page_row_t kSpiRows[] = {
    {.widget = "spin_box_number_qrn260f",
     .key = "spi_picture_qrn260f",
     .fallback = 0,
     .offset = 1,
     .max = 99,
     .range = PAGE_CLAMP,
     .range_message = "box_number_value is error\n",
     .store_message = "set spin_box_number_qrn260f failed!\n",
     .event = EVT_VALUE_CHANGING},
    {.widget = "spin_box_time_qrn260f",
     .key = "spi_time_qrn260f",
     .fallback = 0,
     .offset = 1,
     .max = 255,
     .range = PAGE_CLAMP,
     .range_message = "box_time_value is error\n",
     .store_message = "set spin_box_time_qrn260f failed!\n",
     .event = EVT_VALUE_CHANGING},
};

// Takes the array by reference, so the count follows the table and passing a plain pointer does
// not compile.
template <size_t N>
constexpr uint32_t count_of(const page_row_t (&)[N]) {
  return static_cast<uint32_t>(N);
}

const page_t kChangePage = {"page_qrn260f_change_init", &QRN260F_PAGE_FAMILY, kChangeRows, count_of(kChangeRows),
                            &g_qrn260f_bound.change};
// Both UART pages use the same rows; the flag and the context are what tell them apart.
const page_t kUart1Page = {"page_qrn260f_uart_{n}_init", &QRN260F_PAGE_FAMILY, kUartRows, count_of(kUartRows),
                           &g_qrn260f_bound.uart_1, &kChannel1};
const page_t kUart2Page = {"page_qrn260f_uart_{n}_init", &QRN260F_PAGE_FAMILY, kUartRows, count_of(kUartRows),
                           &g_qrn260f_bound.uart_2, &kChannel2};
// The SPI limits are stored values too: 0..99 is shown as 1..100 and 0..255 as 1..256, so both fit
// the byte each has in register 4. The default 9 appears as 10.
const page_t kSpiPage = {"page_qrn260f_spi_init", &QRN260F_PAGE_FAMILY, kSpiRows, count_of(kSpiRows),
                         &g_qrn260f_bound.spi};
// Each tab names the same flag as the page it opens, so parent and page agree on whether that page
// is already bound. A new tab needs its own flag in qrn260f_bound_flags_t.
const page_parent_t kUartParent = {
    "page_qrn260f_uart_init",
    &QRN260F_PAGE_FAMILY,
    "page_qrn260f_uart",
    "qrn260f_uart_pages",
    {{"tab_button_uart1", page_qrn260f_uart_1_init, &g_qrn260f_bound.uart_1},
     {"tab_button_uart2", page_qrn260f_uart_2_init, &g_qrn260f_bound.uart_2}},
    &g_qrn260f_bound.uart,
};

const page_parent_t kCanfdParent = {
    "page_qrn260f_canfd_init",
    &QRN260F_PAGE_FAMILY,
    "page_qrn260f_canfd",
    "qrn260f_canfd_pages",
    {{"tab_button_canfd1", page_qrn260f_canfd_1_init, &g_qrn260f_bound.canfd_1},
     {"tab_button_canfd2", page_qrn260f_canfd_2_init, &g_qrn260f_bound.canfd_2}},
    &g_qrn260f_bound.canfd,
};

}  // namespace

// The header's extern declaration gives this constant external linkage and lets the page tables
// above take its address before this definition.
const page_family_t QRN260F_PAGE_FAMILY = {FAMILY_QRN260F, family_props, family_render};

ret_t page_qrn260f_change_init(widget_t* container, void*) { return page_leaf_init(&kChangePage, container, __LINE__); }
ret_t page_qrn260f_uart_init(widget_t* container, void*) { return page_parent_init(&kUartParent, container, __LINE__); }
ret_t page_qrn260f_uart_1_init(widget_t* container, void*) { return page_leaf_init(&kUart1Page, container, __LINE__); }
ret_t page_qrn260f_uart_2_init(widget_t* container, void*) { return page_leaf_init(&kUart2Page, container, __LINE__); }
ret_t page_qrn260f_spi_init(widget_t* container, void*) { return page_leaf_init(&kSpiPage, container, __LINE__); }
ret_t page_qrn260f_canfd_init(widget_t* container, void*) {
  return page_parent_init(&kCanfdParent, container, __LINE__);
}
// The tabs stand in the order of the descriptor's page_names: change, SPI, UART, CAN FD. Moving an
// entry in one list requires the same move in the other.
void qrn260f_pages_register() {
  const page_entry_t tabs[PAGE_TAB_COUNT] = {
      {page_tab_init<page_qrn260f_change_init>, &g_qrn260f_bound.change},
      {page_tab_init<page_qrn260f_spi_init>, &g_qrn260f_bound.spi},
      {page_tab_init<page_qrn260f_uart_init>, &g_qrn260f_bound.uart},
      {page_tab_init<page_qrn260f_canfd_init>, &g_qrn260f_bound.canfd},
  };
  page_register_tabs(FAMILY_QRN260F, tabs);
}
