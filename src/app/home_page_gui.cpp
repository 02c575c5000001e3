#include "app/home_page_gui.h"

#include <QCoreApplication>

#include <cstring>
#include <filesystem>
#include <string>

#include "app/progress_gui.h"
#include "app/unwritten_gui.h"
#include "device/config_file_gui.h"
#include "device/family.h"
#include "app/home_lang_gui.h"
#include "device/launcher_gui.h"
#include "device/mutex_hold.h"
#include "device/page_refresh.h"
#include "device/port_list_gui.h"
#include "device/report.h"
#include "family_qrn151e/qrn151e_regs.h"
#include "serial/com_channel.h"
#include "serial/com_discovery.h"
#include "toolkit/navigator.h"

namespace {

bool g_set_up = false;  // the program-wide set-up, once for every home page
home_scroll_t g_scroll;

widget_t* find(widget_t* home, const char* name) {
  return home != nullptr ? widget_lookup(home, name, true) : nullptr;
}

void set_enable(widget_t* home, const char* name, bool on) {
  if (widget_t* w = find(home, name)) widget_set_enable(w, on);
}

void set_visible(widget_t* home, const char* name, bool on) {
  if (widget_t* w = find(home, name)) widget_set_visible(w, on);
}

// Enable and show together, as the view selection does for each widget.
void set_shown(widget_t* home, const char* name, bool on) {
  set_enable(home, name, on);
  set_visible(home, name, on);
}

void set_value(widget_t* home, const char* name, int32_t value) {
  if (widget_t* w = find(home, name)) widget_set_value_int(w, value);
}

void on(widget_t* home, const char* name, uint32_t etype, event_func_t fn, void* ctx) {
  if (widget_t* w = find(home, name)) widget_on(w, etype, fn, ctx);
}

// The lock button's state: the work area stays insensitive while it is on.
bool g_user_locked = false;

// The family whose view the home page shows: what its restore-defaults,
// code view and data buttons act for.
family_t g_shown = FAMILY_NONE;

widget_t* home_window() {
  widget_t* wm = window_manager();
  return wm != nullptr ? widget_child(wm, "home_page") : nullptr;
}

// ---------------------------------------------------------------- pages
// Context of a tab button's handler and of the page initialiser it queues.
struct tab_ctx_t {
  family_t family;
  int tab;
};
tab_ctx_t g_tab_ctx[4][PAGE_TAB_COUNT];

ret_t run_page_init(void* ctx) {
  auto* t = static_cast<tab_ctx_t*>(ctx);
  const page_family_names_t* names = page_family_names(t->family);
  page_entry_t entry = page_refresh_entry(t->family, t->tab);
  widget_t* container = names != nullptr ? find(home_window(), names->container) : nullptr;
  if (entry.init != nullptr && container != nullptr) entry.init(container);
  return RET_REMOVE;
}

// A home tab button changed: the container has already built the new page,
// so its initialiser is queued to bind it on the next idle pass.
ret_t on_home_tab(void* ctx, event_t* e) {
  if (e == nullptr || e->target == nullptr || widget_get_value_int(e->target) == 0) return RET_OK;
  set_value(widget_get_window(e->target), "scroll_bar_d_home", 0);
  idle_add(run_page_init, ctx);
  return RET_OK;
}

void bind_tab_buttons(widget_t* home, family_t family) {
  const page_family_names_t* names = page_family_names(family);
  if (names == nullptr) return;
  for (int tab = 0; tab < PAGE_TAB_COUNT; tab++) {
    g_tab_ctx[family][tab] = {family, tab};
    on(home, names->tab_buttons[tab], EVT_VALUE_CHANGED, on_home_tab, &g_tab_ctx[family][tab]);
  }
}

// Selects the change tab and binds its page at once (the set-up of a family
// that has just been chosen). The tab is selected first: were it not selected
// yet, selecting it would rebuild the page and drop what the initialiser bound.
void init_change_page(widget_t* home, family_t family) {
  const page_family_names_t* names = page_family_names(family);
  set_value(home, names->tab_buttons[PAGE_TAB_CHANGE], 1);
  page_entry_t entry = page_refresh_entry(family, PAGE_TAB_CHANGE);
  widget_t* container = find(home, names->container);
  if (entry.init != nullptr && container != nullptr) entry.init(container);
}

// ---------------------------------------------------------------- handlers
// ctx: the family whose view shows the button; the dialog writes to its port.
ret_t on_serial_assistant(void* ctx, event_t* /*e*/) {
  navigator_to_with_context("serial_send", ctx);
  return RET_OK;
}

ret_t on_progress_button(void* /*ctx*/, event_t* /*e*/) {
  progress_view_open();
  return RET_OK;
}

ret_t on_port_pointer_down(void* ctx, event_t* /*e*/) {
  com_scan_start(static_cast<widget_t*>(ctx));
  return RET_OK;
}

// ctx: the family whose code-mode switch was clicked.
ret_t on_code_mode(void* ctx, event_t* /*e*/) {
  const family_desc_t* desc = family_desc(family_of_context(ctx));
  if (desc != nullptr && desc->render != nullptr) desc->render();
  return RET_OK;
}

ret_t queue_start_change_page(void* /*ctx*/) {
  static tab_ctx_t change = {model_family(MODEL_AT_START), PAGE_TAB_CHANGE};
  return run_page_init(&change);
}

// ---------------------------------------------------------------- scrolling
ret_t on_area_resized(void* ctx, event_t* e);

void apply_offsets(widget_t* home) {
  if (widget_t* view = find(home, "scroll_view_home")) scroll_view_set_offset(view, g_scroll.xoffset, g_scroll.yoffset);
}

void scroll_vertical(widget_t* home, int32_t value) {
  widget_t* view = find(home, "view");
  home_scroll_vertical(&g_scroll, value, view != nullptr ? widget_get_y(view) : 1);
  apply_offsets(home);
}

void scroll_horizontal(widget_t* home, int32_t value) {
  widget_t* view1 = find(home, "view1");
  home_scroll_horizontal(&g_scroll, value, view1 != nullptr ? widget_get_w(view1) : 1);
  apply_offsets(home);
}

int32_t bar_value(widget_t* home, const char* name) {
  widget_t* bar = find(home, name);
  return bar != nullptr ? widget_get_value_int(bar) : 0;
}

ret_t on_vertical_bar(void* ctx, event_t* e) {
  scroll_vertical(static_cast<widget_t*>(ctx), e != nullptr && e->target ? widget_get_value_int(e->target) : 0);
  return RET_OK;
}

ret_t on_horizontal_bar(void* ctx, event_t* e) {
  scroll_horizontal(static_cast<widget_t*>(ctx), e != nullptr && e->target ? widget_get_value_int(e->target) : 0);
  return RET_OK;
}

// What the geometry step depends on: the size of "view1" and the place and
// size of "view" inside it. Qt scrolls by moving "view1" inside the area;
// such a move changes none of these and must not reset the bars.
struct area_geometry_t {
  int32_t w1 = -1, h1 = -1, x = -1, y = -1, w = -1, h = -1;
  bool operator==(const area_geometry_t&) const = default;
};
area_geometry_t g_geometry;

area_geometry_t area_geometry(widget_t* home) {
  area_geometry_t g;
  if (widget_t* view1 = find(home, "view1")) g.w1 = widget_get_w(view1), g.h1 = widget_get_h(view1);
  if (widget_t* view = find(home, "view"))
    g.x = widget_get_x(view), g.y = widget_get_y(view), g.w = widget_get_w(view), g.h = widget_get_h(view);
  return g;
}

ret_t on_geometry(void* ctx, event_t* /*e*/) {
  auto* home = static_cast<widget_t*>(ctx);
  const area_geometry_t now = area_geometry(home);
  if (now == g_geometry) return RET_OK;
  g_geometry = now;
  widget_t* view1 = find(home, "view1");
  int32_t w = view1 != nullptr ? widget_get_w(view1) : 1280;
  // The content is already w wide when w > 1000; pinning it there would keep
  // it from shrinking with the window again.
  int32_t virtual_w = home_scroll_virtual_width(w);
  if (widget_t* area = find(home, "scroll_view_home")) scroll_view_set_virtual_wh(area, virtual_w > w ? virtual_w : -1, -1);
  set_value(home, "scroll_bar_d_home", 0);
  g_scroll.xoffset = 0;
  g_scroll.yoffset = 0;
  scroll_horizontal(home, bar_value(home, "scroll_bar_d_home_c"));
  scroll_vertical(home, bar_value(home, "scroll_bar_d_home"));
  return on_area_resized(home, nullptr);
}

// A bar is shown only while the work area does not fit its side of the window.
ret_t on_area_resized(void* ctx, event_t* /*e*/) {
  auto* home = static_cast<widget_t*>(ctx);
  widget_t* area = find(home, "scroll_view_home");
  widget_t* view1 = find(home, "view1");
  if (area == nullptr || view1 == nullptr) return RET_OK;
  set_visible(home, "scroll_bar_d_home", widget_get_h(view1) > widget_get_h(area));
  set_visible(home, "scroll_bar_d_home_c", widget_get_w(view1) > widget_get_w(area));
  return RET_OK;
}

ret_t bars_once(void* ctx) {
  on_area_resized(ctx, nullptr);
  return RET_REMOVE;
}

// ---------------------------------------------------------------- model switch
// Makes the family's record the first time it is chosen and runs its set-up;
// later choices only change the view.
void switch_to_record(widget_t* home, family_t family) {
  const family_desc_t* desc = family_desc(family);
  dev_info_t** holder = family_state(family).record;
  if (desc == nullptr || holder == nullptr) return;
  if (*holder != nullptr) {
    home_view_select(home, *holder);
    // The code view would otherwise keep showing the previous family's frames.
    home_on_code_view(home, nullptr);
    return;
  }
  dev_info_t* dev = dev_open(desc->record_model);
  if (dev == nullptr) {
    log_printf("%s", desc->open_failed);
    return;
  }
  *holder = dev;
  if (home_tab_list_setup(home, dev) != 0) {
    log_printf("%s", desc->setup_failed);
    return;
  }
  home_view_select(home, dev);
  home_on_code_view(home, nullptr);
}

ret_t on_model_changed(void* ctx, event_t* e) {
  auto* home = static_cast<widget_t*>(ctx);
  log_printf("开始初始化\n");
  char model[CURRENT_MODEL_SIZE] = {0};
  if (e == nullptr || e->target == nullptr || widget_get_text_utf8(e->target, model, sizeof(model)) != RET_OK) {
    log_printf("获取设备名称失败\n");
    return RET_OK;
  }
  current_model_set(model);
  switch_to_record(home, model_family(model));
  unwritten_update(home);
  return RET_OK;
}

// ---------------------------------------------------------------- binding
// The module's configuration replaces the pages: not over edits unasked.
ret_t on_read(void* ctx, event_t* e) {
  if (!unwritten_confirm_replace(static_cast<widget_t*>(ctx), launcher_read)) return RET_OK;
  return launcher_read(ctx, e);
}

void bind_home_page(widget_t* home) {
  if (widget_t* dev = find(home, "combo_box_ex_dev")) {
    combo_box_reset_options(dev);
    for (const model_entry_t& m : MODEL_TABLE) combo_box_append_option(dev, m.option_value, m.name);
    widget_set_value_int(dev, 1);
    widget_on(dev, EVT_VALUE_CHANGED, on_model_changed, home);
  }
  if (find(home, "mledit") != nullptr) qrn151e_show_code(home);
  on(home, "mledit", EVT_WINDOW_TO_FOREGROUND, home_on_code_view, home);

  launcher_span_install(home_work_area_update);
  on(home, "button", EVT_CLICK, launcher_connect, home);
  set_enable(home, "button2", false);
  on(home, "button2", EVT_CLICK, launcher_mode_switch, home);
  set_enable(home, "button_read", false);
  on(home, "button_read", EVT_CLICK, on_read, home);
  set_enable(home, "button_write", false);
  on(home, "button_write", EVT_CLICK, launcher_write, home);
  on(home, "button_default", EVT_CLICK, home_on_restore_defaults, home);
  home_config_file_bind(home);
  home_lang_bind(home);
  on(home, "button_data", EVT_CLICK, home_on_data_button, home);
  on(home, "progress_button", EVT_CLICK, on_progress_button, home);

  if (widget_t* serial = find(home, "combo_box_ex_serial")) {
    widget_on(serial, EVT_POINTER_DOWN, on_port_pointer_down, home);
  }

  // Only the start model's family view is there at first.
  const family_t start_family = model_family(MODEL_AT_START);
  for (int i = 0; i < family_count(); i++) {
    const family_desc_t* desc = family_desc(family_at(i));
    on(home, desc->code_mode_widget, EVT_CLICK, on_code_mode, family_context(desc->family));
    if (desc->family == start_family) continue;
    set_shown(home, desc->code_mode_widget, false);
    set_shown(home, desc->view_widgets[0], false);
  }

  // A family that binds its tabs when its record is made does it then.
  const family_desc_t* start_desc = family_desc(start_family);
  if (start_desc != nullptr && !start_desc->tabs_at_setup) {
    if (find(home, start_desc->page_names.container) != nullptr) idle_add(queue_start_change_page, nullptr);
    bind_tab_buttons(home, start_family);
  }

  set_value(home, "scroll_bar_d_home", 0);
  on(home, "scroll_bar_d_home", EVT_VALUE_CHANGED, on_vertical_bar, home);
  on(home, "scroll_bar_d_home_c", EVT_VALUE_CHANGED, on_horizontal_bar, home);
  g_geometry = area_geometry_t{};
  on(home, "view1", EVT_MOVE_RESIZE, on_geometry, home);
  on(home, "view", EVT_MOVE_RESIZE, on_geometry, home);
  on(home, "scroll_view_home", EVT_MOVE_RESIZE, on_area_resized, home);
  // The first layout may have happened before the handlers were there.
  idle_add(bars_once, home);

  for (const char* name : {"progress_bar", "label2", "label3", "label4", "hscroll_label"}) set_visible(home, name, false);
  if (widget_t* version = find(home, "version_name")) widget_set_text_utf8(version, QCoreApplication::translate("tarnwick", "版本号：V%1").arg(TARNWICK_VERSION).toUtf8().constData());
}

ret_t show_no_permission(void* /*ctx*/) {
  navigator_to_with_context("err_display", const_cast<char*>(ERR_TEXT_NO_PERMISSION));
  return RET_REMOVE;
}

void one_time_setup(widget_t* home) {
  for (int i = 0; i < family_count(); i++) family_holders_init(family_at(i));
  // Discovery fills the port-path map with the ports it finds (on Windows
  // the serial backend fills it with every COM name when it is made).
  for (int i = 0; i < family_count(); i++) family_holders(family_at(i)).port_open = 0;
  err_log_init();
  com_periodic_start(home);
  com_watch_start();  // plugging seen at once; the periodic scan stays the fallback
  g_scroll = home_scroll_t{};
}

// ---------------------------------------------------------------- port list
// The port the user chose outlives the refreshes: when a scan no longer
// finds it, the list keeps nothing selected and says which one is missing
// (a connect then reports the empty port text instead of opening some other
// port), and when it is found again it is selected again.
const char* const kPortMissingFormat = QT_TRANSLATE_NOOP("tarnwick", "串口 %1 未找到");
std::string g_port_chosen;   // shown before this refresh, or the one missing
std::string g_port_missing;  // chosen, and not (yet) listed by the latest refresh
bool g_port_picked = false;  // g_port_chosen was picked by this fill, not by the user

widget_t* port_list() { return find(home_window(), "combo_box_ex_serial"); }

bool is_simulator_port(const std::string& name) {
  std::error_code ec;
  return !name.empty() && std::filesystem::is_symlink(std::filesystem::path(com_sim_dir()) / name, ec);
}

// A simulated module's link that names the model ("ttySIM-QRN151E").
bool names_current_model(const std::string& name) {
  const std::string model = current_model_get();
  return !model.empty() && name.find(model) != std::string::npos;
}

void select_last_port(widget_t* combo) {
  combo_box_set_selected_index(combo, combo_box_count_options(combo) - 1);
}

// Nothing selected, and the list's empty text names the port that went.
void show_port_missing(widget_t* combo) {
  combo_box_set_selected_index(combo, -1);
  widget_set_prop_str(combo, "placeholderText", QCoreApplication::translate("tarnwick", kPortMissingFormat).arg(QString::fromStdString(g_port_missing)).toUtf8().constData());
}

ret_t port_reset_step(void* ctx) {
  widget_t* combo = port_list();
  const std::string shown = combo != nullptr ? widget_get_text_string(combo) : "";
  if (!shown.empty() || g_port_missing.empty()) g_port_chosen = shown;
  g_port_missing = g_port_chosen;  // until this refresh lists it
  g_port_picked = false;
  ret_t ret = com_gui_reset(ctx);
  if (combo != nullptr && !g_port_missing.empty()) show_port_missing(combo);
  return ret;
}

ret_t port_add_step(void* ctx) {
  std::string name = ctx != nullptr ? tk_object_get_prop_string(static_cast<tk_object_t*>(ctx), "com_name") : "";
  ret_t ret = com_gui_add_item(ctx);  // releases the item
  widget_t* combo = port_list();
  if (combo == nullptr || name.empty()) return ret;
  if (g_port_chosen.empty() || g_port_picked) {
    // Nothing chosen yet (the first fill): a simulated module's port, the
    // one of the current model where several are listed.
    const bool better = g_port_chosen.empty() || (names_current_model(name) && !names_current_model(g_port_chosen));
    if (is_simulator_port(name) && better) {
      g_port_chosen = name;
      g_port_picked = true;
      select_last_port(combo);
    }
  } else if (name == g_port_chosen) {
    g_port_missing.clear();
    select_last_port(combo);
  } else if (!g_port_missing.empty()) {
    show_port_missing(combo);  // Qt selects the first option appended
  }
  return ret;
}

}  // namespace

void home_port_list_install() {
  // A list installed starts with nothing chosen: its first fill picks.
  g_port_chosen.clear();
  g_port_missing.clear();
  g_port_picked = false;
  com_discovery_steps_t steps;
  steps.reset = port_reset_step;
  steps.add_item = port_add_step;
  steps.show_error = com_gui_show_error;
  com_discovery_set_steps(steps);
}

// ---------------------------------------------------------------- set-up and views

int home_tab_list_setup(widget_t* home, dev_info_t* dev) {
  if (dev == nullptr) return 1;
  log_printf("设备名称: %s\n", dev->name != nullptr ? dev->name : "");
  const family_t family = dev_family(dev);
  const family_desc_t* desc = family_desc(family);
  if (desc != nullptr && desc->tabs_at_setup) {
    set_value(home, "scroll_bar_d_home", 0);
    init_change_page(home, family);
    bind_tab_buttons(home, family);
    if (desc->data_page) {
      on(home, "button_serial_assistant", EVT_CLICK, on_serial_assistant, family_context(family));
      on(home, "button_data_lock", EVT_CLICK, home_on_lock_toggle, family_context(family));
    }
  }
  return 0;
}

int home_view_select(widget_t* home, dev_info_t* dev) {
  if (dev == nullptr) {
    log_printf("dev_info == NULL error \n");
    return 1;
  }
  set_shown(home, "button_serial_assistant", false);
  for (int i = 0; i < family_count(); i++) {
    const family_desc_t* other = family_desc(family_at(i));
    set_shown(home, other->view_widgets[0], false);
    set_shown(home, other->code_mode_widget, false);
  }
  if (widget_t* lock = find(home, "button_data_lock")) {
    widget_set_visible_only(lock, false);
    widget_set_enable(lock, false);
  }
  g_shown = dev_family(dev);
  const family_desc_t* desc = family_desc(g_shown);
  if (desc == nullptr) return 0;
  // The captions around the code-mode switch say what its two sides choose.
  if (widget_t* off = find(home, "code_mode_off_text")) widget_set_text_utf8(off, desc->code_mode_captions[0]);
  if (widget_t* on = find(home, "code_mode_on_text")) widget_set_text_utf8(on, desc->code_mode_captions[1]);
  for (const char* name : desc->view_widgets)
    if (name != nullptr) set_shown(home, name, true);
  return 0;
}

ret_t home_page_init(widget_t* win, void* /*ctx*/) {
  if (win == nullptr) {
    log_debug("%s:%d condition(%s) failed!\n", "home_page_init", 1724, "win != NULL");
    return RET_BAD_PARAMS;
  }
  if (!g_set_up) {
    g_set_up = true;
    one_time_setup(win);
  }

  bind_home_page(win);
  // The start model's family gets its record as a model switch makes it.
  const family_t start = model_family(MODEL_AT_START);
  const family_desc_t* desc = family_desc(start);
  dev_info_t*& record = family_record(start);
  record = dev_open(desc->record_model);
  if (record == nullptr) {
    log_printf("%s", desc->open_failed);
    return static_cast<ret_t>(1);
  }
  if (home_tab_list_setup(win, record) != 0) {
    log_printf("%s", desc->setup_failed);
    return static_cast<ret_t>(1);
  }
  home_view_select(win, record);
  unwritten_install(win);

  // Shown once the home page is up, not from inside its initialiser.
  if (com_permission_test() != 0) idle_add(show_no_permission, nullptr);
  return RET_OK;
}

void home_page_register() { navigator_register_init("home_page", home_page_init); }

const home_scroll_t* home_page_scroll() { return &g_scroll; }

// ---------------------------------------------------------------- buttons

ret_t home_on_restore_defaults(void* ctx, event_t* /*e*/) {
  auto* home = static_cast<widget_t*>(ctx);
  if (launcher_operation_running()) return RET_OK;  // would wait on the worker's lock
  const family_t family = g_shown;
  const family_desc_t* desc = family_desc(family);
  dev_info_t** record = family_state(family).record;
  if (desc == nullptr || record == nullptr || *record == nullptr || desc->restore_defaults == nullptr) return RET_OK;
  desc->restore_defaults(home);
  page_refresh_family(family, home);
  return RET_OK;
}

ret_t home_on_code_view(void* ctx, event_t* /*e*/) {
  // Rebuilt when the operation ends; meanwhile the worker holds the lock.
  if (launcher_operation_running()) return RET_OK;
  const family_desc_t* desc = family_desc(g_shown);
  if (desc != nullptr && desc->code_view != nullptr) desc->code_view(static_cast<widget_t*>(ctx));
  return RET_OK;
}

void home_work_area_update(widget_t* home) {
  if (home == nullptr) home = home_window();
  if (home == nullptr) return;
  if (widget_t* w = find(home, "view1")) widget_set_sensitive(w, !g_user_locked && !launcher_operation_running());
  // The view of the family the lock button is for follows it alone.
  for (int i = 0; i < family_count(); i++) {
    const family_desc_t* desc = family_desc(family_at(i));
    if (!desc->data_page) continue;
    if (widget_t* w = find(home, desc->view_widgets[0])) widget_set_sensitive(w, !g_user_locked);
  }
}

ret_t home_on_data_button(void* ctx, event_t* /*e*/) {
  auto* home = static_cast<widget_t*>(ctx);
  const family_t family = g_shown;
  const family_state_t state = family_state(family);
  // A model of no family passes the test.
  const uint8_t port_open = family == FAMILY_NONE ? 1 : state.port_open != nullptr ? *state.port_open : 0;
  if (port_open == 0) {
    navigator_to_with_context("err_display", const_cast<char*>(ERR_TEXT_CONNECT_FIRST));
    return RET_OK;
  }
  const family_desc_t* desc = family_desc(family);
  dev_info_t* dev = state.dev;
  if (desc == nullptr || !desc->data_page || dev == nullptr) return RET_OK;
  // Its read replaces the pages with the module's configuration.
  if (!unwritten_confirm_replace(home, home_on_data_button)) return RET_OK;

  launcher_release(state.threads[FAMILY_OP_READ]);
  navigator_to("progress");
  progress_report(10, LAUNCH_TEXT_FETCH, PROGRESS_READ);
  // The flag is set before the worker can take the lock and end.
  if (state.lock != nullptr && tk_mutex_try_lock(state.lock) != RET_OK) return RET_OK;  // a worker still runs
  if (launcher_operation_start(family, FAMILY_OP_READ, home) == RET_OK) dev->data_page_request = 1;
  if (state.lock != nullptr) tk_mutex_unlock(state.lock);
  return RET_OK;
}

ret_t home_on_lock_toggle(void* ctx, event_t* e) {
  widget_t* home = home_window();
  if (home == nullptr) return RET_OK;
  widget_t* button = e != nullptr && e->target != nullptr ? e->target : find(home, "button_data_lock");
  if (button == nullptr) return RET_OK;
  char text[50] = {0};
  widget_get_text_utf8(button, text, sizeof(text));
  const bool lock = strcmp(text, HOME_LOCK_TEXT) == 0;
  g_user_locked = lock;
  home_work_area_update(home);
  if (lock) {
    for (const char* name : {"button_default", "button_read", "button", "button2", "button_data"})
      set_enable(home, name, false);
    widget_set_text_utf8(button, HOME_UNLOCK_TEXT);
    return RET_OK;
  }
  set_enable(home, "button_data", true);
  const family_state_t state = family_state(family_of_context(ctx));
  if (state.port_open == nullptr || *state.port_open != 1) {
    set_enable(home, "button", true);
    set_enable(home, "button_default", true);
  } else {
    for (const char* name : {"button_default", "button_read", "button2"}) set_enable(home, name, true);
  }
  widget_set_text_utf8(button, HOME_LOCK_TEXT);
  return RET_OK;
}
