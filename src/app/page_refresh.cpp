/*
 * Holds a table, by family and tab, of page initialisers and their bound flags:
 * page_refresh_register fills it and page_refresh_entry reads it back, both under one mutex. The
 * widget names and refresh flags are looked up by family without that lock.
 */
#include "app/page_refresh.h"

#include <mutex>

namespace {

const page_family_names_t kNames260f = {
    {"qrn260f_tab_button_change", "qrn260f_tab_button_spi", "qrn260f_tab_button_uart",
     "qrn260f_tab_button_canfd"},
    "qrn260f_pages"};
const page_family_names_t kNames120e = {
    {"qrn120e_tab_button_change", "qrn120e_tab_button_spi", "qrn120e_tab_button_uart",
     "qrn120e_tab_button_can"},
    "qrn120e_pages"};
const page_family_names_t kNames151e = {
    {"table_button_change", "table_button_spi", "table_button_uart", "table_button_can"}, "pages"};

std::mutex g_mutex;
// Static storage starts zeroed, so an unregistered slot reads as two null pointers.
page_entry_t g_entries[4][PAGE_TAB_COUNT];  // by family_t

// Relies on the order of family_t: a family added after FAMILY_QRN151E needs this bound and the
// table's first dimension raised.
bool valid(family_t family, int tab) {
  return family > FAMILY_NONE && family <= FAMILY_QRN151E && tab >= 0 && tab < PAGE_TAB_COUNT;
}

}  // namespace

const page_family_names_t* page_family_names(family_t family) {
  switch (family) {
    case FAMILY_QRN260F: return &kNames260f;
    case FAMILY_QRN120E: return &kNames120e;
    case FAMILY_QRN151E: return &kNames151e;
    default: return nullptr;
  }
}

ret_t page_refresh_register(family_t family, int tab, page_init_t init, uint8_t* bound_flag) {
  if (!valid(family, tab)) return RET_BAD_PARAMS;
  std::lock_guard<std::mutex> guard(g_mutex);
  // Registering the same slot again replaces the earlier entry.
  g_entries[family][tab] = page_entry_t{init, bound_flag};
  return RET_OK;
}

page_entry_t page_refresh_entry(family_t family, int tab) {
  if (!valid(family, tab)) return page_entry_t{nullptr, nullptr};
  std::lock_guard<std::mutex> guard(g_mutex);
  // Returned by value, so the caller can run the initialiser after the lock is released.
  return g_entries[family][tab];
}

uint8_t* family_refresh_flag(family_t family) {
  switch (family) {
    case FAMILY_QRN260F: return g_dev_qrn260f ? &g_dev_qrn260f->refresh : nullptr;
    case FAMILY_QRN120E: return g_dev_qrn120e ? &g_dev_qrn120e->refresh : nullptr;
    case FAMILY_QRN151E: return &g_qrn151e.refresh;
    default: return nullptr;
  }
}
