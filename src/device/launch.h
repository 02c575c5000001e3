// Starting a family's operation worker and the end-of-operation work that
// needs no widgets: shared by the window's launchers and steps and by the
// command-line tool, so both drive the same workers the same way.
#pragma once

#include "device/dev_info.h"
#include "device/exchange_workers.h"
#include "device/family.h"
#include "toolkit/lang.h"
#include "toolkit/tk_core.h"

// Starts the family's worker for `op` on its named thread (priority 4) with
// the operation's arguments (the home page in the window, the model, the
// port text), under the family's lock
// and stores it in the family's holder. Nothing starts, and the holder stays
// as it was, when the family has no worker for it (or no record yet), or
// when a worker still holds the lock (RET_BUSY: never waited for).
// RET_OK when a thread started.
ret_t launcher_start(family_t family, family_op_t op, const worker_args_t& args);

// Releases a thread without waiting for it and empties its holder.
void launcher_release(tk_thread_t** holder);

// The failure step of a connect: closes the family's port and clears the
// handle (QRN151E only while its port is marked open); port_open stays.
void family_port_close_failed_connect(family_t family);
// Closes the family's port, if one is stored, and clears the handle and
// port_open (the command-line tool at the end of a command).
void family_port_close(family_t family);

// The clean-up step's joins: the family's connect, read and write threads,
// each taken out of its holder under the lock and waited for outside it.
void family_threads_join(family_t family);

// The mode switch: the family of the first stored port whose family is
// told "transfer" (FAMILY_NONE when there is none, and the switch only
// closes the ports).
family_t mode_switch_family();
// The mode switch's exchange, on its own thread like every exchange: under
// the family's lock, the line's errors cleared, progress 40, "transfer"
// written (bounded by the write bound), progress 80 or the failure text at
// 100, every family's port closed, `done(ctx)` queued to the GUI thread,
// then progress 100 "现在设备为传输模式" after a sent command. The
// thread of the previous switch is released. RET_OK when it started.
ret_t mode_switch_start(family_t family, idle_func_t done, void* ctx);
// Closes every family's stored port (without their locks).
void family_ports_close_all();

// Texts of the launchers' first progress steps.
#define LAUNCH_TEXT_CONNECT TR_NOOP("开始连接.....")
#define LAUNCH_TEXT_FETCH TR_NOOP("获取配置.....")
#define LAUNCH_TEXT_READ TR_NOOP("读配置.....")
#define LAUNCH_TEXT_MODE TR_NOOP("模式转换中.....")
#define LAUNCH_TEXT_TRANSFER_MODE TR_NOOP("现在设备为传输模式")
