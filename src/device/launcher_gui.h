// The four operation buttons of the home page: connect, read and write start
// the current family's worker on its own thread and return at once; the mode
// switch sends "transfer" to a connected QRN260F-family module and closes the
// ports of every family. Click handlers, GUI thread, ctx = the home page.
#pragma once

#include "app/tk_gui.h"
#include "device/dev_info.h"
#include "device/family.h"

ret_t launcher_connect(void* ctx, event_t* e);
ret_t launcher_write(void* ctx, event_t* e);
ret_t launcher_read(void* ctx, event_t* e);
ret_t launcher_mode_switch(void* ctx, event_t* e);

// Starts the family's worker for `op` on its named thread (priority 4, the
// home page as argument) under the family's lock and stores it in the
// family's holder. Nothing starts, and the holder stays as it was, when the
// family has no worker for it (or no record yet). RET_OK when a thread started.
ret_t launcher_start(family_t family, family_op_t op, widget_t* home);

// Releases a thread without waiting for it and empties its holder.
void launcher_release(tk_thread_t** holder);

// Texts.
#define LAUNCH_TEXT_CONNECT "开始连接....."
#define LAUNCH_TEXT_FETCH "获取配置....."
#define LAUNCH_TEXT_READ "读配置....."
#define LAUNCH_TEXT_MODE "模式转换中....."
#define LAUNCH_TEXT_TRANSFER_MODE "现在设备为传输模式"
