#include "device/launcher_gui.h"

#include "app/navigator.h"
#include "app/report.h"
#include "device/mutex_hold.h"
#include "serial/com_channel.h"
#include "serial/com_discovery.h"

namespace {

worker_entry_t g_151e_connect = nullptr;
worker_entry_t g_151e_write = nullptr;
worker_entry_t g_151e_read = nullptr;

constexpr uint32_t kWorkerPriority = 4;
constexpr uint32_t kWorkerStack = 4096;  // the thread layer raises it to its minimum

void set_enable(widget_t* home, const char* name, bool on) {
  if (widget_t* w = home != nullptr ? widget_lookup(home, name, true) : nullptr) widget_set_enable(w, on);
}

void open_progress(bool hide_ok) {
  navigator_to("progress");
  if (!hide_ok) return;
  widget_t* progress = widget_child(window_manager(), "progress");
  if (widget_t* ok = progress != nullptr ? widget_lookup(progress, "ok", true) : nullptr) widget_set_visible(ok, false);
}

// The family's thread holder and worker entry for one operation.
struct slot_t {
  tk_thread_t** holder = nullptr;
  worker_entry_t entry = nullptr;
  const char* thread_name = nullptr;
};

enum op_t { OP_CONNECT_SLOT, OP_WRITE_SLOT, OP_READ_SLOT };

slot_t family_slot(family_t family, op_t op) {
  static const char* const k151e[] = {"connect_entry", "write_entry", "read_entry"};
  static const char* const k260f[] = {"thread_qrn260f_connect", "thread_qrn260f_write", "thread_qrn260f_read"};
  static const char* const k120e[] = {"thread_qrn120e_connect", "thread_qrn120e_write", "thread_qrn120e_read"};
  slot_t s;
  switch (family) {
    case FAMILY_QRN151E: {
      tk_thread_t** holders[] = {&g_qrn151e.connect_thread, &g_qrn151e.write_thread, &g_qrn151e.read_thread};
      worker_entry_t entries[] = {g_151e_connect, g_151e_write, g_151e_read};
      s = {holders[op], entries[op], k151e[op]};
      break;
    }
    case FAMILY_QRN260F:
    case FAMILY_QRN120E: {
      dev_info_t* dev = family == FAMILY_QRN260F ? g_dev_qrn260f : g_dev_qrn120e;
      if (dev == nullptr) break;
      tk_thread_t** holders[] = {&dev->connect_thread, &dev->write_thread, &dev->read_thread};
      worker_entry_t entries[] = {dev->connect_worker, dev->write_worker, dev->read_worker};
      s = {holders[op], entries[op], (family == FAMILY_QRN260F ? k260f : k120e)[op]};
      break;
    }
    default:
      break;
  }
  return s;
}

// Drops every family's previous thread of this kind without waiting.
void release_previous(op_t op) {
  for (family_t f : {FAMILY_QRN151E, FAMILY_QRN260F, FAMILY_QRN120E}) {
    slot_t s = family_slot(f, op);
    if (s.holder != nullptr) launcher_release(s.holder);
  }
}

void start(family_t family, op_t op, widget_t* home) {
  slot_t s = family_slot(family, op);
  if (s.holder == nullptr) return;
  launcher_start_worker(family, s.entry, s.thread_name, home, s.holder);
}

void close_port(serial_port_t** handle) {
  if (*handle == nullptr) return;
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

}  // namespace

void launcher_set_qrn151e_workers(worker_entry_t connect, worker_entry_t write, worker_entry_t read) {
  g_151e_connect = connect;
  g_151e_write = write;
  g_151e_read = read;
}

void launcher_release(tk_thread_t** holder) {
  if (holder == nullptr || *holder == nullptr) return;
  tk_thread_destroy(*holder);
  *holder = nullptr;
}

ret_t launcher_start_worker(family_t family, worker_entry_t entry, const char* thread_name, widget_t* home,
                            tk_thread_t** holder) {
  if (entry == nullptr || holder == nullptr) return RET_NOT_FOUND;
  // The worker takes the same lock first, so it begins only once its
  // holder is stored.
  mutex_hold hold(family_lock(family));
  tk_thread_t* t = tk_thread_create(entry, home);
  if (t == nullptr) return RET_OOM;
  tk_thread_set_name(t, thread_name);
  tk_thread_set_priority(t, kWorkerPriority);
  tk_thread_set_stack_size(t, kWorkerStack);
  if (tk_thread_start(t) != RET_OK) {
    tk_thread_destroy(t);
    return RET_FAIL;
  }
  *holder = t;
  return RET_OK;
}

ret_t launcher_connect(void* ctx, event_t* /*e*/) {
  auto* home = static_cast<widget_t*>(ctx);
  release_previous(OP_CONNECT_SLOT);
  for (const char* name : {"button_default", "combo_box_ex_dev", "combo_box_ex_serial"}) set_enable(home, name, false);
  open_progress(true);
  progress_report(10, LAUNCH_TEXT_CONNECT, PROGRESS_CONNECT);

  if (widget_t* serial = widget_lookup(home, "combo_box_ex_serial", true))
    com_selected_port_set(widget_get_text_string(serial).c_str());
  char model[CURRENT_MODEL_SIZE] = {0};
  if (widget_t* dev = widget_lookup(home, "combo_box_ex_dev", true)) widget_get_text_utf8(dev, model, sizeof(model));
  start(model_family(model), OP_CONNECT_SLOT, home);

  set_enable(home, "button", false);
  return RET_OK;
}

ret_t launcher_write(void* ctx, event_t* /*e*/) {
  auto* home = static_cast<widget_t*>(ctx);
  release_previous(OP_WRITE_SLOT);
  for (const char* name : {"button2", "button_read", "button_write", "button_default"}) set_enable(home, name, false);
  open_progress(false);
  progress_report(10, LAUNCH_TEXT_FETCH, PROGRESS_WRITE);
  start(model_family(g_current_model), OP_WRITE_SLOT, home);
  return RET_OK;
}

ret_t launcher_read(void* ctx, event_t* /*e*/) {
  auto* home = static_cast<widget_t*>(ctx);
  release_previous(OP_READ_SLOT);
  progress_report(10, LAUNCH_TEXT_READ, PROGRESS_READ);
  for (const char* name : {"button2", "button_read", "button_write", "button_default"}) set_enable(home, name, false);
  open_progress(false);
  progress_report(10, LAUNCH_TEXT_FETCH, PROGRESS_READ);
  start(model_family(g_current_model), OP_READ_SLOT, home);
  return RET_OK;
}

ret_t launcher_mode_switch(void* ctx, event_t* /*e*/) {
  auto* home = static_cast<widget_t*>(ctx);
  close_port(&g_qrn151e.com_handle);

  dev_info_t* f260 = g_dev_qrn260f;
  dev_info_t* f120 = g_dev_qrn120e;
  if (f260 != nullptr && f260->com_handle != nullptr) {
    serial_port_t* port = f260->com_handle;
    open_progress(false);
    progress_report(10, LAUNCH_TEXT_MODE, PROGRESS_MODE);
    uint32_t in_queued = 0, out_queued = 0;
    port->clear_errors(&in_queued, &out_queued);
    progress_report(40, LAUNCH_TEXT_MODE, PROGRESS_MODE);
    com_io_t io = com_write(port, COM_CMD_TRANSFER, sizeof(COM_CMD_TRANSFER));
    if (!io.ok()) {
      // The module did not get the command: its port stays open.
      progress_report(100, transfer_fail_text(io.fail), PROGRESS_MODE);
    } else {
      progress_report(80, LAUNCH_TEXT_MODE, PROGRESS_MODE);
      close_port(&f260->com_handle);
      progress_report(100, LAUNCH_TEXT_TRANSFER_MODE, PROGRESS_MODE);
      if (f120 != nullptr) close_port(&f120->com_handle);
    }
  } else if (f120 != nullptr) {
    close_port(&f120->com_handle);
  }

  set_enable(home, "button", true);
  for (const char* name : {"button2", "button_read", "button_write"}) set_enable(home, name, false);
  set_enable(home, "combo_box_ex_dev", true);
  set_enable(home, "combo_box_ex_serial", true);

  g_qrn151e.port_open = 0;
  if (f260 != nullptr) f260->port_open = 0;
  if (f120 != nullptr) f120->port_open = 0;

  // One periodic scanner for the whole run: a restart asks it for a scan now.
  com_periodic_start(home);
  return RET_OK;
}
