#include "device/page_refresh.h"
#include "toolkit/tk_gui.h"

ret_t page_refresh_family(family_t family, widget_t* home_page) {
  const page_family_names_t* names = page_family_names(family);
  if (!names || !home_page) return RET_NOT_FOUND;

  uint8_t* refresh = family_refresh_flag(family);
  if (refresh) *refresh = 1;

  for (int tab = 0; tab < PAGE_TAB_COUNT; ++tab) {
    widget_t* button = widget_lookup(home_page, names->tab_buttons[tab], true);
    if (!button || widget_get_value_int(button) == 0) continue;
    page_entry_t entry = page_refresh_entry(family, tab);
    widget_t* container = widget_lookup(home_page, names->container, true);
    if (!entry.init || !container) break;
    if (entry.bound_flag) *entry.bound_flag = 1;
    entry.init(container);  // clears the refresh flag at its end
    return RET_OK;
  }
  // The flag means "a page is being re-initialised": left set, the next
  // ordinary page set-up would skip its option lists.
  if (refresh) *refresh = 0;
  return RET_NOT_FOUND;
}
