// The home page: the program's main window, its one-time set-up, the
// bindings of its widgets, model switching, restore-defaults, the code view,
// the data and lock buttons and the scrolling of the work area. GUI thread.
#pragma once

#include <QtGlobal>
#include "device/dev_info.h"
#include "device/home_scroll.h"
#include "toolkit/tk_gui.h"

// Initialiser of "home_page" (navigator): 0, 1 when the QRN151E record cannot
// be made or set up, 16 without a window.
ret_t home_page_init(widget_t* win, void* ctx);
// Registers home_page_init with the navigator under "home_page".
void home_page_register();

// Tab-list set-up of a record: prints "设备名称: %s\n", then for the QRN260F
// and QRN120E records selects the change tab, initialises its page and binds
// the family's tab buttons (and, for QRN260F, the serial-assistant and lock
// buttons). 0, or 1 without a record.
int home_tab_list_setup(widget_t* home, dev_info_t* dev);
// Shows the record's family view and code-mode widget, hides the others.
// 0, or 1 without a record.
int home_view_select(widget_t* home, dev_info_t* dev);

// The port list's refresh steps around the discovery ones: a refresh keeps
// the port that was shown if it is still listed, and a list filled from
// empty shows a simulated module's port when one is published. Installed,
// the list has no port chosen or missing yet.
void home_port_list_install();

// The scroll state of the work area ("scroll_view_home").
const home_scroll_t* home_page_scroll();

// Handlers of the home page's buttons.
ret_t home_on_restore_defaults(void* ctx, event_t* e);
ret_t home_on_data_button(void* ctx, event_t* e);
// ctx: the family whose view holds the lock button (family_context).
ret_t home_on_lock_toggle(void* ctx, event_t* e);
// The work area ("view1") is sensitive only while neither the lock button
// nor an operation holds it; the view of the family with the data page
// (QRN260F) follows the lock button.
// home nullptr: the open home page.
void home_work_area_update(widget_t* home);
ret_t home_on_code_view(void* ctx, event_t* e);

// Texts.
#define HOME_LOCK_TEXT QT_TRANSLATE_NOOP("tarnwick", "锁定")
#define HOME_UNLOCK_TEXT QT_TRANSLATE_NOOP("tarnwick", "解锁")
