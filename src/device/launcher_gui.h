// The four operation buttons of the home page: connect, read and write start
// the current family's worker on its own thread and return at once; the mode
// switch closes the ports of every family, after sending "transfer" on its
// own thread to a connected module of a family that is told it (the table's
// transfer_command). Click handlers, GUI thread, ctx = the home page.
#pragma once

#include <QtGlobal>
#include "device/dev_info.h"
#include "device/family.h"
#include "device/launch.h"
#include "toolkit/tk_gui.h"

ret_t launcher_connect(void* ctx, event_t* e);
ret_t launcher_write(void* ctx, event_t* e);
ret_t launcher_read(void* ctx, event_t* e);
ret_t launcher_mode_switch(void* ctx, event_t* e);

// An operation's span, from its launch to the end of its clean-up (or its
// progress at 100, whichever comes first). Meanwhile the home page's work
// area (the family's pages, the model and port lists, restore-defaults, the
// code view) is insensitive: none of its handlers can wait on the worker.
// Starts the family's worker (launcher_start); the span ends at once when
// nothing started.
ret_t launcher_operation_start(family_t family, family_op_t op, widget_t* home);
// The time-outs every operation started here is given (worker_args_t):
// the window's start-up installs those it was given; the real ones until then.
void launcher_timing_install(const com_timing_t& timing);
// Installed as the reports' end of an operation (report_set_operation_end).
void launcher_operation_end();
bool launcher_operation_running();
// Told when a span starts (with its home page) and ends (nullptr: the open
// home page), so the page can make its work area follow; the home page
// installs its own when it binds. The launchers know no page.
typedef void (*launcher_span_changed_t)(widget_t* home);
void launcher_span_install(launcher_span_changed_t changed);


// The mode switch's end for the families that are sent no command (QRN120E,
// QRN151E): their port closed, the module left to itself.
#define LAUNCH_TEXT_DISCONNECTED QT_TRANSLATE_NOOP("tarnwick", "已断开连接，串口已关闭")
