/*
 * Defines the choice lists of the conversion mode, CAN rate, filter mode and frame type, each
 * entry pairing a stored value with its caption.
 */
#include "family_qrn120e/qrn120e_options.h"

#include "toolkit/lang.h"

const page_option_t QRN120E_MODE_OPTIONS[QRN120E_MODE_COUNT] = {
    {1, TR_NOOP("透明转换")}, {2, TR_NOOP("透明带标识转换")}, {3, TR_NOOP("自定义协议转换")}};

const page_option_t QRN120E_CAN_RATE_OPTIONS[QRN120E_CAN_RATE_COUNT] = {
    {1, "5k"},    {2, "10k"},   {3, "20k"},   {4, "40k"},   {5, "50k"},
    {6, "80k"},   {7, "100k"},  {8, "125k"},  {9, "200k"},  {10, "250k"},
    {11, "400k"}, {12, "500k"}, {13, "666k"}, {14, "800k"}, {15, "1M"},
};

// Value 8 comes first here, so list position and value differ.
const page_option_t QRN120E_FILTER_MODE_OPTIONS[2] = {{8, TR_NOOP("仅扩展帧滤波")}, {0, TR_NOOP("仅标准帧滤波")}};
const page_option_t QRN120E_FRAME_KIND_OPTIONS[2] = {{8, TR_NOOP("扩展帧")}, {0, TR_NOOP("标准帧")}};
