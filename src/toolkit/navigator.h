// Opening windows by name: load the description, run the window's own
// initialiser with the opener's context, and run dialogs modally unless they
// say otherwise ("to_modal", default true). GUI thread only.
#pragma once

#include "toolkit/lang.h"
#include "toolkit/tk_gui.h"

typedef ret_t (*window_init_t)(widget_t* win, void* ctx);

ret_t navigator_to(const char* name);
ret_t navigator_to_with_context(const char* name, void* ctx);
ret_t navigator_window_open_and_close(const char* name, widget_t* to_close, void* ctx);
ret_t navigator_switch_to(const char* name, bool close_current);
ret_t navigator_back();

// Window initialisers by exact window name; a name without one opens as is.
// "data_info" and "err_display" are built in; the other windows' owners
// register theirs at start-up (before the first window opens).
// Registering a name again replaces its initialiser.
ret_t navigator_register_init(const char* name, window_init_t init);
window_init_t navigator_find_init(const char* name);

// Gives every widget named "ok" under win a click handler.
ret_t navigator_bind_ok(widget_t* win, event_func_t handler, void* ctx);

// Built-in initialisers.
ret_t data_info_init(widget_t* win, void* ctx);    // ctx: text for "edit_data"
ret_t err_display_init(widget_t* win, void* ctx);  // ctx: text for "err_str"

// Texts shown through "err_display".
#define ERR_TEXT_NO_PERMISSION TR_NOOP("无权限，请使用管理员权限运行程序")
#define ERR_TEXT_CONNECT_FIRST TR_NOOP("请先连接设备")
#define ERR_TEXT_EVAL_BOARD_BPS TR_NOOP("评估板不支持300、1.5M、3M、3.5M、6M波特率收发数据，请更换波特率后重试")
