// Configuration pages described by tables, shared by every family.
//
// A leaf page is a page_t: the family it edits (lock, refresh flag, property
// object, render) and a table of rows, one per widget it knows by name:
//
//   { widget, key, width, fall-back, options, offset, range, messages,
//     event, show, handler, after, flags }
//
// The leaf initialiser (page_leaf_init) takes the family's lock and visits
// every widget under the page container; for each row naming the widget it
//   1. appends the row's options, unless the family's refresh flag is set
//      (the widgets are there already and have them),
//   2. pushes the property into the widget: shown = property + offset, or
//      the row's own show function,
//   3. registers the row's handler for its event, unless the page's
//      already-bound flag is set (PAGE_ROW_HANDLER_FIRST swaps 2 and 3),
// then clears the refresh flag and the page's bound flag. Setting both flags
// and calling the initialiser again is refresh mode: values only.
//
// The row's handler, unless it brings its own, is the store shape: take the
// lock, read the widget's value, stored = value - offset, test it against
// min..max (PAGE_REJECT: print the range message and store nothing;
// PAGE_CLAMP: print it above max, then store the bound; below min store min
// silently), store it (on failure print the store message and stop without
// rendering), run the row's `after` step with the value read, render, unlock.
// Whenever the value was refused, clamped or not stored, the widget is set
// to what the property holds: what is shown is what is stored. Handlers of
// their own do the same (page_show_row).
//
// No handler waits for the family's lock: a worker holds it for a whole
// exchange with the module. Every row handler and edit handler runs with the
// lock tried first; while a worker holds it the change is refused and a
// value row's widget shows again what it showed before.
//
// Events that the initialiser's own value pushes raise are not handled by
// default: the value came from the property, and storing a lossy display
// (a pair of properties shown as one choice) back would change the data
// merely by showing it. PAGE_ROW_RUN_ON_PUSH lets a row's handler run then.
//
// A page may carry a context (page_ctx_t): one row table then serves several
// pages that differ only in a channel's digit. Every text of the rows (widget,
// key, messages) and the page's name may hold "{n}", which the page's context
// replaces ("1", "2"); the handlers and show functions of such rows find the
// channel in page->ctx. The UART pages of QRN260F are one table used twice:
//
//   const page_row_t kUartRows[] = {{.widget = "combo_box_ex_bps_{n}_qrn260f",
//                                    .key = "uart{n}_bps_qrn260f", ...}};
//   const page_ctx_t kChannel1 = {"1", 0}, kChannel2 = {"2", 1};
//   const page_t kUart1Page = {"page_qrn260f_uart_{n}_init", &FAMILY, kUartRows,
//                              count_of(kUartRows), &bound.uart_1, &kChannel1};
//
// and the CAN FD channel pages ("combo_box_ex_bps_qrn260f_canfd{n}",
// "canfd{n}_speed_zc_qrn260f", "page_qrn260f_canfd_{n}") take the same shape.
//
// Rows may also carry
//   - an enabling rule (`enable`), applied at every binding, refresh included;
//   - a switch table (`switches`): which widgets of the page the row's value
//     enables (every other one it names is disabled), applied after each
//     store, refused ones included, and at binding from the property;
//   - an edit descriptor (`edit`): focus, changing and blur handlers in place
//     of the single event (the hexadecimal byte and word edits below);
//   - a scroll descriptor (`scroll`): a page's own scroll view and bar.
//
// A parent page (page_parent_t: a page holding two inner tab buttons and an
// inner container) binds the inner tab handlers and queues the initialiser
// of the selected inner page (page_parent_init). A family's initialisers
// are one-line wrappers around these two calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "device/dev_info.h"
#include "device/family.h"
#include "toolkit/tk_core.h"

struct widget_t;
struct event_t;
struct page_t;
struct page_row_t;

// ---------------------------------------------------------------- values (no Qt)

// PAGE_BOOL: a boolean property shown and read as 0 / 1. PAGE_TEXT: a text
// property; such rows bring their own show function and handlers.
enum page_width_t : uint8_t { PAGE_U8, PAGE_U32, PAGE_BOOL, PAGE_TEXT };
// PAGE_ANY: no range test; a u8 property keeps the low 8 bits.
enum page_range_t : uint8_t { PAGE_REJECT, PAGE_CLAMP, PAGE_ANY };

struct page_option_t {
  int32_t value;
  const char* text;
};

enum page_verdict_t : uint8_t {
  PAGE_STORE,    // in range
  PAGE_CLAMPED,  // stored as the bound; the range message is due when above max
  PAGE_REFUSED,  // nothing stored; the range message is due
};

struct page_derived_t {
  page_verdict_t verdict;
  int64_t stored;     // the value to store (PAGE_STORE, PAGE_CLAMPED)
  bool message;       // print the row's range message
};

// What the store shape does with a widget value for a row (offset, range).
page_derived_t page_value_derive(const page_row_t* row, int32_t value);

// The hexadecimal edits' texts (no Qt).
// Word form: "%08X" split into four pairs by single blanks ("00 00 12 AB");
// byte form: "%02X". digits is 8 (word) or 2 (byte).
std::string page_hex_resting(uint32_t value, uint8_t digits);
// The plain digits shown while the edit has the focus ("000012AB", "0A").
std::string page_hex_editing(uint32_t value, uint8_t digits);
// Keeps an edit hexadecimal while it is typed in, one bad character per
// change: the last character if it is a blank or no hexadecimal digit,
// else the first such character before it. Returns false when the text is
// clean; else removes it and sets *at to where it stood.
bool page_hex_drop_one(std::string* text, size_t* at);
// The typed characters right-aligned into a template of digits and blanks
// ("00 00 00 00", "00"): the last typed one replaces the last digit, and so
// on leftwards; of a longer text only the first as many as there are digit
// places count.
std::string page_right_align(const std::string& typed, const char* templ);
// Wheel arithmetic of a page's scroll view: a step away from the user
// (dy > 0) moves up by 100, any other down by 100, within 0..500; the view's
// offset is the position (or the bar's value) x 0.366, truncated.
int16_t page_wheel_position(int16_t position, int32_t dy);
int32_t page_scroll_offset(int32_t bar_value);

// ---------------------------------------------------------------- page tables

// An initialiser: (page container, unused) -> 0, or RET_BAD_PARAMS without
// a container.
typedef ret_t (*page_initialiser_t)(widget_t* container, void* unused);

// Pushes the property (or properties) of the row into the widget in place of
// the plain value push; called with the lock held.
typedef void (*page_show_t)(const page_t* page, const page_row_t* row, widget_t* widget, tk_object_t* props);
// Replaces the store shape; called without the lock.
typedef ret_t (*page_handler_t)(const page_t* page, const page_row_t* row, event_t* e);
// Extra step of the store shape, after storing (or refusing) and before the
// render, with the widget's value as read; the lock is held.
typedef void (*page_after_t)(const page_t* page, const page_row_t* row, widget_t* widget, int32_t value);

enum page_row_flags_t : uint32_t {
  PAGE_ROW_HANDLER_FIRST = 1u << 0,  // register the handler before the value push
  PAGE_ROW_RUN_ON_PUSH = 1u << 1,    // the handler also runs for the initialiser's own pushes
  // The store shape reads the widget's text as a decimal number instead of
  // its value; a text that cannot be read prints range_message (a format
  // taking the row's handler name and a line) and stores nothing.
  PAGE_ROW_TEXT_VALUE = 1u << 2,
};

// Enabling rule of a row at binding: true enables the widget, false disables it.
typedef bool (*page_enable_t)(const page_t* page);

constexpr int32_t PAGE_WHEN_NONZERO = INT32_MIN;

// One line of a switch table: `widget` is enabled while the row's value is
// `when` (PAGE_WHEN_NONZERO: any value but 0). A widget may stand in several lines.
struct page_switch_t {
  int32_t when;
  const char* widget;
};

// A text edit's handlers (nullptr: none) and what they share. The framework's
// own page_hex_focus / page_hex_changing / page_hex_blur keep a u8 or u32
// property in the byte or word form.
struct page_edit_t {
  page_handler_t focus = nullptr, changing = nullptr, blur = nullptr;
  uint8_t digits = 8;  // 8: word form, 2: byte form
  const char* focus_fail = nullptr;         // "set focus failed!"
  const char* get_changing_fail = nullptr;  // "get changing failed!"
  const char* set_changing_fail = nullptr;  // "set scherm0changing failed!"
  const char* get_blur_fail = nullptr;      // "get scherm0blur failed!"
  const char* parse_fail = nullptr;         // "sscanf read scherm0_value failed!"
  const char* set_blur_fail = nullptr;      // "set scherm0blur failed!"
  // Both forms show, and the blur stores, the value clamped to the row's max.
  bool clamp = false;
};

// A page's own scroll view and bar (texts may hold "{n}"), and its wheel
// position, kept for the run: positions[page's context index], or
// positions[0] for a page without a context.
struct page_scroll_t {
  const char* view;
  const char* bar;
  int16_t* positions;
};

struct page_row_t {
  const char* widget;
  const char* key = nullptr;  // nullptr: no property
  page_width_t width = PAGE_U8;
  uint32_t fallback = 0;      // shown when the key is absent
  const page_option_t* options = nullptr;
  uint32_t option_count = 0;
  int32_t offset = 0;         // shown = property + offset, stored = value - offset
  int64_t min = 0, max = 255; // stored range, inclusive
  page_range_t range = PAGE_REJECT;
  const char* range_message = nullptr;
  const char* store_message = nullptr;
  uint32_t event = 0;         // 0: no handler
  page_show_t show = nullptr;
  page_handler_t handler = nullptr;
  page_after_t after = nullptr;
  uint32_t flags = 0;
  page_enable_t enable = nullptr;
  const page_switch_t* switches = nullptr;
  uint32_t switch_count = 0;
  const page_edit_t* edit = nullptr;
  const page_scroll_t* scroll = nullptr;
  int16_t field = -1;         // the row's place in the family's block (page_family_t::stored)
  const char* name = nullptr; // the handler's name, for PAGE_ROW_TEXT_VALUE
};

// The family a page edits.
struct page_family_t {
  family_t family;                 // its lock and refresh flag
  tk_object_t* (*props)();         // its property object (nullptr while none)
  ret_t (*render)();               // code view and frames after a change
  // After each store of a row, with the value stored; nullptr: nothing.
  // (QRN151E: the row's field of the block follows the property at once.)
  void (*stored)(const page_t* page, const page_row_t* row, uint32_t value) = nullptr;
};

// What tells apart pages that share one row table.
struct page_ctx_t {
  const char* n;       // replaces "{n}" in the texts of the rows and the page's name
  uint32_t index;      // the channel, 0-based, for handlers and show functions
  const void* data = nullptr;  // anything else the family's functions need
};

struct page_t {
  const char* name;  // the initialiser's name, for its log lines
  const page_family_t* family;
  const page_row_t* rows;
  uint32_t row_count;
  uint8_t* bound_flag;  // the page's already-bound flag
  const page_ctx_t* ctx = nullptr;  // nullptr: the texts are used as they stand
};

// A text of a row or page with the page's "{n}" filled in (the text itself
// without a context); nullptr stays nullptr.
std::string page_text(const page_ctx_t* ctx, const char* text);
// The page's rows (and name) with the context filled in. Made once per page
// and kept for the run, so handlers may keep pointers to them.
const page_row_t* page_rows(const page_t* page);
const char* page_name(const page_t* page);

struct page_child_t {
  const char* tab;  // inner tab button selecting the child
  page_initialiser_t init;
  uint8_t* bound_flag;
};

struct page_parent_t {
  const char* name;       // the initialiser's name, for its log lines
  const page_family_t* family;
  const char* page;       // the parent page widget, found from the window manager
  const char* container;  // the inner pages container under it
  page_child_t children[2];
  uint8_t* bound_flag;
};

// The family table's pages take one-argument initialisers; this adapts a
// page's own: family_set_page(f, tab, page_tab_init<page_can_init>, &bound).
template <page_initialiser_t Init>
ret_t page_tab_init(widget_t* container) {
  return Init(container, nullptr);
}
// A family's four pages into the family table, in page_tab_t order.
void page_register_tabs(family_t family, const page_entry_t (&tabs)[PAGE_TAB_COUNT]);

// ---------------------------------------------------------------- GUI thread

// The leaf algorithm above. `line` is the caller's source line for the
// missing-container message ("%s:%d condition(win != NULL) failed!\n").
ret_t page_leaf_init(const page_t* page, widget_t* container, int line);
// The parent algorithm: inner tab handlers (once), then the selected
// child's initialiser queued for the next idle pass. Takes no lock.
ret_t page_parent_init(const page_parent_t* parent, widget_t* container, int line);

// Helpers for rows with their own handler or show function.
tk_mutex_t* page_lock(const page_t* page);
// Stores value under key (u8: its low 8 bits); on failure prints message and
// returns false.
bool page_store(const page_t* page, const char* key, page_width_t width, int64_t value, const char* message);
uint32_t page_get(const page_t* page, const char* key, page_width_t width, uint32_t fallback);
ret_t page_render(const page_t* page);
// Sets a widget's value as the initialiser does (its events count as pushes).
ret_t page_push_value(widget_t* widget, int32_t value);
// Shows the row's property in its widget as the initialiser does (its show
// function, or property + offset): after a handler of its own refused or
// failed to store a change. Call with the lock held.
void page_show_row(const page_t* page, const page_row_t* row, widget_t* widget);
// Text properties: the text (absent: "") and its store (on failure prints
// message, when there is one, and returns false).
std::string page_get_text(const page_t* page, const char* key);
bool page_store_text(const page_t* page, const char* key, const char* text, const char* message);
// The family's stored hook for a row, if it has one.
void page_stored(const page_t* page, const page_row_t* row, uint32_t value);
// A widget of the page on show: `name` under the family's page container of
// the window holding `from`.
widget_t* page_find(const page_t* page, widget_t* from, const char* name);
// Applies a row's switch table for a value.
void page_apply_switches(const page_t* page, const page_row_t* row, widget_t* from, int32_t value);
// Show functions for rows: a text property as the widget's text; a u8 or u32
// property in the row's hexadecimal resting form (words also get the text
// limit 0 to 11).
void page_show_text(const page_t* page, const page_row_t* row, widget_t* widget, tk_object_t* props);
void page_show_hex(const page_t* page, const page_row_t* row, widget_t* widget, tk_object_t* props);
// The hexadecimal edit handlers of a page_edit_t (rows with a u8 or u32 key).
// A text that reads as no number stores nothing and shows what is stored.
// The value an edit row shows: its property, clamped when the edit says so.
uint32_t page_hex_value(const page_t* page, const page_row_t* row);
ret_t page_hex_focus(const page_t* page, const page_row_t* row, event_t* e);
ret_t page_hex_changing(const page_t* page, const page_row_t* row, event_t* e);
ret_t page_hex_blur(const page_t* page, const page_row_t* row, event_t* e);
// The scroll handlers of a page_scroll_t: the wheel on the view, the bar's value.
ret_t page_on_wheel(const page_t* page, const page_row_t* row, event_t* e);
ret_t page_on_scroll_bar(const page_t* page, const page_row_t* row, event_t* e);
