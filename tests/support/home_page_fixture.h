// The real home page from res/, opened once per test program by the
// program's own start-up, and lookups on it by widget name.
#pragma once

#include <gtest/gtest.h>

#include <QScrollArea>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/application_gui.h"
#include "app/home_page_gui.h"
#include "app/progress_gui.h"
#include "app/unwritten_gui.h"
#include "device/code_view.h"
#include "device/dev_info.h"
#include "device/family.h"
#include "device/launch.h"
#include "device/launcher_gui.h"
#include "device/mutex_hold.h"
#include "device/page_framework.h"
#include "device/report.h"
#include "family_qrn120e/qrn120e_regs.h"
#include "family_qrn120e/qrn120e_workers.h"
#include "family_qrn151e/qrn151e_workers.h"
#include "family_qrn260f/qrn260f_workers.h"
#include "hex_bytes.h"
#include "scaled_timing.h"
#include "scan_mark.h"
#include "serial/com_channel.h"
#include "serial/com_discovery.h"
#include "toolkit/tk_gui.h"
#include "tw_gui_test.h"
#include "tw_test.h"

namespace home_fixture {

// What the program logged while it started (later tests may clear the log).
inline std::string& start_log() {
  static std::string text;
  return text;
}

// The time-outs the shared window is started with: its reads at a quarter of
// the real ones and its pauses after "config" at a twentieth, so a silent
// module or a QRN260F connect costs a test little; writes keep their real
// bound, so a window that waited for one (the mode switch's) would show it.
inline com_timing_t window_timing() {
  com_timing_t t = com_timing_base();
  const com_timing_t quarter = tw_test::timing_scaled(0.25);
  t.read_interval_ms = quarter.read_interval_ms;
  t.read_per_byte_ms = quarter.read_per_byte_ms;
  t.read_constant_ms = quarter.read_constant_ms;
  t.read_wait_ms = quarter.read_wait_ms;
  t.mode_pause_ms = tw_test::timing_scaled(0.05).mode_pause_ms;
  return t;
}

inline widget_t* home() {
  static widget_t* h = [] {
    // A private folder for simulator links: a simulator someone runs on this
    // machine must not show up in the port list.
    const std::string sim_dir = tw_test::tree_root() + "/sim";
    std::filesystem::create_directories(sim_dir);
    setenv("TARNWICK_SIM_DIR", sim_dir.c_str(), 1);
    start_params_t params;
    params.console = true;
    app_options_t options;
    options.timing = window_timing();
    EXPECT_EQ(application_start(params, options, nullptr, nullptr), RET_OK);
    widget_t* w = nullptr;
    tw_test::wait_gui([&] { return (w = widget_child(window_manager(), "home_page")) != nullptr; }, 3000);
    tw_test::pump(50);
    start_log() = tw_test::log_text();
    return w;
  }();
  return h;
}

inline widget_t* find(const char* name) { return widget_lookup(home(), name, true); }

// Every window but the home page (progress, messages, the data page, the
// serial assistant...), closed.
inline void close_other_windows() {
  for (int round = 0; round < 5; round++) {
    std::vector<widget_t*> open;
    widget_foreach(
        window_manager(),
        [](void* ctx, const void* data) -> ret_t {
          auto* w = static_cast<widget_t*>(const_cast<void*>(data));
          if (w == window_manager()) return RET_OK;
          const std::string type = widget_get_type(w);
          if ((type == "window" || type == "dialog") && std::string(widget_get_name(w)) != "home_page")
            static_cast<std::vector<widget_t*>*>(ctx)->push_back(w);
          return RET_SKIP;
        },
        &open);
    if (open.empty()) return;
    for (widget_t* w : open) window_close(w);
    tw_test::pump(2);
  }
}

// The program as its start left it, for the one home page every test of a
// program shares: no operation running or worker left, no port open, the
// start model chosen with the code view's first form shown, the start
// buttons, the program's own hooks and workers, the port scanner running
// and no port chosen yet, no other window. What a test changed in the
// families' properties stays (as a user's edits would).
inline void reset_home() {
  widget_t* h = home();
  if (h == nullptr) return;
  close_other_windows();
  // Workers a test started end here; what they queued runs, then goes.
  for (int i = 0; i < family_count(); i++) family_threads_join(family_at(i));
  tw_test::pump(5);
  // An operation a test left before its end (a stand-in worker that reports
  // nothing) still counts as running for the progress window: its end.
  if (progress_operation_running()) {
    progress_report(100, "", PROGRESS_CONNECT);
    tw_test::pump(5);
  }
  close_other_windows();
  launcher_operation_end();

  // A test may have replaced any of these.
  report_gui_install();
  report_set_operation_end(launcher_operation_end);
  code_view_gui_install();
  home_port_list_install();
  qrn260f_workers_register();
  qrn120e_workers_register();
  qrn151e_workers_register();
  tk_set_ui_root(nullptr);

  for (int i = 0; i < family_count(); i++) {
    const family_state_t st = family_state(family_at(i));
    if (st.port != nullptr && *st.port != nullptr) {
      serial_port_t* port = *st.port;
      *st.port = nullptr;
      com_close(port);
    }
    if (st.port_open != nullptr) *st.port_open = 0;
  }

  // The lock button (the data page family's view) back to unlocked.
  if (widget_t* lock = widget_lookup(h, "button_data_lock", true);
      lock != nullptr && widget_get_text_string(lock) == HOME_UNLOCK_TEXT) {
    for (int i = 0; i < family_count(); i++)
      if (family_desc(family_at(i))->data_page) home_on_lock_toggle(family_context(family_at(i)), nullptr);
  }

  for (const char* name : {"code_mode", "code_mode_qrn260f", "code_mode_qrn120e"})
    if (widget_t* w = widget_lookup(h, name, true)) widget_set_value_int(w, 0);
  // Every family view on its change tab.
  for (int i = 0; i < family_count(); i++)
    if (widget_t* tab = widget_lookup(h, family_desc(family_at(i))->page_names.tab_buttons[PAGE_TAB_CHANGE], true))
      widget_set_value_int(tab, 1);
  widget_t* models = widget_lookup(h, "combo_box_ex_dev", true);
  widget_set_enable(models, true);
  for (int32_t i = 0; i < combo_box_count_options(models); i++)
    if (std::string(combo_box_get_option_text(models, i)) == MODEL_AT_START)
      widget_set_value_int(models, combo_box_get_option_value(models, i));
  tw_test::pump(5);
  current_model_set(MODEL_AT_START);
  // Rendered with the switches at their first form (a family keeps the form
  // it rendered last); the start model's text is the one left on show.
  const family_t start = model_family(MODEL_AT_START);
  for (int i = 0; i < family_count(); i++) {
    const family_t f = family_at(i);
    const family_desc_t* d = family_desc(f);
    if (f != start && d->render != nullptr && family_state(f).exists()) d->render();
  }
  if (const family_desc_t* d = family_desc(start); d->render != nullptr) d->render();

  for (const char* name : {"button", "button_default", "combo_box_ex_dev", "combo_box_ex_serial", "button_data"})
    widget_set_enable(widget_lookup(h, name, true), true);
  for (const char* name : {"button2", "button_read", "button_write"})
    widget_set_enable(widget_lookup(h, name, true), false);

  if (!com_periodic_running()) com_periodic_start(h);
  tw_test::pump(2);
  // What the pages show now counts as what the module holds.
  unwritten_reset();
  unwritten_update(h);
}

// Tests on the shared home page: each starts from, and leaves, the state above.
class HomeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(home(), nullptr);
    reset_home();
  }
  void TearDown() override { reset_home(); }
};

// A record's renders counted while a test runs (one record at a time):
// count_renders in SetUp, stop_counting_renders in TearDown.
inline int g_renders = 0;
inline dev_op_t g_counted_render = nullptr;
inline ret_t counting_render(dev_info_t* dev) {
  g_renders++;
  return g_counted_render(dev);
}
inline void count_renders(dev_info_t* dev) {
  g_counted_render = dev->render;
  dev->render = counting_render;
  g_renders = 0;
}
inline void stop_counting_renders(dev_info_t* dev) {
  if (dev != nullptr && dev->render == counting_render) dev->render = g_counted_render;
}

inline widget_t* must(const char* name) {
  widget_t* w = find(name);
  EXPECT_NE(w, nullptr) << "no widget " << name;
  return w;
}

inline std::string text(const char* name) { return widget_get_text_string(must(name)); }

// Chooses a model as a user does: the option with that text.
inline void choose_model(const char* model) {
  widget_t* combo = must("combo_box_ex_dev");
  for (int32_t i = 0; i < combo_box_count_options(combo); i++) {
    if (std::string(combo_box_get_option_text(combo, i)) == model) {
      widget_set_value_int(combo, combo_box_get_option_value(combo, i));
      tw_test::pump(5);
      return;
    }
  }
  ADD_FAILURE() << "no model option " << model;
}

// A record's property under its lock (absent: 0xDEAD), and a u8 or u32 store.
inline uint32_t record_prop(dev_info_t* dev, const char* key) {
  record_hold hold(dev);
  return tk_object_get_prop_uint32(dev->props, key, 0xDEAD);
}

inline void record_set(dev_info_t* dev, const char* key, uint32_t v, bool u32 = false) {
  record_hold hold(dev);
  if (u32)
    tk_object_set_prop_uint32(dev->props, key, v);
  else
    tk_object_set_prop_uint8(dev->props, key, static_cast<uint8_t>(v));
}

// A QRN151E holder property under its lock (absent: 0xEE), and a u8 store.
inline uint32_t qrn151e_prop(const char* key) {
  mutex_hold hold(family_holders(FAMILY_QRN151E).lock);
  return tk_object_get_prop_uint8(family_holders(FAMILY_QRN151E).props, key, 0xEE);
}

inline void qrn151e_set(const char* key, uint8_t v) {
  mutex_hold hold(family_holders(FAMILY_QRN151E).lock);
  tk_object_set_prop_uint8(family_holders(FAMILY_QRN151E).props, key, v);
}

inline int32_t value(const char* name) { return widget_get_value_int(must(name)); }

// Chooses the option with this text, as a user does.
inline void choose(const char* combo_name, const std::string& option) {
  widget_t* combo = must(combo_name);
  for (int32_t i = 0; i < combo_box_count_options(combo); i++) {
    if (combo_box_get_option_text(combo, i) == option) {
      combo_box_set_selected_index(combo, i);
      tw_test::pump(2);
      return;
    }
  }
  ADD_FAILURE() << combo_name << ": no option " << option;
}

// Replaces a spin box's or an edit's text by typing, key by key.
inline void type_into(const char* name, const std::string& typed) {
  widget_t* w = must(name);
  tw_test::focus(w);
  tw_test::select_all(w);
  tw_test::erase_selection(w);
  tw_test::type_text(w, typed);
  tw_test::pump(2);
}

// Shows a home tab on freshly built widgets (the `other` tab first if this
// one is selected already) and waits until the page's `ready` widget is bound.
inline void show_tab(const char* tab, const char* other, const char* ready, uint32_t event = EVT_VALUE_CHANGED) {
  if (value(tab) != 0) {
    widget_set_value_int(must(other), 1);
    tw_test::pump(5);
  }
  widget_set_value_int(must(tab), 1);
  ASSERT_TRUE(tw_test::wait_gui([&] { return widget_count_handlers(find(ready), event) > 0; }, 2000))
      << tab << " did not bind " << ready;
}

// A family's pages on the home page, from its created values: the model
// chosen, the creation defaults back under the record's lock, the change
// page shown on fresh widgets (`change_ready` is what it binds) and the
// renders counted from then on.
class PagesTest : public ::testing::Test {
 protected:
  PagesTest(const char* model, const char* change_ready) : model_(model), change_ready_(change_ready) {}
  void SetUp() override {
    ASSERT_NE(home(), nullptr);
    choose_model(model_);
    const family_desc_t* desc = family_desc(model_family(model_));
    ASSERT_NE(desc, nullptr);
    dev_ = family_record(desc->family);
    ASSERT_NE(dev_, nullptr);
    {
      record_hold hold(dev_);
      desc->write_defaults(dev_->props);
    }
    count_renders(dev_);
    const page_family_names_t& names = desc->page_names;
    show_tab(names.tab_buttons[PAGE_TAB_CHANGE], names.tab_buttons[PAGE_TAB_SPI], change_ready_);
    g_renders = 0;
    tw_test::log_clear();
  }
  void TearDown() override { stop_counting_renders(dev_); }
  dev_info_t* dev_ = nullptr;

 private:
  const char* model_;
  const char* change_ready_;
};

inline widget_t* progress_window() { return widget_child(window_manager(), "progress"); }

inline std::string progress_text(const char* name) {
  widget_t* p = progress_window();
  widget_t* w = p ? widget_lookup(p, name, true) : nullptr;
  return w ? widget_get_text_string(w) : std::string("<no progress ") + name + ">";
}

inline int32_t progress_value() {
  widget_t* p = progress_window();
  widget_t* bar = p ? widget_lookup(p, "progress_bar", true) : nullptr;
  return bar ? widget_get_value_int(bar) : -1;
}

inline bool has_option(widget_t* combo, const std::string& text) {
  for (int32_t i = 0; i < combo_box_count_options(combo); i++)
    if (text == combo_box_get_option_text(combo, i)) return true;
  return false;
}

// Whether the port list holds just the ports of the saved list file.
inline bool list_shows_saved_ports() {
  std::vector<std::string> saved;
  std::istringstream lines(tw_test::read_file(COM_LIST_FILE));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) saved.push_back(com_list_line_name(line));
  widget_t* combo = must("combo_box_ex_serial");
  if (combo_box_count_options(combo) != int32_t(saved.size())) return false;
  for (int32_t i = 0; i < combo_box_count_options(combo); i++)
    if (saved[size_t(i)] != combo_box_get_option_text(combo, i)) return false;
  return true;
}

// A scan of the periodic scanner that began after this call, and the
// refresh it queued. The first scan to end may be one already under way
// (one a mode switch asked for, say) that looked before the caller plugged
// a port in; the scan asked for after it ended began after the call.
inline bool rescan() {
  for (int round = 0; round < 2; round++) {
    const tw_test::scan_mark_t before = tw_test::scan_mark();
    com_periodic_start(home());
    if (!tw_test::wait_gui([&] { return tw_test::scanned_since(before); }, 5000)) return false;
  }
  // The scan reads the list back and queues its refresh right after it saved it.
  tw_test::wait_gui([] { return list_shows_saved_ports(); }, 1000);
  tw_test::wait_gui([] { return tk_idle_stats().pending == 0; }, 1000);
  tw_test::pump(20);
  return true;
}

inline bool enabled(const char* name) { return widget_get_enable(must(name)); }

// Byte n of the write frame that "mledit" shows in its hexadecimal form.
inline std::string frame_byte(size_t n) { return text("mledit").substr(n * 3, 2); }

// Types into an edit and leaves it.
inline void enter(const char* edit, const std::string& typed) {
  type_into(edit, typed);
  tw_test::unfocus(must(edit));
}

// A filter word typed into its edit and left: the record property it
// stores and the edit's resting text.
struct filter_word_t {
  const char* edit;
  const char* typed;
  const char* key;
  uint32_t stored;
  const char* resting;
};
inline void expect_entered(dev_info_t* dev, const filter_word_t& w) {
  enter(w.edit, w.typed);
  EXPECT_EQ(record_prop(dev, w.key), w.stored) << w.edit << " typed " << w.typed;
  EXPECT_EQ(text(w.edit), w.resting) << w.edit << " typed " << w.typed;
}

// Each initialiser, given no container, names itself in the condition message.
inline void expect_missing_container_reported(const std::vector<std::pair<const char*, page_initialiser_t>>& inits) {
  for (const auto& [name, init] : inits) {
    tw_test::log_clear();
    EXPECT_EQ(init(nullptr, nullptr), RET_BAD_PARAMS) << name;
    EXPECT_TRUE(tw_test::log_contains(std::string(name) + ":")) << tw_test::log_text();
    EXPECT_TRUE(tw_test::log_contains("condition(win != NULL) failed!\n")) << tw_test::log_text();
  }
}

// Shows each tab <tab_prefix><tab> and saves the home page as <file_prefix><tab>.
inline void save_tab_screenshots(const std::string& tab_prefix, const std::vector<const char*>& tabs,
                                 const std::string& file_prefix) {
  for (const char* tab : tabs) {
    widget_set_value_int(must((tab_prefix + tab).c_str()), 1);
    tw_test::pump(40);
    EXPECT_FALSE(tw_test::save_screenshot(home(), file_prefix + tab).empty()) << tab;
  }
}

// The progress window at 100 with `text`, and the launcher's thread joined
// (nullptr holder) where the operation queues its clean-up.
inline bool finished(const char* text, tk_thread_t* const* holder = nullptr) {
  return tw_test::wait_gui(
      [&] { return progress_value() == 100 && progress_text("label3") == text && (!holder || !*holder); }, 15000);
}

// The 60 block bytes of the write frame the code view shows (QRN120E and
// QRN151E families); empty when it shows no such frame.
inline std::vector<uint8_t> code_view_block() {
  std::vector<uint8_t> frame = hex_bytes(text("mledit").c_str());
  if (frame.size() != QRN120E_WRITE_FRAME_SIZE) return {};
  return std::vector<uint8_t>(frame.begin() + 4, frame.begin() + 64);
}

// The connect buttons back, as the mode switch gives them; the ports scanned again.
inline void disconnect() {
  const tw_test::scan_mark_t scans = tw_test::scan_mark();
  ASSERT_TRUE(tw_test::click(home(), "button2"));
  ASSERT_TRUE(tw_test::wait_gui([&] { return tw_test::scanned_since(scans); }, 5000));
  tw_test::pump(20);
  ASSERT_TRUE(widget_get_enable(must("button")));
}

inline void connect_on(const char* model, const char* port, tk_thread_t* const* holder) {
  choose_model(model);
  choose("combo_box_ex_serial", port);
  ASSERT_EQ(text("combo_box_ex_serial"), port);
  ASSERT_TRUE(tw_test::click(home(), "button"));
  ASSERT_TRUE(finished("连接成功", holder)) << model << ": " << progress_text("label3");
}

// The page's wheel reaches at most y 183 (500 x 0.366), so on the window's
// default size every named widget must lie inside the scroll view's
// viewport once the wheel has gone all the way down.
inline void expect_reachable_by_wheel(const char* view_name, const std::vector<std::string>& names) {
  widget_t* view = must(view_name);
  auto* area = qobject_cast<QScrollArea*>(reinterpret_cast<QWidget*>(view));
  ASSERT_NE(area, nullptr) << view_name;
  for (int i = 0; i < 6; i++) tw_test::wheel(view, -120);
  ASSERT_EQ(scroll_view_get_yoffset(view), 183);
  const int shown = area->viewport()->height();
  ASSERT_GT(shown, 100);
  for (const std::string& name : names) {
    auto* w = reinterpret_cast<QWidget*>(must(name.c_str()));
    const int top = w->mapTo(area->viewport(), QPoint(0, 0)).y();
    EXPECT_GE(top, 0) << name;
    EXPECT_LE(top + w->height(), shown) << name << " ends below the view";
  }
  for (int i = 0; i < 6; i++) tw_test::wheel(view, 120);
}

}  // namespace home_fixture
