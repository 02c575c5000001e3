// Toolkit adapter, GUI half: widgets by name, events, windows and dialogs,
// timers and the idle queue, over Qt Widgets. Call only on the GUI thread
// (idle_queue from tk_core.h is the way in from other threads).
// No Qt type appears here: page code reads like the toolkit it was written for.
#pragma once

#include <vector>

#include "toolkit/tk_core.h"

// Event codes.
enum event_type_t : uint32_t {
  EVT_POINTER_DOWN = 255,
  EVT_WHEEL = 262,  // before the children
  EVT_POINTER_ENTER = 265,
  EVT_POINTER_LEAVE = 266,
  EVT_CLICK = 268,
  EVT_FOCUS = 270,
  EVT_BLUR = 271,
  EVT_MOVE_RESIZE = 283,
  EVT_VALUE_CHANGED = 285,
  EVT_VALUE_CHANGING = 286,
  EVT_WINDOW_TO_FOREGROUND = 302,
  EVT_REQUEST_CLOSE_WINDOW = 304,
};

struct event_t {
  uint32_t type;
  widget_t* target;
  int32_t x, y;  // pointer position in the target, when the event has one
  int32_t dy;    // wheel: positive away from the user
};

typedef ret_t (*event_func_t)(void* ctx, event_t* e);
// Visitor of widget_foreach: RET_OK goes on, RET_STOP ends the walk,
// RET_SKIP skips the children of the visited widget.
typedef ret_t (*tk_visit_t)(void* ctx, const void* data);

// ---------------------------------------------------------------- widgets
widget_t* window_manager();
widget_t* widget_child(widget_t* parent, const char* name);  // direct children
widget_t* widget_lookup(widget_t* parent, const char* name, bool recursive);
widget_t* widget_get_window(widget_t* widget);
widget_t* widget_get_parent(widget_t* widget);
const char* widget_get_name(widget_t* widget);  // valid while the widget lives
// Kind of widget, as named in the descriptions: "button", "check_button",
// "combo_box", "spin_box", "edit", "mledit", "label", "tab_button", "pages",
// "switch", "scroll_bar", "scroll_view", "progress_bar", "hscroll_label",
// "table_client", "view", "window", "dialog".
const char* widget_get_type(widget_t* widget);
ret_t widget_foreach(widget_t* root, tk_visit_t visit, void* ctx);

ret_t widget_get_text_utf8(widget_t* widget, char* buffer, uint32_t size);
ret_t widget_set_text_utf8(widget_t* widget, const char* text);
std::string widget_get_text_string(widget_t* widget);
int32_t widget_get_value_int(widget_t* widget);
ret_t widget_set_value_int(widget_t* widget, int32_t value);

ret_t widget_set_prop_bool(widget_t* widget, const char* name, bool value);  // "enable", "visible", or a custom one
bool widget_get_prop_bool(widget_t* widget, const char* name, bool defval);
// A state the theme keys on (QSS `[name="true"]`): the property, and the
// widget drawn again with the theme's rules for it.
ret_t widget_set_style_flag(widget_t* widget, const char* name, bool on);
ret_t widget_set_prop_int(widget_t* widget, const char* name, int32_t value);
int32_t widget_get_prop_int(widget_t* widget, const char* name, int32_t defval);
ret_t widget_set_prop_str(widget_t* widget, const char* name, const char* value);
ret_t widget_set_enable(widget_t* widget, bool enable);
ret_t widget_set_visible(widget_t* widget, bool visible);
ret_t widget_set_visible_only(widget_t* widget, bool visible);
ret_t widget_set_sensitive(widget_t* widget, bool sensitive);
bool widget_get_enable(widget_t* widget);
bool widget_get_visible(widget_t* widget);
ret_t widget_move(widget_t* widget, int32_t x, int32_t y);
ret_t widget_resize(widget_t* widget, int32_t w, int32_t h);
int32_t widget_get_x(widget_t* widget);
int32_t widget_get_y(widget_t* widget);
int32_t widget_get_w(widget_t* widget);
int32_t widget_get_h(widget_t* widget);

// Handlers: the id removes one with widget_off. Handlers of a widget are
// dropped with the widget.
uint32_t widget_on(widget_t* widget, uint32_t etype, event_func_t handler, void* ctx);
ret_t widget_off(widget_t* widget, uint32_t id);
uint32_t widget_count_handlers(widget_t* widget, uint32_t etype);

// Combo boxes: options are (value, text); appending, removing or resetting
// options raises no event.
ret_t combo_box_append_option(widget_t* combo, int32_t value, const char* text);
ret_t combo_box_reset_options(widget_t* combo);
// The tooltip of the option at `index` (by position); "" when it has none.
ret_t combo_box_set_option_tooltip(widget_t* combo, int32_t index, const char* text);
const char* combo_box_get_option_tooltip(widget_t* combo, int32_t index);
int32_t combo_box_count_options(widget_t* combo);
const char* combo_box_get_option_text(widget_t* combo, int32_t index);  // by position
int32_t combo_box_get_option_value(widget_t* combo, int32_t index);
ret_t combo_box_set_selected_index(widget_t* combo, int32_t index);
int32_t combo_box_get_selected_index(widget_t* combo);

// Spin boxes and edits.
ret_t edit_set_int_limit(widget_t* edit, int32_t min, int32_t max, uint32_t step);
ret_t edit_set_max_length(widget_t* edit, uint32_t max_length);

// Scroll bars and scroll views.
ret_t scroll_view_set_offset(widget_t* view, int32_t xoffset, int32_t yoffset);
int32_t scroll_view_get_yoffset(widget_t* view);

// From now on, every widget_set_enable of the leader sets the follower's
// flag too; the follower takes the leader's flag at once.
ret_t widget_follow_enable(widget_t* leader, widget_t* follower);

// ---------------------------------------------------------------- file dialog
// The standard dialog for choosing a file to open (save false) or to save
// into (it asks before replacing one). filter: "配置文件 (*.json)" and the
// like, ";;" between choices. The path chosen, or "" when cancelled.
std::string file_dialog_choose(widget_t* parent, bool save, const char* title, const char* filter,
                               const char* suggested);

// ---------------------------------------------------------------- GUI thread
ret_t idle_add(idle_func_t fn, void* ctx);
// The Qt idle queue's counters: drains posted to the event loop, calls run,
// calls waiting. Calls queued in a burst share one drain. They are the
// figures of idle_queue_gui_bench.
struct tk_idle_stats_t {
  uint64_t posts;
  uint64_t runs;
  uint64_t pending;
};
tk_idle_stats_t tk_idle_stats();
// The callback returns RET_REPEAT to run again or RET_REMOVE to stop.
typedef ret_t (*timer_func_t)(void* ctx);
uint32_t timer_add(timer_func_t fn, void* ctx, uint32_t duration_ms);
ret_t timer_remove(uint32_t timer_id);
ret_t timer_suspend(uint32_t timer_id);
ret_t timer_resume(uint32_t timer_id);

// ---------------------------------------------------------------- windows
// Program windows live as a stack inside the one main window; dialogs are
// shown over it. window_open_and_close builds the layout <name> (compiled in
// from res/ui/<name>.ui). A dialog shows at once, not modal; dialog_modal
// then runs it modally and frees it when it ends. A window that comes to the top hears
// EVT_WINDOW_TO_FOREGROUND on the next loop pass (so the opener's handlers
// hear it), and so do the widgets inside it that asked for it.
// `show_main` false: a main window not shown yet stays so until
// window_manager_show (the navigator shows it once the first window's
// initialiser has run, so that the first frame is laid out and styled once).
widget_t* window_open(const char* name, bool show_main = true);
widget_t* window_open_and_close(const char* name, widget_t* to_close, bool show_main = true);
ret_t window_manager_show();
ret_t window_close(widget_t* win);
ret_t window_manager_close_window_force(widget_t* wm, widget_t* win);
ret_t window_manager_switch_to(widget_t* wm, widget_t* from, widget_t* to, bool close);
ret_t window_manager_back(widget_t* wm);
widget_t* window_manager_get_top_window(widget_t* wm);
bool widget_is_dialog(widget_t* win);
int32_t dialog_modal(widget_t* dialog);  // runs until dialog_quit, returns its code
ret_t dialog_quit(widget_t* dialog, int32_t code);

// ---------------------------------------------------------------- application
// Brings the adapter up: the Qt application (if none exists yet), the main
// window "Tarnwick" of w x h, the theme res/styles/<theme>.qss, the idle
// dispatcher. res_root is the folder holding ui/ and styles/ ("../res").
struct tk_app_config_t {
  int32_t width = 1280;
  int32_t height = 750;
  const char* app_name = "Tarnwick";
  const char* res_root = "../res";
  const char* theme = "default";
};
ret_t tk_init(const tk_app_config_t& config, int* argc, char** argv);
ret_t tk_run();   // the main loop, until the main window closes or tk_quit
ret_t tk_quit();
ret_t tk_exit();

// ---------------------------------------------------------------- more widget calls
ret_t widget_set_name(widget_t* widget, const char* name);
// "text", "name", "type" or a custom (dynamic) property.
std::string widget_get_prop_string(widget_t* widget, const char* name, const std::string& defval = "");
// Edits: at most max characters (a minimum cannot be enforced while typing).
ret_t edit_set_text_limit(widget_t* edit, uint32_t min, uint32_t max);
ret_t edit_set_cursor(widget_t* edit, uint32_t cursor);
// Edits: what may be typed. 0: any text; 3: hexadecimal digits only (other
// typed characters never reach the text). Texts the program sets are kept.
enum edit_input_type_t : int32_t { INPUT_TEXT = 0, INPUT_HEX = 3 };
ret_t edit_set_input_type(widget_t* edit, int32_t type);
// Scroll views: the size of the scrolled content (a negative value keeps that side).
ret_t scroll_view_set_virtual_wh(widget_t* view, int32_t w, int32_t h);

// ---------------------------------------------------------------- table client
// A table that asks its loader only for what is on screen. The row loader
// fills every cell of one row in one call (one call per visible row and
// refresh; the row's style is asked once with it); the cell loader is asked
// per cell. Setting one replaces the other.
typedef std::string (*table_client_loader_t)(void* ctx, int32_t row, int32_t col);
typedef void (*table_client_row_loader_t)(void* ctx, int32_t row, std::vector<std::string>* cells);
ret_t table_client_set_row_loader(widget_t* table, table_client_row_loader_t loader, void* ctx);
ret_t table_client_set_rows(widget_t* table, int32_t rows);  // also refreshes the cells shown
int32_t table_client_get_rows(widget_t* table);
ret_t table_client_set_columns(widget_t* table, int32_t cols);  // default: the "columns" property
ret_t table_client_set_loader(widget_t* table, table_client_loader_t loader, void* ctx);
// Style name of a row ("odd", "even"): the row takes the background of the
// table's "style_<name>_background" property. Without a styler rows alternate.
typedef const char* (*table_client_styler_t)(void* ctx, int32_t row);
ret_t table_client_set_row_style(widget_t* table, table_client_styler_t styler, void* ctx);
// The cell under the pointer changed: (row, col), or (-1, -1) when the
// pointer left the cells.
typedef void (*table_client_hover_t)(void* ctx, int32_t row, int32_t col);
ret_t table_client_set_on_hover(widget_t* table, table_client_hover_t hover, void* ctx);

// ---------------------------------------------------------------- list views
// Built at run time, placed at x, y of the parent, w x h. A list view holds
// one scroll view (its entries) and one vertical scroll bar that moves it;
// create both inside the list view. Entries go into the scroll view at x, y
// of its content, which grows to hold them; a click on one raises EVT_CLICK.
widget_t* list_view_create(widget_t* parent, int32_t x, int32_t y, int32_t w, int32_t h);
widget_t* scroll_view_create(widget_t* parent, int32_t x, int32_t y, int32_t w, int32_t h);
widget_t* scroll_bar_create(widget_t* parent, int32_t x, int32_t y, int32_t w, int32_t h);
widget_t* list_item_create(widget_t* parent, int32_t x, int32_t y, int32_t w, int32_t h);
// Drops every entry of a list view, to fill it again: its entry widgets are
// kept hidden, out of lookups, and come back as new from list_item_create.
// A list rebuilt on every keystroke then neither makes nor frees a thousand
// widgets each time.
ret_t list_view_reset(widget_t* list);
// Style values, named "<state>:<name>" or "<name>" ("normal:font_size").
// Known: font_size (pixels). An entry has one font: the last size set, for
// whichever state, is the one every state shows.
ret_t widget_set_style_int(widget_t* widget, const char* state_and_name, int32_t value);

// ---------------------------------------------------------------- bit-timing diagram
// A "bit_timing_view" of the descriptions (BitTimingView): draws one bit as
// the sync segment, the rest of TSEG1 and TSEG2, to scale, with the sample
// point marked. TSEG1 counts the sync segment. 0 for either clears it.
ret_t bit_timing_view_set(widget_t* view, uint32_t tseg1, uint32_t tseg2);

// ---------------------------------------------------------------- descriptions
// The set of window and page layouts by the name it was registered under
// (register_layouts); nullptr or "" goes back to the program's, compiled in
// from res/ui. Tests point it at their own fixtures.
ret_t tk_set_ui_root(const char* dir);
