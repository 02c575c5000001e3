// The option lists of the QRN120E pages; the QRN151E pages share the lists
// that are the same for both families.
#pragma once

#include <cstdint>

#include "device/page_framework.h"

// Conversion modes 1..3 ("透明转换", "透明带标识转换", "自定义协议转换").
constexpr uint32_t QRN120E_MODE_COUNT = 3;
extern const page_option_t QRN120E_MODE_OPTIONS[QRN120E_MODE_COUNT];
// Conversion directions 0..2.
constexpr uint32_t QRN120E_DIR_COUNT = 3;
extern const page_option_t QRN120E_DIR_OPTIONS[QRN120E_DIR_COUNT];

// UART rate codes by ascending rate, "300" .. "921600"; the QRN151E family
// offers the same list with three more rates at its end ("1M", "1.5M", "2M").
constexpr uint32_t QRN120E_UART_RATE_COUNT = 16;
constexpr uint32_t QRN151E_UART_RATE_COUNT = 19;
extern const page_option_t UART_RATE_OPTIONS[QRN151E_UART_RATE_COUNT];

// CAN rate codes 1 "5k" .. 15 "1M".
constexpr uint32_t QRN120E_CAN_RATE_COUNT = 15;
extern const page_option_t QRN120E_CAN_RATE_OPTIONS[QRN120E_CAN_RATE_COUNT];

// Filter modes and frame types.
extern const page_option_t QRN120E_FILTER_MODE_OPTIONS[2];
extern const page_option_t QRN120E_FRAME_KIND_OPTIONS[2];
