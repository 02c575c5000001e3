// Re-initialising the visible configuration page of a family (at the end of
// an operation and after restore-defaults). Each family's pages register
// their initialisers here, so the shell calls them without knowing them.
#pragma once

#include "app/tk_core.h"
#include "device/dev_info.h"

enum page_tab_t : int { PAGE_TAB_CHANGE = 0, PAGE_TAB_SPI = 1, PAGE_TAB_UART = 2, PAGE_TAB_CAN = 3 };
constexpr int PAGE_TAB_COUNT = 4;

// A page initialiser runs on the family's page container.
typedef ret_t (*page_init_t)(widget_t* container);

struct page_entry_t {
  page_init_t init;     // nullptr while nothing is registered
  uint8_t* bound_flag;  // the page's already-bound flag, may be nullptr
};

// Widget names of a family's four tab buttons (in page_tab_t order, which is
// also the order the refresh looks for the selected one) and of its page
// container; nullptr for FAMILY_NONE.
struct page_family_names_t {
  const char* tab_buttons[PAGE_TAB_COUNT];
  const char* container;
};
const page_family_names_t* page_family_names(family_t family);

// tab: PAGE_TAB_CHANGE .. PAGE_TAB_CAN (the CAN FD page for QRN260F).
ret_t page_refresh_register(family_t family, int tab, page_init_t init, uint8_t* bound_flag);
page_entry_t page_refresh_entry(family_t family, int tab);

// The family's refresh flag (record or QRN151E holder), nullptr while the
// record does not exist.
uint8_t* family_refresh_flag(family_t family);

// GUI half (page_refresh_gui.cpp): sets the family's refresh flag, then for
// the first tab button of the home page whose value is not 0 sets that
// page's bound flag and runs its initialiser on the container. Returns
// RET_NOT_FOUND when no page was refreshed.
ret_t page_refresh_family(family_t family, widget_t* home_page);
