/*
 * Supplies the value and caption lists for the settings pages and translates between one
 * conversion-channel choice and the two properties that store it. Both directions of that
 * translation read the same pair table, so they cannot disagree. Nothing here changes at run time.
 */
#include "family_qrn260f/qrn260f_options.h"

#include "toolkit/lang.h"

const page_option_t QRN260F_MODE_OPTIONS[QRN260F_MODE_COUNT] = {{0, TR_NOOP("自定义转换")}, {1, TR_NOOP("自定义带校验转换")}};

// The values index kPairs, so both tables must keep one order: choice 3, SPI to CANFD1, is the
// pair {2, 0}.
const page_option_t QRN260F_CHANNEL_OPTIONS[QRN260F_CHANNEL_CHOICE_COUNT] = {
    {0, TR_NOOP("UART1转CANFD1")},
    {1, TR_NOOP("UART1转CANFD1和CANFD2")},
    {2, TR_NOOP("UART1和UART2转CANFD1和CANFD2")},
    {3, TR_NOOP("SPI转CANFD1")},
    {4, TR_NOOP("SPI转CANFD1和CANFD2")},
};

// The index itself is stored and packed into register 2 or 3, so reordering changes what is sent.
// The creation default 10 is "115.2k".
const page_option_t QRN260F_UART_RATE_OPTIONS[QRN260F_UART_RATE_COUNT] = {
    {0, "300"},     {1, "600"},     {2, "1.2k"},    {3, "2.4k"},   {4, "4.8k"},   {5, "9.6k"},  {6, "14.4k"},
    {7, "19.2k"},   {8, "38.4k"},   {9, "57.6k"},   {10, "115.2k"}, {11, "128k"},  {12, "256k"}, {13, "460.8k"},
    {14, "921.6k"}, {15, "1M"},     {16, "1.5M"},   {17, "2M"},    {18, "2.5M"},  {19, "3M"},   {20, "3.5M"},
    {21, "4M"},     {22, "5M"},     {23, "6M"},     {24, "7M"},
};

const page_option_t QRN260F_NOMINAL_RATE_OPTIONS[QRN260F_NOMINAL_RATE_COUNT] = {
    {0, "40k"},  {1, "50k"},  {2, "80k"},  {3, "100k"}, {4, "125k"}, {5, "200k"},
    {6, "250k"}, {7, "400k"}, {8, "500k"}, {9, "800k"}, {10, "1M"},
};

const page_option_t QRN260F_DATA_RATE_OPTIONS[QRN260F_DATA_RATE_COUNT] = {
    {0, "400k"}, {1, "500k"}, {2, "800k"}, {3, "1M"}, {4, "2M"}, {5, "4M"}, {6, "5M"},
};

const page_option_t QRN260F_CHANNEL_MODE_OPTIONS[QRN260F_CHANNEL_MODE_COUNT] = {
    {0, TR_NOOP("CAN模式")}, {1, TR_NOOP("CAN FD模式")}, {2, TR_NOOP("CAN+CAN FD 模式")}};

const page_option_t QRN260F_FILTER_MODE_OPTIONS[QRN260F_FILTER_MODE_COUNT] = {
    {0, TR_NOOP("标准帧滤波")}, {1, TR_NOOP("扩展帧滤波")}, {2, TR_NOOP("标准帧、扩展帧滤波")}};

namespace {

const qrn260f_channel_pair_t kPairs[QRN260F_CHANNEL_CHOICE_COUNT] = {{0, 0}, {0, 1}, {1, 1}, {2, 0}, {2, 1}};

}  // namespace

bool qrn260f_channel_pair(int32_t choice, qrn260f_channel_pair_t* out) {
  if (choice < 0 || choice >= static_cast<int32_t>(QRN260F_CHANNEL_CHOICE_COUNT)) return false;
  *out = kPairs[choice];
  return true;
}

// (2, 1) gives 4, while (1, 0) has no entry and gives 0, the same answer as (0, 0).
int32_t qrn260f_channel_choice(uint32_t host, uint32_t channels) {
  for (uint32_t i = 0; i < QRN260F_CHANNEL_CHOICE_COUNT; i++)
    if (kPairs[i].host == host && kPairs[i].channels == channels) return static_cast<int32_t>(i);
  return 0;
}
