// The option lists of the QRN120E pages that are its own; the lists both
// block families offer are in block_frames/block_options.h.
#pragma once

#include <cstdint>

#include "block_frames/block_options.h"
#include "device/page_framework.h"

// Conversion modes 1..3 ("透明转换", "透明带标识转换", "自定义协议转换").
constexpr uint32_t QRN120E_MODE_COUNT = 3;
extern const page_option_t QRN120E_MODE_OPTIONS[QRN120E_MODE_COUNT];
// CAN rate codes 1 "5k" .. 15 "1M".
constexpr uint32_t QRN120E_CAN_RATE_COUNT = 15;
extern const page_option_t QRN120E_CAN_RATE_OPTIONS[QRN120E_CAN_RATE_COUNT];

// Filter modes and frame types.
extern const page_option_t QRN120E_FILTER_MODE_OPTIONS[2];
extern const page_option_t QRN120E_FRAME_KIND_OPTIONS[2];
