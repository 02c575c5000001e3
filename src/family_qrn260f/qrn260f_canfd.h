// QRN260F CAN FD channel pages, the parts without widgets: the filter words'
// texts and their "%x" reading, and the scrolling arithmetic.
#pragma once

#include <cstdint>
#include <string>

constexpr uint32_t QRN260F_STD_FILTER_MAX = 0x7FF;       // 11-bit identifiers
constexpr uint32_t QRN260F_EXT_FILTER_MAX = 0x1FFFFFFF;  // 29-bit identifiers
constexpr uint32_t QRN260F_FILTER_RESTING_LEN = 11;      // "00 00 07 FF"
constexpr uint32_t QRN260F_FILTER_EDITING_LEN = 8;       // "000007FF"

// A hexadecimal number from the start of the text, as "%x" reads it:
// blanks, an optional sign, an optional 0x / 0X, then digits up to the first
// other character, taken as unsigned 32 bits ("-1" is 0xFFFFFFFF). "0x"
// without digits after it reads as the 0 before the x. False when no number
// begins the text.
bool qrn260f_hex_read(const char* text, uint32_t* out);

// Shown clamped to the group's maximum: resting "%08X" in four pairs split
// by spaces, editing plain "%08X".
std::string qrn260f_filter_resting(uint32_t value, uint32_t max);
std::string qrn260f_filter_editing(uint32_t value, uint32_t max);

// Scrolling a channel page: a wheel step away from the user (dy > 0) moves
// the position up by 100, any other down by 100, within 0..500; the view's
// y offset is the position (or the bar's value) x 0.366, truncated.
constexpr int16_t QRN260F_WHEEL_STEP = 100;
constexpr int16_t QRN260F_WHEEL_MAX = 500;
int16_t qrn260f_wheel_position(int16_t position, int32_t dy);
int32_t qrn260f_scroll_offset(int32_t value);
