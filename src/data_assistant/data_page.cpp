// The data page: the send form over the data link, the table of frames sent
// and received (newest first), the hover window of a record's bytes and the
// live counters. Everything here runs on the GUI thread; the link's workers
// are reached only through its send parameters, its semaphore, its finished
// flag and its record list under the link's mutex. A port the link finds
// lost (the module unplugged) is said on the page, sending stops, and the
// back button leaves at once for a home page with the connect controls back.
#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data_assistant/can_log.h"
#include "data_assistant/data_assistant_gui.h"
#include "data_assistant/data_form.h"
#include "data_assistant/data_link.h"
#include "data_assistant/data_settings.h"
#include "device/dev_info.h"
#include "device/family.h"
#include "device/launch.h"
#include "serial/com_channel.h"
#include "serial/com_discovery.h"
#include "toolkit/lang.h"
#include "toolkit/navigator.h"

namespace {

struct option_t {
  int32_t value;
  const char* text;
};

const option_t kRoutes[] = {
    {0, "uart1-can1"}, {1, "uart1-can2"}, {2, "uart2-can2"}, {3, "spi1-can1"}, {4, "spi1-can2"}};
const option_t kFormats[] = {{0, QT_TRANSLATE_NOOP("tarnwick", "标准帧")}, {1, QT_TRANSLATE_NOOP("tarnwick", "扩展帧")}};
const option_t kTypes[] = {{0, "CAN"}, {1, "CANFD"}};
const option_t kCrcModes[] = {{1, QT_TRANSLATE_NOOP("tarnwick", "带校验")}, {0, QT_TRANSLATE_NOOP("tarnwick", "不带校验")}};

// Columns of the table, named as the cells of a row.
enum column_t { COL_INDEX, COL_TIME, COL_CHANNEL, COL_ID, COL_CAN_TYPE, COL_DIRECTION, COL_LENGTH, COL_DATA };
constexpr int32_t kColumnCount = 8;
// The per-identifier view's columns in the same eight places.
enum id_column_t { IDC_INDEX, IDC_CHANNEL, IDC_ID, IDC_CAN_TYPE, IDC_DIRECTION, IDC_COUNT, IDC_PERIOD, IDC_DATA };
const char* const kFrameHeaders = QT_TRANSLATE_NOOP("tarnwick", "序号;时间;通道;ID;帧类型;方向;长度;数据");
const char* const kFrameWidths = "50;176;86;96;104;44;44;0";
const char* const kIdHeaders = QT_TRANSLATE_NOOP("tarnwick", "序号;通道;ID;帧类型;方向;次数;周期 (ms);最后数据");
const char* const kIdWidths = "50;86;96;104;44;90;90;0";
const char* const kExportTitle = QT_TRANSLATE_NOOP("tarnwick", "导出");
const char* const kExportFilter = QT_TRANSLATE_NOOP("tarnwick", "candump 日志 (*.log);;所有文件 (*)");
const char* const kExportName = "can_record_data.log";
const char* const kExportFailed = QT_TRANSLATE_NOOP("tarnwick", "导出失败");

constexpr uint32_t kHoverMs = 500;
constexpr int32_t kHoverListSize = 100;
constexpr uint32_t kCountersMs = 250;
constexpr uint32_t kBackDelayMs = 1500;
// Leaving waits this long at most, this often, for a frame in flight to go
// out before "config": no frame follows the mode command.
constexpr uint32_t kBackFlushMs = 1000;
constexpr uint32_t kBackPollMs = 5;
constexpr uint32_t kRateWindow = 5;  // counter samples the receive rate is taken over
// The hint shows once this many recent frames are known and most failed.
constexpr uint32_t kCheckHintMinFrames = 4;
const char* const kCheckHintText = QT_TRANSLATE_NOOP("tarnwick", "多数接收帧校验失败，请检查校验方式（带校验/不带校验）是否与模块一致");

const char* const kPortLostText = QT_TRANSLATE_NOOP("tarnwick", "串口已断开（设备已拔出？），发送和接收已停止。请点击“返回”，再重新连接设备。");

// The home page's controls with no module connected: a connect can start again.
const struct {
  const char* name;
  bool enabled;
} kHomeNotConnected[] = {{"button", true},       {"button2", false},          {"button_read", false},
                         {"button_write", false}, {"combo_box_ex_dev", true}, {"combo_box_ex_serial", true}};

// Locked by timed sending: the steps, the period and the switches, and the
// choices that shape the frame (every tick sends the frame the run started
// with, checked once at its start).
const char* const kTimedLocked[] = {"edit_data_add",        "edit_id_add",          "edit_timer",
                                    "check_button_id_add",  "check_button_data_add", "combo_box_ex_channel",
                                    "combo_box_type_1",     "combo_box_type_2",      "combo_box_ex_data_len",
                                    "combo_box_ex_crc_mode"};

struct hover_t {
  int32_t row;
  int32_t col;
  uint32_t timer;
  uintptr_t serial;  // the timer's context: which entry it belongs to
};

struct sample_t {
  uint64_t ms;
  uint64_t received;
};

struct page_t {
  widget_t* win = nullptr;  // the open page; nullptr once left
  family_t family = FAMILY_NONE;  // whose module the page talks to
  data_link_t* link = nullptr;
  data_link_send_t send;  // the form's choices, handed over before each post
  bool rebuilding_lengths = false;

  // timed sending
  uint32_t send_timer = 0;
  bool timed = false;
  bool first_pending = false;  // the first timed frame waits for one in flight
  bool id_add = false;
  bool data_add = false;
  uint32_t id_step = 0;
  uint32_t data_step = 0;
  uint32_t kept_id = 0;
  uint8_t kept[DATA_BYTES_MAX] = {};
  uint32_t kept_len = 0;

  record_list_t* hovers = nullptr;
  uint32_t counters_timer = 0;
  uint32_t back_timer = 0;
  bool leaving = false;  // the back button was pressed: nothing more is sent
  uint64_t back_pressed_ms = 0;
  bool port_lost = false;  // said on the page; sending stays off
  data_link_counters_t base;  // at opening: the counters count from there
  sample_t samples[kRateWindow] = {};
  uint32_t sample_count = 0;

  // What the table shows: every record, those the filter passes (by their
  // place in the link's stream, newest first), or one row per identifier.
  std::vector<can_filter_t> filters;
  bool per_id = false;
  std::vector<uint64_t> shown;
  std::vector<can_id_row_t> id_rows;  // the link's, at the last refresh
  can_rate_history_t rate;
};

page_t g;

void leave_page(bool window_alive);

// The open page, or nullptr. A page closed some other way than by its back
// button (the main window going) is let go of here.
widget_t* page() {
  if (g.win != nullptr && widget_child(window_manager(), "data_page") != g.win) leave_page(false);
  return g.win;
}

widget_t* child(const char* name) {
  widget_t* win = page();
  return win != nullptr ? widget_lookup(win, name, true) : nullptr;
}

std::string text_of(const char* name) {
  widget_t* w = child(name);
  return w != nullptr ? widget_get_text_string(w) : std::string();
}

void set_enable(const char* name, bool on) {
  if (widget_t* w = child(name)) widget_set_enable(w, on);
}

uint32_t decimal_of(const char* name) {
  const long v = strtol(text_of(name).c_str(), nullptr, 10);
  return v > 0 ? static_cast<uint32_t>(v) : 0;
}

void show_error(const char* text) { navigator_to_with_context("err_display", const_cast<char*>(text)); }

// ---------------------------------------------------------------- choices

// What a choice does with its new text (combos, edits) or value (checks).
typedef void (*apply_t)(const std::string& text, int32_t value);

void apply_route(const std::string& text, int32_t) {
  if (int32_t i = frame_route_index(text.c_str()); i >= 0) g.send.route = static_cast<uint32_t>(i);
}
void apply_format(const std::string& text, int32_t) {
  if (int32_t i = frame_format_index(text.c_str()); i >= 0) g.send.format = static_cast<uint32_t>(i);
}
void rebuild_lengths();
void apply_type(const std::string& text, int32_t) {
  if (int32_t i = frame_type_index(text.c_str()); i >= 0) g.send.type = static_cast<uint32_t>(i);
  // A classic frame carries at most 8 bytes; the rebuilt box shows the cut length.
  if (g.send.type == DATA_TYPE_CAN) g.send.length = std::min(g.send.length, DATA_CAN_BYTES_MAX);
  rebuild_lengths();
}
void apply_length(const std::string& text, int32_t) {
  if (g.rebuilding_lengths || text.empty()) return;
  g.send.length = std::min<uint32_t>(static_cast<uint32_t>(atoi(text.c_str())), DATA_BYTES_MAX);
}
// The reader parses with the CRC mode too: it goes to the link at once,
// not only with the next frame sent (while one is in flight, with that one's
// successor).
void share_crc_mode() {
  if (data_link_finished(g.link)) data_link_send_set(g.link, g.send);
}
void apply_crc(const std::string& text, int32_t) {
  if (int32_t i = frame_crc_mode_index(text.c_str()); i >= 0) g.send.crc_mode = static_cast<uint8_t>(i);
  share_crc_mode();
}
void apply_pause(const std::string&, int32_t value) {
  data_link_set_state(g.link, value ? DATA_LINK_PAUSED : DATA_LINK_RECEIVING);
}
void apply_id_add(const std::string&, int32_t value) { g.id_add = value != 0; }
void apply_data_add(const std::string&, int32_t value) { g.data_add = value != 0; }

enum kind_t { KIND_COMBO, KIND_CHECK, KIND_EDIT };

struct choice_t {
  const char* name;  // widget and settings key
  kind_t kind;
  apply_t apply;  // nullptr: only saved
  const option_t* options;
  size_t option_count;
};

#define OPTIONS(list) list, sizeof(list) / sizeof(list[0])
// In binding order: the CAN type comes before the length it offers choices for.
const choice_t kChoices[] = {
    {"combo_box_ex_channel", KIND_COMBO, apply_route, OPTIONS(kRoutes)},
    {"combo_box_type_1", KIND_COMBO, apply_format, OPTIONS(kFormats)},
    {"combo_box_type_2", KIND_COMBO, apply_type, OPTIONS(kTypes)},
    {"combo_box_ex_data_len", KIND_COMBO, apply_length, nullptr, 0},
    {"combo_box_ex_crc_mode", KIND_COMBO, apply_crc, OPTIONS(kCrcModes)},
    {"check_button_read_puase", KIND_CHECK, apply_pause, nullptr, 0},
    {"edit_can_id", KIND_EDIT, nullptr, nullptr, 0},
    {"edit_data", KIND_EDIT, nullptr, nullptr, 0},
    {"check_button_id_add", KIND_CHECK, apply_id_add, nullptr, 0},
    {"edit_id_add", KIND_EDIT, nullptr, nullptr, 0},
    {"check_button_data_add", KIND_CHECK, apply_data_add, nullptr, 0},
    {"edit_data_add", KIND_EDIT, nullptr, nullptr, 0},
    {"edit_timer", KIND_EDIT, nullptr, nullptr, 0},
};
#undef OPTIONS

// The text a choice is saved and restored as.
std::string saved_text(const choice_t& c, widget_t* w) {
  if (c.kind == KIND_CHECK) return widget_get_value_int(w) ? "1" : "0";
  return widget_get_text_string(w);
}

void apply_choice(const choice_t& c, widget_t* w) {
  if (c.apply != nullptr) c.apply(widget_get_text_string(w), widget_get_value_int(w));
}

ret_t on_choice(void* ctx, event_t* e) {
  const auto* c = static_cast<const choice_t*>(ctx);
  if (e == nullptr || e->target == nullptr) return RET_OK;
  // A length box without a selection (a kept length its list does not offer) says nothing.
  if (c->kind == KIND_COMBO && combo_box_get_selected_index(e->target) < 0) return RET_OK;
  apply_choice(*c, e->target);
  data_settings_save(data_settings_path().c_str(), c->name, saved_text(*c, e->target).c_str());
  return RET_OK;
}

bool select_by_text(widget_t* combo, const std::string& text) {
  for (int32_t i = 0; i < combo_box_count_options(combo); i++) {
    if (text == combo_box_get_option_text(combo, i)) {
      combo_box_set_selected_index(combo, i);
      return true;
    }
  }
  return false;
}

void fill_lengths(widget_t* combo) {
  const data_lengths_t lengths = data_length_choices(g.send.type);
  for (size_t i = 0; i < lengths.count; i++)
    combo_box_append_option(combo, static_cast<int32_t>(lengths.values[i]), std::to_string(lengths.values[i]).c_str());
}

// New choices for the CAN type. The data length (cut to 8 for CAN) stays as
// it was until a length is chosen again; the box shows it.
void rebuild_lengths() {
  widget_t* combo = child("combo_box_ex_data_len");
  if (combo == nullptr || combo_box_count_options(combo) == 0) return;
  g.rebuilding_lengths = true;
  combo_box_reset_options(combo);
  fill_lengths(combo);
  if (!select_by_text(combo, std::to_string(g.send.length))) combo_box_set_selected_index(combo, -1);
  g.rebuilding_lengths = false;
}

void restore(const choice_t& c, widget_t* w, tk_object_t* settings) {
  const char* value = tk_object_get_prop_str(settings, c.name);
  if (value == nullptr) return;  // the layout's own value stays
  switch (c.kind) {
    case KIND_COMBO: select_by_text(w, value); break;
    case KIND_CHECK: widget_set_value_int(w, atoi(value) != 0); break;
    case KIND_EDIT: widget_set_text_utf8(w, value); break;
  }
}

void bind_choices() {
  tk_object_t* settings = data_settings_load(data_settings_path().c_str());
  for (const choice_t& c : kChoices) {
    widget_t* w = child(c.name);
    if (w == nullptr) continue;
    if (c.kind == KIND_COMBO) {
      combo_box_reset_options(w);
      if (c.options != nullptr)
        for (size_t i = 0; i < c.option_count; i++) combo_box_append_option(w, c.options[i].value, c.options[i].text);
      else
        fill_lengths(w);
    }
    widget_on(w, EVT_VALUE_CHANGED, on_choice, const_cast<choice_t*>(&c));
    restore(c, w, settings);
  }
  tk_object_unref(settings);
  // A restore that changed nothing raised no event; what is shown counts as chosen.
  for (const choice_t& c : kChoices)
    if (widget_t* w = child(c.name); w != nullptr && !(c.kind == KIND_COMBO && combo_box_get_selected_index(w) < 0))
      apply_choice(c, w);
  share_crc_mode();
}

// ---------------------------------------------------------------- sending

void hand_over(const data_link_send_t& params) {
  data_link_send_set(g.link, params);
  data_link_post(g.link);
}

// Checks the identifier and the data, shows the frame they make, keeps the
// data for timed sending and hands the frame to the writer (at once when
// none is in flight, else through the timer's next tick).
bool compose() {
  uint32_t id = 0;
  if (!data_id_parse(text_of("edit_can_id").c_str(), g.send.format, &id)) {
    show_error(data_id_message(g.send.format));
    return false;
  }
  const uint32_t n = g.send.length;
  uint8_t data[DATA_BYTES_MAX] = {};
  if (n > 0 && !data_bytes_parse(text_of("edit_data").c_str(), n, data)) {
    show_error(DATA_TEXT_DATA_FORMAT);
    return false;
  }
  g.send.id = id;
  std::memcpy(g.send.data, data, n);

  uint8_t frame[TRANSFER_MAX_FRAME];
  const uint32_t size =
      transfer_build_route(g.send.route, frame_flags(g.send.format, g.send.type), id, data, n, g.send.crc_mode, frame);
  if (widget_t* shown = child("edit_send_frame")) widget_set_text_utf8(shown, data_hex_text(frame, size).c_str());

  g.kept_id = id;
  std::memcpy(g.kept, data, n);
  g.kept_len = n;
  g.first_pending = !data_link_finished(g.link);
  if (!g.first_pending) hand_over(g.send);
  return true;
}

void update_write_button() {
  if (page() != nullptr && !g.timed && !g.leaving && !g.port_lost && data_link_finished(g.link))
    set_enable("button_write", true);
}

ret_t on_write(void*, event_t*) {
  if (g.leaving) return RET_OK;
  g.timed = false;
  if (!data_link_finished(g.link)) return RET_OK;  // the previous frame is still going out
  if (compose()) set_enable("button_write", false);
  return RET_OK;
}

ret_t on_send_tick(void*) {
  if (page() == nullptr || !g.timed || g.leaving) {
    g.send_timer = 0;
    return RET_REMOVE;
  }
  if (!data_link_finished(g.link)) return RET_REPEAT;
  if (!g.first_pending) {
    if (g.data_add) data_add_step(g.kept, g.kept_len, g.data_step);
    if (g.id_add) g.kept_id = data_id_next(g.kept_id, g.id_step, g.send.format);
  }
  g.first_pending = false;
  data_link_send_t params = g.send;
  params.id = g.kept_id;
  params.length = g.kept_len;
  std::memcpy(params.data, g.kept, g.kept_len);
  hand_over(params);
  return RET_REPEAT;
}

void set_timed_locked(bool locked) {
  for (const char* name : kTimedLocked) set_enable(name, !locked);
}

void stop_timed() {
  if (g.send_timer == 0) return;
  timer_remove(g.send_timer);
  g.send_timer = 0;
  g.timed = false;
  set_timed_locked(false);
  update_write_button();
}

// The link found its port lost: said above the counters, and nothing more
// can be sent.
void show_port_lost(void* = nullptr) {
  if (page() == nullptr || g.port_lost) return;
  g.port_lost = true;
  stop_timed();
  if (widget_t* timed = child("check_button_send_timer")) widget_set_value_int(timed, 0);
  set_enable("check_button_send_timer", false);
  set_enable("button_write", false);
  if (widget_t* label = child("label_port_lost")) {
    widget_set_text_utf8(label, kPortLostText);
    widget_set_visible(label, true);
  }
}

ret_t on_send_timer(void*, event_t* e) {
  if (e == nullptr || e->target == nullptr) return RET_OK;
  if (widget_get_value_int(e->target) == 0) {
    stop_timed();
    return RET_OK;
  }
  if (g.send_timer != 0 || g.leaving) return RET_OK;
  g.id_step = decimal_of("edit_id_add");
  g.data_step = decimal_of("edit_data_add") % 256;
  set_timed_locked(true);
  const uint32_t period = std::max<uint32_t>(decimal_of("edit_timer"), 1);
  if (!compose()) {
    set_timed_locked(false);
    widget_set_value_int(e->target, 0);
    return RET_OK;
  }
  set_enable("button_write", false);
  g.timed = true;
  g.send_timer = timer_add(on_send_tick, nullptr, period);
  return RET_OK;
}

// ---------------------------------------------------------------- table

// The record shown at a row position (newest first); the caller holds the link's mutex.
const frame_record_t* record_at(int32_t row) {
  const record_list_t* list = data_link_records(g.link);
  const uint32_t count = record_list_count(list);
  if (row < 0) return nullptr;
  if (!g.filters.empty()) {
    // A row of the filtered view names its record's place in the stream;
    // one pushed out of the list since the last refresh is gone.
    if (static_cast<size_t>(row) >= g.shown.size()) return nullptr;
    const uint64_t evicted = record_list_evicted(list);
    const uint64_t seq = g.shown[static_cast<size_t>(row)];
    if (seq < evicted || seq - evicted >= count) return nullptr;
    return static_cast<const frame_record_t*>(record_list_get(list, static_cast<uint32_t>(seq - evicted)));
  }
  if (static_cast<uint32_t>(row) >= count) return nullptr;
  return static_cast<const frame_record_t*>(record_list_get(list, count - 1 - static_cast<uint32_t>(row)));
}

size_t data_count(const frame_record_t& r) {
  return static_cast<size_t>(std::max(0, std::min<int32_t>(r.length, TRANSFER_MAX_DATA)));
}

// The texts of the rows around those asked for, made from one look at the
// list: a repaint takes the link's mutex about once, not once a cell, and a
// row never mixes two records while the workers append. Forgotten at every
// refresh, when the rows move.
constexpr int32_t kCacheRows = 64;

struct rows_cache_t {
  int32_t first = 0;
  int32_t count = 0;
  std::string cells[kCacheRows][kColumnCount];
} g_rows;

void forget_rows() { g_rows.count = 0; }

std::string id_text(uint32_t id) { return tk_format("0x%02x ", id); }

void fill_id_rows(int32_t first) {
  for (int32_t i = 0; i < kCacheRows && static_cast<size_t>(first + i) < g.id_rows.size(); i++) {
    const can_id_row_t& r = g.id_rows[static_cast<size_t>(first + i)];
    std::string* c = g_rows.cells[i];
    c[IDC_INDEX] = tk_format("%u", static_cast<uint32_t>(first + i) + 1);
    c[IDC_CHANNEL] = frame_route_text(r.route);
    c[IDC_ID] = id_text(r.id);
    c[IDC_CAN_TYPE] = tk_format("%s-%s", lang_text(frame_format_text(r.format)), frame_type_text(r.type));
    c[IDC_DIRECTION] = frame_direction_text(r.direction);
    c[IDC_COUNT] = tk_format("%llu", static_cast<unsigned long long>(r.count));
    c[IDC_PERIOD] = r.count > 1 ? tk_format("%.1f", r.period_ms()) : std::string("-");
    c[IDC_DATA] = data_cell_text(r.data, static_cast<size_t>(r.length));
    g_rows.count++;
  }
}

void fill_rows(int32_t first) {
  g_rows.first = first;
  g_rows.count = 0;
  if (g.per_id) {
    fill_id_rows(first);
    return;
  }
  data_link_lock(g.link);
  for (int32_t i = 0; i < kCacheRows; i++) {
    const frame_record_t* r = record_at(first + i);
    if (r == nullptr) break;
    std::string* c = g_rows.cells[i];
    c[COL_INDEX] = tk_format("%u", static_cast<uint32_t>(first + i) + 1);
    char time[FRAME_TIME_SIZE];
    c[COL_TIME] = frame_time_fine(*r, 3, time);
    c[COL_CHANNEL] = frame_route_text(r->route);
    c[COL_ID] = id_text(r->id);
    c[COL_CAN_TYPE] = tk_format("%s-%s", lang_text(frame_format_text(r->format)), frame_type_text(r->type));
    c[COL_DIRECTION] = frame_direction_text(r->direction);
    c[COL_LENGTH] = tk_format("%d", r->length);
    c[COL_DATA] = data_cell_text(r->data, data_count(*r));
    g_rows.count++;
  }
  data_link_unlock(g.link);
}

bool cached(int32_t row) { return row >= g_rows.first && row < g_rows.first + g_rows.count; }

std::string load_cell(void*, int32_t row, int32_t col) {
  if (row < 0 || col < 0 || col >= kColumnCount) return std::string();
  // A little above the row too, for a view scrolled upwards.
  if (!cached(row)) fill_rows(std::max(0, row - kCacheRows / 4));
  return cached(row) ? g_rows.cells[row - g_rows.first][col] : std::string();
}

const char* row_style(void*, int32_t row) { return row % 2 ? "odd" : "even"; }

void forget_stats() {
  g.id_rows.clear();
  g.shown.clear();
}

// What the table shows now: under a filter the rows it passes (one look at
// the list under the link's mutex), in the per-identifier view the link's
// figures. The number of rows.
int32_t take_records() {
  g.shown.clear();
  if (g.per_id) {
    g.id_rows = data_link_id_rows(g.link);
    if (!g.filters.empty())
      g.id_rows.erase(std::remove_if(g.id_rows.begin(), g.id_rows.end(),
                                     [](const can_id_row_t& r) { return !can_filter_match(g.filters, r.id); }),
                      g.id_rows.end());
    return static_cast<int32_t>(g.id_rows.size());
  }
  g.id_rows.clear();
  data_link_lock(g.link);
  const record_list_t* list = data_link_records(g.link);
  const uint32_t count = record_list_count(list);
  const uint64_t evicted = record_list_evicted(list);
  if (!g.filters.empty()) {
    for (uint32_t i = count; i-- > 0;)
      if (can_filter_match(g.filters, static_cast<const frame_record_t*>(record_list_get(list, i))->id))
        g.shown.push_back(evicted + i);
  }
  data_link_unlock(g.link);
  return static_cast<int32_t>(g.filters.empty() ? count : g.shown.size());
}

void set_label(const char* name, uint64_t value);
void drop_hovers();

void refresh_rows(void*) {
  forget_rows();
  const int32_t rows = take_records();
  if (widget_t* table = child("table_client")) table_client_set_rows(table, rows);
  set_label("label_count_shown", static_cast<uint64_t>(rows));
  update_write_button();
}

ret_t on_clear(void*, event_t*) {
  data_link_clear(g.link);
  forget_stats();
  g.rate.clear();
  refresh_rows(nullptr);
  return RET_OK;
}

// The filter applies as it is typed; a text that is no filter keeps the
// last one and says so.
ret_t on_filter(void*, event_t* e) {
  if (e == nullptr || e->target == nullptr) return RET_OK;
  std::vector<can_filter_t> filters;
  std::string error;
  const bool ok = can_filter_parse(widget_get_text_string(e->target), &filters, &error);
  if (widget_t* hint = child("label_filter_hint")) widget_set_visible(hint, !ok);
  if (!ok) return RET_OK;
  g.filters = std::move(filters);
  refresh_rows(nullptr);
  return RET_OK;
}

ret_t on_per_id(void*, event_t* e) {
  if (e == nullptr || e->target == nullptr) return RET_OK;
  g.per_id = widget_get_value_int(e->target) != 0;
  if (widget_t* table = child("table_client")) {
    widget_set_prop_str(table, "headers", g.per_id ? kIdHeaders : kFrameHeaders);
    widget_set_prop_str(table, "column_widths", g.per_id ? kIdWidths : kFrameWidths);
  }
  drop_hovers();
  refresh_rows(nullptr);
  return RET_OK;
}

// The whole record list, oldest first, as a candump log.
ret_t on_export(void*, event_t*) {
  const std::string path = file_dialog_choose(page(), true, kExportTitle, kExportFilter, kExportName);
  if (path.empty()) return RET_OK;
  std::string text;
  data_link_lock(g.link);
  const record_list_t* list = data_link_records(g.link);
  const uint32_t count = record_list_count(list);
  text.reserve(size_t(count) * 48);
  char line[CAN_LOG_LINE_MAX];
  for (uint32_t i = 0; i < count; i++)
    text.append(line, can_log_format(*static_cast<const frame_record_t*>(record_list_get(list, i)), line));
  data_link_unlock(g.link);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f != nullptr && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (f != nullptr) ok = std::fclose(f) == 0 && ok;
  if (!ok) show_error(kExportFailed);
  return RET_OK;
}

// ---------------------------------------------------------------- hover window

void forget_hover(void* item) {
  auto* h = static_cast<hover_t*>(item);
  if (h->timer != 0) timer_remove(h->timer);
  delete h;
}

bool hover_of_serial(const void* item, const void* key) {
  return static_cast<const hover_t*>(item)->serial == *static_cast<const uintptr_t*>(key);
}

ret_t show_data_info(void* ctx) {
  auto* text = static_cast<std::string*>(ctx);
  if (page() != nullptr) navigator_to_with_context("data_info", const_cast<char*>(text->c_str()));
  delete text;
  return RET_REMOVE;
}

// The timer ends with this call: its entry goes without removing it.
ret_t on_hover_timer(void* ctx) {
  const uintptr_t serial = reinterpret_cast<uintptr_t>(ctx);
  int32_t pos = -1;
  auto* h = static_cast<hover_t*>(record_list_find(g.hovers, &serial, &pos));
  if (h == nullptr) return RET_REMOVE;
  const int32_t row = h->row;
  const int32_t col = h->col;
  h->timer = 0;
  record_list_remove(g.hovers, static_cast<uint32_t>(pos));

  std::string* text = nullptr;
  if (g.per_id) {
    if (static_cast<size_t>(row) < g.id_rows.size()) {
      const can_id_row_t& r = g.id_rows[static_cast<size_t>(row)];
      text = new std::string(data_hex_text(r.data, static_cast<size_t>(r.length)));
    }
  } else {
    data_link_lock(g.link);
    if (const frame_record_t* r = record_at(row)) {
      char time[FRAME_TIME_SIZE];
      text = new std::string(col == COL_TIME ? std::string(frame_time_fine(*r, 6, time))
                                                 : data_hex_text(r->data, data_count(*r)));
    }
    data_link_unlock(g.link);
  }
  // The window runs modally: opened after this timer has ended.
  if (text != nullptr) idle_add(show_data_info, text);
  return RET_REMOVE;
}

void drop_hovers() { record_list_clear(g.hovers); }

void on_hover(void*, int32_t row, int32_t col) {
  drop_hovers();  // the pointer left the cell it was over
  // The data, and in the frame view also the time to the microsecond.
  const bool shows = col == COL_DATA || (col == COL_TIME && !g.per_id);
  if (!shows || row < 0 || g.hovers == nullptr) return;
  static uintptr_t serial = 0;
  auto* h = new hover_t{row, col, 0, ++serial};
  h->timer = timer_add(on_hover_timer, reinterpret_cast<void*>(h->serial), kHoverMs);
  record_list_append(g.hovers, h);
}

// ---------------------------------------------------------------- counters

void set_label(const char* name, uint64_t value) {
  if (widget_t* w = child(name)) widget_set_text_utf8(w, std::to_string(value).c_str());
}

ret_t on_counters_tick(void*) {
  if (page() == nullptr) {
    g.counters_timer = 0;
    return RET_REMOVE;
  }
  const data_link_counters_t now = data_link_counters(g.link);
  const uint64_t received = now.received - g.base.received;
  set_label("label_count_rx", received);
  set_label("label_count_tx", now.sent - g.base.sent);
  set_label("label_count_dropped", now.dropped - g.base.dropped);
  set_label("label_count_failed_check", now.failed_check - g.base.failed_check);
  if (widget_t* hint = child("label_check_hint")) {
    const bool show = now.recent_frames >= kCheckHintMinFrames && now.recent_failed * 2 > now.recent_frames;
    if (show) widget_set_text_utf8(hint, kCheckHintText);
    widget_set_visible(hint, show);
  }

  if (g.sample_count == kRateWindow) {
    std::memmove(g.samples, g.samples + 1, sizeof(sample_t) * (kRateWindow - 1));
    g.sample_count--;
  }
  g.samples[g.sample_count++] = {time_now_ms(), received};
  const sample_t& first = g.samples[0];
  const sample_t& last = g.samples[g.sample_count - 1];
  const uint64_t span = last.ms - first.ms;
  set_label("label_rate_rx", span > 0 ? (last.received - first.received) * 1000 / span : 0);
  g.rate.sample(time_now_ms(), now.received, now.sent);
  if (widget_t* chart = child("view_rate_chart")) rate_chart_set(chart, g.rate.rx(), g.rate.tx());
  update_write_button();
  return RET_REPEAT;
}

// ---------------------------------------------------------------- leaving

// Timers and hooks go with the page; its widgets only while it still exists.
void leave_page(bool window_alive) {
  widget_t* win = g.win;
  g.win = nullptr;
  if (g.send_timer != 0) timer_remove(g.send_timer);
  g.send_timer = 0;
  g.timed = false;
  drop_hovers();
  if (g.counters_timer != 0) timer_remove(g.counters_timer);
  g.counters_timer = 0;
  if (g.back_timer != 0 && !window_alive) timer_remove(g.back_timer);
  data_link_set_refresh_hook(g.link, nullptr, nullptr);
  data_link_set_lost_hook(g.link, nullptr, nullptr);
  if (widget_t* table = window_alive && win ? widget_lookup(win, "table_client", true) : nullptr) {
    table_client_set_on_hover(table, nullptr, nullptr);
    table_client_set_loader(table, nullptr, nullptr);
  }
}

// A lost port is closed for good (the link lets go of it) and the home page
// offers a new connect, with a scan now so the module plugged back is listed.
void home_not_connected() {
  family_port_close(g.family);
  widget_t* home = widget_child(window_manager(), "home_page");
  if (home == nullptr) return;
  for (const auto& c : kHomeNotConnected)
    if (widget_t* w = widget_lookup(home, c.name, true)) widget_set_enable(w, c.enabled);
  com_periodic_start(home);
}

ret_t go_back(void*) {
  g.back_timer = 0;
  if (page() == nullptr) return RET_REMOVE;
  const bool lost = g.port_lost;
  leave_page(true);
  navigator_back();
  if (lost) home_not_connected();
  return RET_REMOVE;
}

// "config" once the frame in flight (if any) is out: the module would take
// a frame after it for a configuration request. Then the module's moment to
// switch before the home page is back.
ret_t send_config(void*) {
  if (page() == nullptr) {
    g.back_timer = 0;
    return RET_REMOVE;
  }
  if (!data_link_finished(g.link) && time_now_ms() - g.back_pressed_ms < kBackFlushMs) return RET_REPEAT;
  data_link_send_mode(g.link, COM_MODE_CONFIG);
  g.back_timer = timer_add(go_back, nullptr, kBackDelayMs);
  return RET_REMOVE;
}

// From the press on nothing more is sent: the timed run stops at once and
// the form takes no input; the window stays responsive meanwhile.
ret_t on_back(void*, event_t*) {
  if (g.leaving) return RET_OK;
  g.leaving = true;
  g.back_pressed_ms = time_now_ms();
  data_link_set_state(g.link, DATA_LINK_PAUSED);
  stop_timed();
  if (widget_t* timed = child("check_button_send_timer")) widget_set_value_int(timed, 0);
  for (const choice_t& c : kChoices) set_enable(c.name, false);
  for (const char* name : {"check_button_send_timer", "button_write", "button_back"}) set_enable(name, false);
  // A lost port has no module to tell: back at once.
  if (g.port_lost)
    g.back_timer = timer_add(go_back, nullptr, 0);
  else if (send_config(nullptr) == RET_REPEAT)
    g.back_timer = timer_add(send_config, nullptr, kBackPollMs);
  return RET_OK;
}

}  // namespace

ret_t data_page_init(widget_t* win, void* ctx) {
  return_value_if_fail(win != NULL, RET_BAD_PARAMS);
  if (g.win != nullptr) leave_page(page() != nullptr);  // a page opened over one never left
  if (g.hovers == nullptr) g.hovers = record_list_create(kHoverListSize, forget_hover, hover_of_serial);
  g.link = data_link();
  g.win = win;
  g.family = family_of_context(ctx);
  g.send = data_link_send_t{};
  g.timed = false;
  g.send_timer = 0;
  g.first_pending = false;
  g.back_timer = 0;
  g.leaving = false;
  g.port_lost = false;
  if (widget_t* label = child("label_port_lost")) widget_set_visible(label, false);
  // A new page shows every frame again, per frame; the figures count from
  // the records the list holds.
  g.filters.clear();
  g.per_id = false;
  forget_stats();
  g.rate.clear();

  // The choices (the CRC mode above all) reach the link before "transfer"
  // goes out: a module may send from that moment on, and its first frames
  // are decoded, recorded and counted as the page shows them.
  bind_choices();
  g.base = data_link_counters(g.link);
  if (data_link_start(g.link, g.family) != 0) log_printf("data_page: the data link did not start\n");
  // The start set the link receiving: a kept pause holds again.
  if (widget_t* pause = child("check_button_read_puase")) apply_pause(std::string(), widget_get_value_int(pause));
  static const da_binding_t bindings[] = {
      {"check_button_send_timer", EVT_VALUE_CHANGED, on_send_timer},
      {"button_write", EVT_CLICK, on_write},
      {"button_clear", EVT_CLICK, on_clear},
      {"button_back", EVT_CLICK, on_back},
      {"button_export", EVT_CLICK, on_export},
      {"edit_filter", EVT_VALUE_CHANGING, on_filter},
      {"edit_filter", EVT_VALUE_CHANGED, on_filter},
      {"check_button_per_id", EVT_VALUE_CHANGED, on_per_id},
  };
  da_bind(win, bindings, nullptr);

  if (widget_t* table = child("table_client")) {
    table_client_set_columns(table, kColumnCount);
    table_client_set_loader(table, load_cell, nullptr);
    table_client_set_row_style(table, row_style, nullptr);
    table_client_set_on_hover(table, on_hover, nullptr);
  }
  refresh_rows(nullptr);
  data_link_set_refresh_hook(g.link, refresh_rows, nullptr);
  data_link_set_lost_hook(g.link, show_port_lost, nullptr);
  if (data_link_port_lost(g.link)) show_port_lost();

  g.sample_count = 0;
  on_counters_tick(nullptr);
  g.counters_timer = timer_add(on_counters_tick, nullptr, kCountersMs);
  return RET_OK;
}
