/*
 * Pairs the code of each conversion direction and UART rate with the label shown for it; TR_NOOP
 * marks the labels that have translations.
 */
#include "block_frames/block_options.h"

#include "toolkit/lang.h"

// Here a code equals its index, unlike in UART_RATE_OPTIONS, where index 0 holds code 11.
const page_option_t QRN120E_DIR_OPTIONS[QRN120E_DIR_COUNT] = {
    {0, TR_NOOP("双向")}, {1, TR_NOOP("仅 SPI/UART 转 CAN")}, {2, TR_NOOP("仅 CAN 转 SPI/UART")}};

// The codes do not follow the rates: 1 is 115200, 11 is 300.
const page_option_t UART_RATE_OPTIONS[QRN151E_UART_RATE_COUNT] = {
    {11, "300"},    {10, "600"},    {9, "1200"},    {8, "2400"},    {7, "4800"},
    {6, "9600"},    {5, "14400"},   {4, "19200"},   {3, "38400"},   {2, "57600"},
    {1, "115200"},  {12, "128000"}, {13, "230400"}, {14, "256000"}, {15, "460800"},
    {16, "921600"}, {17, "1M"},     {18, "1.5M"},   {19, "2M"},
};
