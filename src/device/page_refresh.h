// Re-initialising the visible configuration page of a family (at the end of
// an operation and after restore-defaults). The family table holds each
// family's tab buttons, container and page initialisers (family_set_page),
// so the shell calls them without knowing them.
#pragma once

#include "device/family.h"
#include "toolkit/tk_core.h"

// GUI half (page_refresh_gui.cpp): sets the family's refresh flag, then for
// the first tab button of the home page whose value is not 0 sets that
// page's bound flag and runs its initialiser on the container. Returns
// RET_NOT_FOUND when no page was refreshed.
ret_t page_refresh_family(family_t family, widget_t* home_page);
