// QRN120E family: the configuration pages (change, UART, SPI, CAN) on the
// page framework. GUI thread.
#pragma once

#include "device/page_framework.h"
#include "toolkit/tk_gui.h"

// Initialisers: (page container "qrn120e_pages", unused) -> 0, or
// RET_BAD_PARAMS without a container.
ret_t page_qrn120e_change_init(widget_t* container, void* unused);
ret_t page_qrn120e_uart_init(widget_t* container, void* unused);
ret_t page_qrn120e_spi_init(widget_t* container, void* unused);
ret_t page_qrn120e_can_init(widget_t* container, void* unused);

// The already-bound flags, one per page, 0 at start.
struct qrn120e_bound_flags_t {
  uint8_t change, uart, spi, can;
};
extern qrn120e_bound_flags_t g_qrn120e_bound;
// The CAN page's wheel position, kept for the run.
extern int16_t g_qrn120e_can_wheel;

// The family the pages edit (the QRN120E record; render through its slot).
extern const page_family_t QRN120E_PAGE_FAMILY;

// Puts the four initialisers into the page-refresh table (home tabs, the end
// of an operation, restore-defaults). Call at start-up.
void qrn120e_pages_register();
