// The four operation buttons of the home page: connect, read and write start
// the current family's worker on its own thread and return at once; the mode
// switch sends "transfer" to a connected QRN260F-family module and closes the
// ports of every family. Click handlers, GUI thread, ctx = the home page.
#pragma once

#include "app/tk_gui.h"
#include "device/dev_info.h"

ret_t launcher_connect(void* ctx, event_t* e);
ret_t launcher_write(void* ctx, event_t* e);
ret_t launcher_read(void* ctx, event_t* e);
ret_t launcher_mode_switch(void* ctx, event_t* e);

// Starts `entry` on a named thread (priority 4, the home page as argument)
// under the family's lock and stores it in *holder. Nothing starts, and
// *holder stays empty, when the family has no worker for it. RET_OK when a
// thread started.
ret_t launcher_start_worker(family_t family, worker_entry_t entry, const char* thread_name,
                            widget_t* home, tk_thread_t** holder);

// Releases a thread without waiting for it and empties its holder.
void launcher_release(tk_thread_t** holder);

// The QRN151E family keeps its worker entries outside any record; its
// workers register them here (nullptr until they do).
void launcher_set_qrn151e_workers(worker_entry_t connect, worker_entry_t write, worker_entry_t read);

// Texts.
#define LAUNCH_TEXT_CONNECT "开始连接....."
#define LAUNCH_TEXT_FETCH "获取配置....."
#define LAUNCH_TEXT_READ "读配置....."
#define LAUNCH_TEXT_MODE "模式转换中....."
#define LAUNCH_TEXT_TRANSFER_MODE "现在设备为传输模式"
