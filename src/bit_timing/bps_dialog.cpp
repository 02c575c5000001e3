#include "bit_timing/bps_dialog.h"

#include <QCoreApplication>

#include <cstdlib>
#include <string>
#include <unordered_map>

#include "bit_timing/bit_timing.h"
#include "bit_timing/bps_list.h"
#include "device/dev_info.h"
#include "device/mutex_hold.h"

namespace {

// Widget names of one phase; %d is the channel.
struct phase_names_t {
  const char* div;
  const char* rate;
  const char* brp;
  const char* tseg1;
  const char* tseg2;
  const char* smp;
  const char* readout;  // bit rate, error, sample point, quanta
  const char* diagram;
  const char* note;     // why a list is empty
  const char* list;     // the list view built at run time
  int32_t list_y;
};

const phase_names_t kPhases[2] = {
    {"canfd%d_div_z", "combo_box_ex_bps_z_qrn260f_canfd%d", "canfd%d_brp_z", "canfd%d_tseg1_z", "canfd%d_tseg2_z",
     "canfd%d_edit_smp_z_qrn260f", "canfd%d_readout_z", "canfd%d_diagram_z", "canfd%d_note_z", "canfd%d_list_z", 84},
    {"canfd%d_div_c", "combo_box_ex_bps_c_qrn260f_canfd%d", "canfd%d_brp_c", "canfd%d_tseg1_c", "canfd%d_tseg2_c",
     "canfd%d_edit_smp_c_qrn260f", "canfd%d_readout_c", "canfd%d_diagram_c", "canfd%d_note_c", "canfd%d_list_c", 301},
};

constexpr int32_t kListX = 257, kListW = 727, kListH = 120, kBarW = 10, kItemH = 30, kItemFont = 20;
// BRP, TSEG1 and TSEG2 as a channel half holds them; none may be 0.
constexpr uint32_t kFieldMin = 1, kFieldMax = 65535;
// Beside a list that shows the whole file because the values the calculator
// opened with match none of its lines (the factory timing is no candidate).
constexpr const char* kWholeListNote = QT_TRANSLATE_NOOP("tarnwick", "当前的值不在候选中，已列出全部候选");
constexpr const char* kItemFontSizes[] = {"normal:font_size", "pressed:font_size", "over:font_size",
                                          "focused:font_size", "disabled:font_size"};

struct calc_t;
struct phase_ctx_t {
  calc_t* calc;
  bt_phase_t phase;
};

struct calc_t {
  explicit calc_t(int ch) : channel(ch) {}
  int channel;
  widget_t* win = nullptr;  // while the dialog is open
  bool seeding = false;     // binding pushes values: no lists yet
  phase_ctx_t phases[2];
  // The user chose the phase's rate since the opening: only then does
  // confirming set its rate preset.
  bool rate_chosen[2] = {false, false};
  // The phase's edits still hold what the opening put there.
  bool seeded_filter[2] = {true, true};
  // The dialog's widgets by name pattern, looked up once per opening: a
  // lookup walks the whole dialog, a thousand list entries included.
  std::unordered_map<const char*, widget_t*> widgets;
  widget_t* lists[2] = {nullptr, nullptr};  // the phases' list views
  widget_t* views[2] = {nullptr, nullptr};  // their scroll views, which hold the entries
};

calc_t g_calc[BT_CHANNELS] = {calc_t(1), calc_t(2)};

calc_t* calc_of(int channel) {
  calc_t* c = &g_calc[channel - 1];
  c->phases[0] = {c, BT_NOMINAL};
  c->phases[1] = {c, BT_DATA};
  return c;
}

std::string name_of(const calc_t* c, const char* pattern) { return tk_format(pattern, c->channel); }

widget_t* find(calc_t* c, const char* pattern) {
  if (c->win == nullptr) return nullptr;
  auto it = c->widgets.find(pattern);
  if (it != c->widgets.end()) return it->second;
  widget_t* w = widget_lookup(c->win, name_of(c, pattern).c_str(), true);
  c->widgets.emplace(pattern, w);
  return w;
}

std::string text_of(calc_t* c, const char* pattern) { return widget_get_text_string(find(c, pattern)); }

uint32_t uint_of(calc_t* c, const char* pattern) {
  return static_cast<uint32_t>(tk_atoi(text_of(c, pattern).c_str()));
}

tk_object_t* props() { return family_record(FAMILY_QRN260F) != nullptr ? family_record(FAMILY_QRN260F)->props : nullptr; }

bt_timing_t typed_timing(calc_t* c, bt_phase_t phase) {
  const phase_names_t& n = kPhases[phase];
  return {uint_of(c, n.brp), uint_of(c, n.tseg1), uint_of(c, n.tseg2)};
}

uint32_t divider_code(calc_t* c, bt_phase_t phase) {
  return static_cast<uint32_t>(widget_get_value_int(find(c, kPhases[phase].div)));
}

uint32_t chosen_rate(calc_t* c, bt_phase_t phase) {
  return static_cast<uint32_t>(widget_get_value_int(find(c, kPhases[phase].rate)));
}

// ---------------------------------------------------------------- read-outs and lists

void show_readout(calc_t* c, bt_phase_t phase) {
  const phase_names_t& n = kPhases[phase];
  const bt_timing_t t = typed_timing(c, phase);
  const bt_readout_t r = bt_readout(bt_divider_of(divider_code(c, phase)), t, chosen_rate(c, phase));
  widget_set_text_utf8(find(c, n.readout), bt_readout_text(t, r).c_str());
  if (widget_t* d = find(c, n.diagram)) bit_timing_view_set(d, r.valid ? t.tseg1 : 0, r.valid ? t.tseg2 : 0);
}

ret_t on_take_entry(void* ctx, event_t* e);

// Builds the phase's list again from its file and the filter.
void refresh_list(calc_t* c, bt_phase_t phase) {
  const phase_names_t& n = kPhases[phase];
  const uint32_t divider = bt_divider_of(divider_code(c, phase));
  const uint32_t rate = chosen_rate(c, phase);
  const bt_filter_t filter = bt_filter_make(text_of(c, n.brp).c_str(), text_of(c, n.tseg1).c_str(),
                                            text_of(c, n.tseg2).c_str(), text_of(c, n.smp).c_str());
  // One list view per phase for the whole opening, emptied and filled again:
  // its entry widgets are reused rather than made and freed per keystroke.
  if (c->lists[phase] == nullptr) {
    widget_t* list = list_view_create(c->win, kListX, n.list_y, kListW, kListH);
    c->lists[phase] = list;
    widget_set_name(list, name_of(c, n.list).c_str());
    c->views[phase] = scroll_view_create(list, 0, 0, kListW - kBarW, kListH);
    scroll_bar_create(list, kListW - kBarW, 0, kBarW, kListH);
  } else {
    list_view_reset(c->lists[phase]);
  }
  widget_t* view = c->views[phase];

  const std::string path = bt_list_path(c->channel, phase, divider, rate);
  std::vector<bt_candidate_t> candidates = bt_candidates_read(path, filter);
  // Values the user did not type hide no candidate: the whole list, said so.
  bool whole = false;
  if (candidates.empty() && c->seeded_filter[phase]) {
    candidates = bt_candidates_read(path, {});
    whole = !candidates.empty();
  }

  int32_t y = 0;
  for (const bt_candidate_t& cand : candidates) {
    widget_t* item = list_item_create(view, 0, y, kListW - kBarW, kItemH);
    y += kItemH;
    widget_set_text_utf8(item, bt_entry_text(cand).c_str());
    for (const char* style : kItemFontSizes) widget_set_style_int(item, style, kItemFont);
    widget_set_prop_str(item, "tips", cand.line.c_str());
    widget_on(item, EVT_CLICK, on_take_entry, &c->phases[phase]);
  }
  const std::string note = whole               ? std::string(kWholeListNote)
                           : candidates.empty() ? bt_empty_list_note(c->channel, phase, divider, rate)
                                                : std::string();
  widget_set_text_utf8(find(c, n.note), note.c_str());
  show_readout(c, phase);
}

// ---------------------------------------------------------------- handlers

// Nothing here stores: the calculator keeps what the user does until the
// confirm, so that "返回" leaves the configuration as it was.
ret_t on_phase_changed(void* ctx, event_t*) {
  auto* p = static_cast<phase_ctx_t*>(ctx);
  if (!p->calc->seeding && p->calc->win != nullptr) refresh_list(p->calc, p->phase);
  return RET_OK;
}

ret_t on_rate_chosen(void* ctx, event_t*) {
  auto* p = static_cast<phase_ctx_t*>(ctx);
  if (p->calc->seeding || p->calc->win == nullptr) return RET_OK;
  p->calc->rate_chosen[p->phase] = true;
  refresh_list(p->calc, p->phase);
  return RET_OK;
}

// A value a half cannot hold, or 0, is replaced as it is typed by the
// nearest one it can, so what is shown is what would be stored. Empty, or
// a leading blank, means no filter and stays.
void limit_typed(widget_t* edit) {
  const std::string typed = widget_get_text_string(edit);
  if (typed.empty() || typed[0] == ' ') return;
  const long long v = std::strtoll(typed.c_str(), nullptr, 10);
  const uint32_t limited = v < static_cast<long long>(kFieldMin)   ? kFieldMin
                           : v > static_cast<long long>(kFieldMax) ? kFieldMax
                                                                   : static_cast<uint32_t>(v);
  if (static_cast<long long>(limited) != v) widget_set_text_utf8(edit, std::to_string(limited).c_str());
}

// Typing in an edit of the phase: its filter is the user's from now on.
ret_t on_phase_typed(void* ctx, event_t* e) {
  auto* p = static_cast<phase_ctx_t*>(ctx);
  calc_t* c = p->calc;
  if (c->seeding || c->win == nullptr) return RET_OK;
  if (e != nullptr && e->target != nullptr && e->target != find(c, kPhases[p->phase].smp)) limit_typed(e->target);
  c->seeded_filter[p->phase] = false;
  refresh_list(c, p->phase);
  return RET_OK;
}

// Both phases use one divider: the hidden data divider follows.
ret_t on_divider(void* ctx, event_t* e) {
  auto* c = static_cast<calc_t*>(ctx);
  if (c->win == nullptr) return RET_OK;
  widget_set_value_int(find(c, kPhases[BT_DATA].div), widget_get_value_int(e->target));
  if (c->seeding) return RET_OK;
  refresh_list(c, BT_NOMINAL);
  refresh_list(c, BT_DATA);
  return RET_OK;
}

ret_t on_take_entry(void* ctx, event_t* e) {
  auto* p = static_cast<phase_ctx_t*>(ctx);
  calc_t* c = p->calc;
  if (c->win == nullptr || e == nullptr || e->target == nullptr) return RET_OK;
  std::string f[5];
  if (!bt_line_split(widget_get_prop_string(e->target, "tips").c_str(), f)) return RET_OK;
  const phase_names_t& n = kPhases[p->phase];
  widget_set_text_utf8(find(c, n.smp), f[4].c_str());
  widget_set_text_utf8(find(c, n.brp), f[0].c_str());
  widget_set_text_utf8(find(c, n.tseg1), f[1].c_str());
  widget_set_text_utf8(find(c, n.tseg2), f[2].c_str());
  c->seeded_filter[p->phase] = false;
  show_readout(c, p->phase);
  return RET_OK;
}

bt_channel_timing_t typed_channel(calc_t* c) {
  return {divider_code(c, BT_NOMINAL), typed_timing(c, BT_NOMINAL), typed_timing(c, BT_DATA)};
}

// The timing, and the rate presets the user chose.
bool store(calc_t* c, bool with_data) {
  record_hold hold(family_record(FAMILY_QRN260F));
  for (bt_phase_t phase : {BT_NOMINAL, BT_DATA})
    if (c->rate_chosen[phase]) bt_rate_index_store(props(), c->channel, phase, chosen_rate(c, phase));
  return bt_channel_store(props(), c->channel, typed_channel(c), with_data);
}

ret_t on_ok(void* ctx, event_t*) {
  auto* c = static_cast<calc_t*>(ctx);
  if (c->win == nullptr) return RET_OK;
  bt_check_input_t in;
  {
    record_hold hold(family_record(FAMILY_QRN260F));
    in.mode = tk_object_get_prop_uint8(props(), bt_mode_key(c->channel).c_str(), 1);
  }
  const bt_channel_timing_t t = typed_channel(c);
  in.code = t.code;
  in.z = t.z, in.c = t.c;
  in.rate_z = chosen_rate(c, BT_NOMINAL), in.rate_c = chosen_rate(c, BT_DATA);
  in.smp_z = std::strtof(text_of(c, kPhases[BT_NOMINAL].smp).c_str(), nullptr);
  in.smp_c = std::strtof(text_of(c, kPhases[BT_DATA].smp).c_str(), nullptr);
  const bt_verdict_t verdict = bt_check(in);
  if (verdict == BT_CONSISTENT) {
    if (!store(c, in.mode != 0)) log_printf("set canfd%d bit timing failed!\n", c->channel);
    dialog_quit(c->win, 0);
    return RET_OK;
  }
  log_info("canfd%d bit timing: %s\n", c->channel, bt_verdict_text(verdict));
  // The lock is not held across the warning's own loop.
  widget_t* warn = window_open("bps_do_error");
  if (warn == nullptr) return RET_OK;
  bps_do_error_init(warn, c);
  if (dialog_modal(warn) == 1 && c->win != nullptr) dialog_quit(c->win, 0);
  return RET_OK;
}

ret_t on_back(void* ctx, event_t*) {
  auto* c = static_cast<calc_t*>(ctx);
  if (c->win != nullptr) dialog_quit(c->win, 0);
  return RET_OK;
}

// Stores all six values, the data phase too, whatever the mode.
ret_t on_warn_ok(void* ctx, event_t* e) {
  auto* c = static_cast<calc_t*>(ctx);
  if (c->win != nullptr && !store(c, true)) log_printf("set canfd%d bit timing failed!\n", c->channel);
  dialog_quit(widget_get_window(e->target), 1);
  return RET_OK;
}

ret_t on_warn_no(void*, event_t* e) {
  dialog_quit(widget_get_window(e->target), 2);
  return RET_OK;
}

// ---------------------------------------------------------------- binding

void bind_divider(calc_t* c, const char* pattern, uint32_t code, event_func_t handler, void* ctx) {
  widget_t* w = find(c, pattern);
  if (w == nullptr) return;
  for (const bt_divider_t& d : BT_DIVIDERS) combo_box_append_option(w, static_cast<int32_t>(d.code), d.text);
  widget_set_value_int(w, static_cast<int32_t>(code));
  widget_on(w, EVT_VALUE_CHANGED, handler, ctx);
}

// One phase's rate choice, edits and sample point from its stored halves.
void bind_phase(calc_t* c, bt_phase_t phase, uint32_t divider, const bt_timing_t& t, bool enabled) {
  const phase_names_t& n = kPhases[phase];
  phase_ctx_t* ctx = &c->phases[phase];
  if (widget_t* rate = find(c, n.rate)) {
    const bt_rates_t rates = bt_offered_rates(phase);
    for (uint32_t i = 0; i < rates.count; i++)
      combo_box_append_option(rate, static_cast<int32_t>(rates.rates[i].kbps), rates.rates[i].text);
    if (t.brp != 0 && t.quanta() != 0) widget_set_value_int(rate, static_cast<int32_t>(bt_rate_kbps(divider, t)));
    widget_set_enable(rate, enabled);
    widget_on(rate, EVT_VALUE_CHANGED, on_rate_chosen, ctx);
  }
  const struct {
    const char* pattern;
    uint32_t value;
  } edits[] = {{n.brp, t.brp}, {n.tseg1, t.tseg1}, {n.tseg2, t.tseg2}};
  for (const auto& e : edits) {
    widget_t* w = find(c, e.pattern);
    if (w == nullptr) continue;
    edit_set_int_limit(w, static_cast<int32_t>(kFieldMin), static_cast<int32_t>(kFieldMax), 1);
    widget_set_text_utf8(w, std::to_string(e.value).c_str());
    widget_set_enable(w, enabled);
    widget_on(w, EVT_VALUE_CHANGING, on_phase_typed, ctx);
  }
  if (widget_t* smp = find(c, n.smp)) {
    if (t.quanta() != 0) widget_set_text_utf8(smp, bt_sample_text(t.tseg1, t.tseg2).c_str());
    widget_set_enable(smp, enabled);
    widget_on(smp, EVT_VALUE_CHANGING, on_phase_typed, ctx);
  }
}

// A recognised phase shows its divider, values, rate and sample point.
void seed_recognised(calc_t* c, bt_phase_t phase, uint32_t code, const bt_timing_t& t, uint32_t rate, float smp) {
  const phase_names_t& n = kPhases[phase];
  widget_set_value_int(find(c, kPhases[BT_NOMINAL].div), static_cast<int32_t>(code));
  widget_set_text_utf8(find(c, n.brp), std::to_string(t.brp).c_str());
  widget_set_text_utf8(find(c, n.tseg1), std::to_string(t.tseg1).c_str());
  widget_set_text_utf8(find(c, n.tseg2), std::to_string(t.tseg2).c_str());
  widget_set_value_int(find(c, n.rate), static_cast<int32_t>(rate));
  widget_set_text_utf8(find(c, n.smp), tk_format("%4.2f", smp).c_str());
}

ret_t calc_init(int channel, widget_t* win, const char* fn, int line) {
  if (win == nullptr) {
    log_warn("%s:%d condition(win != NULL) failed!\n", fn, line);
    return RET_BAD_PARAMS;
  }
  calc_t* c = calc_of(channel);
  c->win = win;
  c->widgets.clear();
  c->lists[0] = c->lists[1] = nullptr;
  c->views[0] = c->views[1] = nullptr;
  c->rate_chosen[0] = c->rate_chosen[1] = false;
  c->seeded_filter[0] = c->seeded_filter[1] = true;
  bt_channel_timing_t stored;
  uint32_t code = 3, mode = 1;
  {
    record_hold hold(family_record(FAMILY_QRN260F));
    tk_object_t* p = props();
    stored = bt_channel_read(p, channel);
    if (tk_object_has_prop(p, BT_PACKED_KEYS[BT_PACKED_DIV])) code = stored.code;
    mode = tk_object_get_prop_uint8(p, bt_mode_key(channel).c_str(), 1);
  }
  const uint32_t divider = bt_divider_of(code);
  c->seeding = true;
  bind_divider(c, kPhases[BT_NOMINAL].div, code, on_divider, c);
  bind_divider(c, kPhases[BT_DATA].div, code, on_phase_changed, &c->phases[BT_DATA]);
  bind_phase(c, BT_NOMINAL, divider, stored.z, true);
  bind_phase(c, BT_DATA, divider, stored.c, mode != 0);
  widget_on(find(c, "canfd%d_ok"), EVT_CLICK, on_ok, c);
  widget_on(find(c, "canfd%d_back"), EVT_CLICK, on_back, c);

  const bt_recognised_t r = bt_recognise(stored);
  if (r.z) seed_recognised(c, BT_NOMINAL, stored.code, stored.z, r.rate_z, r.smp_z);
  if (r.c) seed_recognised(c, BT_DATA, stored.code, stored.c, r.rate_c, r.smp_c);
  c->seeding = false;
  refresh_list(c, BT_NOMINAL);
  refresh_list(c, BT_DATA);
  return RET_OK;
}

}  // namespace

ret_t page_qrn260f_bps_canfd1_init(widget_t* win, void*) { return calc_init(1, win, __FUNCTION__, __LINE__); }
ret_t page_qrn260f_bps_canfd2_init(widget_t* win, void*) { return calc_init(2, win, __FUNCTION__, __LINE__); }

ret_t bps_do_error_init(widget_t* win, void* ctx) {
  if (win == nullptr) {
    log_warn("%s:%d condition(win != NULL) failed!\n", __FUNCTION__, __LINE__);
    return RET_BAD_PARAMS;
  }
  widget_on(widget_lookup(win, "canfd1_ok", true), EVT_CLICK, on_warn_ok, ctx);
  widget_on(widget_lookup(win, "canfd1_no", true), EVT_CLICK, on_warn_no, ctx);
  return RET_OK;
}

int32_t bps_calculator_run(int channel) {
  if (channel < 1 || channel > BT_CHANNELS) return -1;
  const std::string name = tk_format("page_qrn260f_bps_canfd%d", channel);
  widget_t* win = window_open(name.c_str());
  if (win == nullptr) return -1;
  channel == 1 ? page_qrn260f_bps_canfd1_init(win, nullptr) : page_qrn260f_bps_canfd2_init(win, nullptr);
  const int32_t result = dialog_modal(win);
  calc_t* c = calc_of(channel);
  c->win = nullptr;
  c->widgets.clear();
  c->lists[0] = c->lists[1] = nullptr;
  c->views[0] = c->views[1] = nullptr;
  return result;
}
