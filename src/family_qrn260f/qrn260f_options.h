// QRN260F family: the option lists its pages offer, and the conversion
// channel as one choice over two properties.
#pragma once

#include <cstdint>

#include "device/page_framework.h"

constexpr uint32_t QRN260F_MODE_COUNT = 2;
constexpr uint32_t QRN260F_CHANNEL_CHOICE_COUNT = 5;
constexpr uint32_t QRN260F_UART_RATE_COUNT = 25;
constexpr uint32_t QRN260F_NOMINAL_RATE_COUNT = 11;
constexpr uint32_t QRN260F_DATA_RATE_COUNT = 7;
constexpr uint32_t QRN260F_CHANNEL_MODE_COUNT = 3;
constexpr uint32_t QRN260F_FILTER_MODE_COUNT = 3;

// Conversion mode (change_mode_qrn260f).
extern const page_option_t QRN260F_MODE_OPTIONS[QRN260F_MODE_COUNT];
// Conversion channel choices, 0..4.
extern const page_option_t QRN260F_CHANNEL_OPTIONS[QRN260F_CHANNEL_CHOICE_COUNT];
// UART rate indexes (uart1_bps_qrn260f, uart2_bps_qrn260f), "300" .. "7M".
extern const page_option_t QRN260F_UART_RATE_OPTIONS[QRN260F_UART_RATE_COUNT];
// CAN FD nominal and data rate indexes, channel modes and filter modes.
extern const page_option_t QRN260F_NOMINAL_RATE_OPTIONS[QRN260F_NOMINAL_RATE_COUNT];
extern const page_option_t QRN260F_DATA_RATE_OPTIONS[QRN260F_DATA_RATE_COUNT];
extern const page_option_t QRN260F_CHANNEL_MODE_OPTIONS[QRN260F_CHANNEL_MODE_COUNT];
extern const page_option_t QRN260F_FILTER_MODE_OPTIONS[QRN260F_FILTER_MODE_COUNT];

// The pair a conversion-channel choice stands for.
struct qrn260f_channel_pair_t {
  uint8_t host;      // change_protcol_qrn260f: 0 UART1, 1 UART1 and UART2, 2 SPI
  uint8_t channels;  // change_can_channel_qrn260f: 0 CANFD1, 1 both
};
// false for a choice outside 0..4.
bool qrn260f_channel_pair(int32_t choice, qrn260f_channel_pair_t* out);
// The choice showing a pair; 0 for a pair no choice stands for.
int32_t qrn260f_channel_choice(uint32_t host, uint32_t channels);
