// QRN151E / QRN150E family: the configuration pages (change, SPI, UART, CAN)
// on the page framework. Every change goes into the property object and, at
// once, into the family's block (qrn151e_state().qrn151e_block). GUI thread.
#pragma once

#include "device/page_framework.h"
#include "toolkit/tk_gui.h"

// Initialisers: (page container "pages", unused) -> 0, or RET_BAD_PARAMS
// without a container.
ret_t page_change_init(widget_t* container, void* unused);
ret_t page_spi_init(widget_t* container, void* unused);
ret_t page_uart_init(widget_t* container, void* unused);
ret_t page_can_init(widget_t* container, void* unused);

// The already-bound flags, one per page, 0 at start.
struct qrn151e_bound_flags_t {
  uint8_t change, spi, uart, can;
};
extern qrn151e_bound_flags_t g_qrn151e_bound;
// The CAN page's wheel position, kept for the run.
extern int16_t g_qrn151e_can_wheel;

// The family the pages edit (the QRN151E holders and block).
extern const page_family_t QRN151E_PAGE_FAMILY;

// CAN rate codes in the order the page offers them: "25K" (16) stands
// between "20K" and "40K".
constexpr uint32_t QRN151E_CAN_RATE_COUNT = 16;
extern const page_option_t QRN151E_CAN_RATE_OPTIONS[QRN151E_CAN_RATE_COUNT];

// Puts the four initialisers into the family table (home tabs, the end of an
// operation, restore-defaults). Call at start-up, before the home page opens.
void qrn151e_pages_register();
