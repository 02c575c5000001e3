#include "device/launcher_gui.h"

#include "device/home_page_gui.h"

#include "app/navigator.h"
#include "app/report.h"
#include "device/exchange_workers.h"
#include "device/family.h"
#include "device/mutex_hold.h"
#include "serial/com_channel.h"
#include "serial/com_discovery.h"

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

const char* transfer_fail_text(com_fail_t fail) {
  switch (fail) {
    case COM_FAIL_EVENT: return "创建写事件失败";
    case COM_FAIL_START: return "写操作失败";
    case COM_FAIL_WAIT: return "等待写操作完成失败";
    default: return "获取写操作结果失败";
  }
}

bool g_operation_running = false;  // GUI thread only

}  // namespace

ret_t launcher_operation_start(family_t family, family_op_t op, widget_t* home) {
  // Insensitive before the worker exists: an edit that has the focus
  // commits now, while the lock is still free.
  g_operation_running = true;
  home_work_area_update(home);
  // The port is what the list shows now: Qt selects a filled list's first
  // option without telling any handler.
  widget_t* serial = home != nullptr ? widget_lookup(home, "combo_box_ex_serial", true) : nullptr;
  const worker_args_t args{home, current_model_get(), serial != nullptr ? widget_get_text_string(serial) : ""};
  const ret_t ret = launcher_start(family, op, args);
  if (ret != RET_OK) launcher_operation_end();
  return ret;
}

void launcher_operation_end() {
  if (!g_operation_running) return;
  g_operation_running = false;
  home_work_area_update(nullptr);
}

bool launcher_operation_running() { return g_operation_running; }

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

ret_t launcher_mode_switch(void* ctx, event_t* /*e*/) {
  auto* home = static_cast<widget_t*>(ctx);
  const family_state_t f151 = family_state(FAMILY_QRN151E);
  const family_state_t f260 = family_state(FAMILY_QRN260F);
  const family_state_t f120 = family_state(FAMILY_QRN120E);
  close_port(f151.port);

  // Only the QRN260F family is told "transfer"; the others are only closed.
  if (f260.port != nullptr && *f260.port != nullptr) {
    serial_port_t* port = *f260.port;
    open_progress(false);
    progress_report(10, LAUNCH_TEXT_MODE, PROGRESS_MODE);
    uint32_t in_queued = 0, out_queued = 0;
    com_clear_errors(port, &in_queued, &out_queued);
    progress_report(40, LAUNCH_TEXT_MODE, PROGRESS_MODE);
    com_io_t io = com_write(port, COM_CMD_TRANSFER, sizeof(COM_CMD_TRANSFER));
    if (!io.ok()) {
      // The module did not get the command (it was unplugged, most often).
      // The connect controls come back below, so no port may stay behind:
      // the next connect would open another over it.
      progress_report(100, transfer_fail_text(io.fail), PROGRESS_MODE);
      close_port(f260.port);
      close_port(f120.port);
    } else {
      progress_report(80, LAUNCH_TEXT_MODE, PROGRESS_MODE);
      close_port(f260.port);
      progress_report(100, LAUNCH_TEXT_TRANSFER_MODE, PROGRESS_MODE);
      close_port(f120.port);
    }
  } else {
    close_port(f120.port);
  }

  set_enable(home, "button", true);
  for (const char* name : {"button2", "button_read", "button_write"}) set_enable(home, name, false);
  set_enable(home, "combo_box_ex_dev", true);
  set_enable(home, "combo_box_ex_serial", true);

  for (int i = 0; i < family_count(); i++)
    if (uint8_t* open = family_state(family_at(i)).port_open) *open = 0;

  // One periodic scanner for the whole run: a restart asks it for a scan now.
  com_periodic_start(home);
  return RET_OK;
}
