// QRN260F family: the configuration pages (change, UART with UART1 and
// UART2, SPI, and the CAN FD parent with its two channel pages) on the page
// framework. GUI thread.
#pragma once

#include "device/page_framework.h"
#include "toolkit/tk_gui.h"

// Initialisers: (page container, unused) -> 0, or RET_BAD_PARAMS without a
// container. The four top pages take "qrn260f_pages", the inner ones
// "qrn260f_uart_pages" and "qrn260f_canfd_pages".
ret_t page_qrn260f_change_init(widget_t* container, void* unused);
ret_t page_qrn260f_uart_init(widget_t* container, void* unused);
ret_t page_qrn260f_uart_1_init(widget_t* container, void* unused);
ret_t page_qrn260f_uart_2_init(widget_t* container, void* unused);
ret_t page_qrn260f_spi_init(widget_t* container, void* unused);
ret_t page_qrn260f_canfd_init(widget_t* container, void* unused);
ret_t page_qrn260f_canfd_1_init(widget_t* container, void* unused);
ret_t page_qrn260f_canfd_2_init(widget_t* container, void* unused);

// The already-bound flags, one per page, 0 at start.
struct qrn260f_bound_flags_t {
  uint8_t change, uart, uart_1, uart_2, spi, canfd, canfd_1, canfd_2;
};
extern qrn260f_bound_flags_t g_qrn260f_bound;

// The family the pages edit (the QRN260F record; render through its slot).
extern const page_family_t QRN260F_PAGE_FAMILY;

// Puts the four top initialisers into the page-refresh table, so the home
// page's tabs, the end of an operation and restore-defaults reach them.
// Call at start-up, before the QRN260F record is made.
void qrn260f_pages_register();
