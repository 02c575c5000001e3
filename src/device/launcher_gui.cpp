#include "device/launcher_gui.h"

#include "device/exchange_workers.h"
#include "device/family.h"
#include "device/mutex_hold.h"
#include "device/report.h"
#include "serial/com_channel.h"
#include "serial/com_discovery.h"
#include "toolkit/navigator.h"

namespace {

void set_enable(widget_t* home, const char* name, bool on) {
  if (widget_t* w = home != nullptr ? widget_lookup(home, name, true) : nullptr) widget_set_enable(w, on);
}

void open_progress(bool hide_ok) {
  navigator_to("progress");
  if (!hide_ok) return;
  widget_t* progress = widget_child(window_manager(), "progress");
  if (widget_t* ok = progress != nullptr ? widget_lookup(progress, "ok", true) : nullptr) widget_set_visible(ok, false);
}

// Drops every family's previous thread of this kind without waiting.
void release_previous(family_op_t op) {
  for (int i = 0; i < family_count(); i++) launcher_release(family_state(family_at(i)).threads[op]);
}

void close_port(serial_port_t** handle) {
  if (handle == nullptr || *handle == nullptr) return;
  serial_port_t* port = *handle;
  *handle = nullptr;
  com_close(port);
}

bool g_operation_running = false;  // GUI thread only
launcher_span_changed_t g_span_changed = nullptr;
com_timing_t g_timing;  // GUI thread only

void span_changed(widget_t* home) {
  if (g_span_changed != nullptr) g_span_changed(home);
}

// Only the read the data button starts goes on to the data page; it marks
// itself after its start.
void data_page_requests_clear() {
  for (int i = 0; i < family_count(); i++)
    if (dev_info_t* dev = family_state(family_at(i)).dev) dev->data_page_request = 0;
}

}  // namespace

ret_t launcher_operation_start(family_t family, family_op_t op, widget_t* home) {
  // Insensitive before the worker exists: an edit that has the focus
  // commits now, while the lock is still free.
  data_page_requests_clear();
  g_operation_running = true;
  span_changed(home);
  // The port is what the list shows now: Qt selects a filled list's first
  // option without telling any handler.
  widget_t* serial = home != nullptr ? widget_lookup(home, "combo_box_ex_serial", true) : nullptr;
  const worker_args_t args{home, current_model_get(), serial != nullptr ? widget_get_text_string(serial) : "",
                           g_timing};
  const ret_t ret = launcher_start(family, op, args);
  if (ret != RET_OK) launcher_operation_end();
  return ret;
}

void launcher_operation_end() {
  if (!g_operation_running) return;
  g_operation_running = false;
  span_changed(nullptr);
}

bool launcher_operation_running() { return g_operation_running; }

void launcher_span_install(launcher_span_changed_t changed) { g_span_changed = changed; }

void launcher_timing_install(const com_timing_t& timing) { g_timing = timing; }

ret_t launcher_connect(void* ctx, event_t* /*e*/) {
  auto* home = static_cast<widget_t*>(ctx);
  release_previous(FAMILY_OP_CONNECT);
  for (const char* name : {"button_default", "combo_box_ex_dev", "combo_box_ex_serial"}) set_enable(home, name, false);
  open_progress(true);
  progress_report(10, LAUNCH_TEXT_CONNECT, PROGRESS_CONNECT);

  char model[CURRENT_MODEL_SIZE] = {0};
  if (widget_t* dev = widget_lookup(home, "combo_box_ex_dev", true)) widget_get_text_utf8(dev, model, sizeof(model));
  launcher_operation_start(model_family(model), FAMILY_OP_CONNECT, home);

  set_enable(home, "button", false);
  return RET_OK;
}

ret_t launcher_write(void* ctx, event_t* /*e*/) {
  auto* home = static_cast<widget_t*>(ctx);
  release_previous(FAMILY_OP_WRITE);
  for (const char* name : {"button2", "button_read", "button_write", "button_default"}) set_enable(home, name, false);
  open_progress(false);
  progress_report(10, LAUNCH_TEXT_FETCH, PROGRESS_WRITE);
  launcher_operation_start(model_family(current_model_get().c_str()), FAMILY_OP_WRITE, home);
  return RET_OK;
}

ret_t launcher_read(void* ctx, event_t* /*e*/) {
  auto* home = static_cast<widget_t*>(ctx);
  release_previous(FAMILY_OP_READ);
  progress_report(10, LAUNCH_TEXT_READ, PROGRESS_READ);
  for (const char* name : {"button2", "button_read", "button_write", "button_default"}) set_enable(home, name, false);
  open_progress(false);
  progress_report(10, LAUNCH_TEXT_FETCH, PROGRESS_READ);
  launcher_operation_start(model_family(current_model_get().c_str()), FAMILY_OP_READ, home);
  return RET_OK;
}

namespace {

// The end of a mode switch, on the GUI thread: the connect controls back and
// a port scan now.
ret_t mode_switch_done(void* ctx) {
  auto* home = static_cast<widget_t*>(ctx);
  set_enable(home, "button", true);
  for (const char* name : {"button2", "button_read", "button_write"}) set_enable(home, name, false);
  set_enable(home, "combo_box_ex_dev", true);
  set_enable(home, "combo_box_ex_serial", true);

  for (int i = 0; i < family_count(); i++)
    if (uint8_t* open = family_state(family_at(i)).port_open) *open = 0;

  launcher_operation_end();
  // One periodic scanner for the whole run: a restart asks it for a scan now.
  com_periodic_start(home);
  return RET_OK;
}

}  // namespace

ret_t launcher_mode_switch(void* ctx, event_t* /*e*/) {
  auto* home = static_cast<widget_t*>(ctx);
  data_page_requests_clear();
  const family_t told = mode_switch_family();
  if (told == FAMILY_NONE) {
    // These families are told nothing at the switch: their port is closed,
    // and the user hears so as for any family.
    family_t closed = FAMILY_NONE;
    for (int i = 0; i < family_count(); i++)
      if (serial_port_t** port = family_state(family_at(i)).port; port != nullptr && *port != nullptr)
        closed = family_at(i);
    family_ports_close_all();
    if (closed != FAMILY_NONE) {
      open_progress(false);
      progress_report(closed, OP_MODE, 100, LAUNCH_TEXT_DISCONNECTED, PROGRESS_MODE);
    }
    return mode_switch_done(home);
  }
  // The command is written off this thread: the window stays responsive for
  // the write's whole bound, and its work area insensitive meanwhile.
  for (int i = 0; i < family_count(); i++)
    if (family_at(i) != told) close_port(family_state(family_at(i)).port);
  open_progress(false);
  progress_report(told, OP_MODE, 10, LAUNCH_TEXT_MODE, PROGRESS_MODE);
  set_enable(home, "button2", false);
  g_operation_running = true;
  span_changed(home);
  if (mode_switch_start(told, mode_switch_done, home) != RET_OK) {
    family_ports_close_all();
    return mode_switch_done(home);
  }
  return RET_OK;
}
