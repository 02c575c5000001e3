// The option lists the pages of both block families offer.
#pragma once

#include <cstdint>

#include "device/page_framework.h"

// Conversion directions 0..2.
constexpr uint32_t QRN120E_DIR_COUNT = 3;
extern const page_option_t QRN120E_DIR_OPTIONS[QRN120E_DIR_COUNT];

// UART rate codes by ascending rate, "300" .. "921600"; the QRN151E family
// offers the same list with three more rates at its end ("1M", "1.5M", "2M").
constexpr uint32_t QRN120E_UART_RATE_COUNT = 16;
constexpr uint32_t QRN151E_UART_RATE_COUNT = 19;
extern const page_option_t UART_RATE_OPTIONS[QRN151E_UART_RATE_COUNT];
