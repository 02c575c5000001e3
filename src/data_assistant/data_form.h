// The send forms of the data page and of the serial send dialog without
// their widgets: identifier and data checks, the length choices,
// auto-increment with its carries, and the texts bytes are shown as.
// Standard library only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "toolkit/lang.h"

// Frame formats and CAN types as the form and the data link number them.
enum data_format_t : uint32_t { DATA_FORMAT_STANDARD = 0, DATA_FORMAT_EXTENDED = 1 };
enum data_can_type_t : uint32_t { DATA_TYPE_CAN = 0, DATA_TYPE_CANFD = 1 };

// The largest identifier a CAN bus carries for a format.
constexpr uint32_t DATA_ID_MAX_STANDARD = 0x7FF;
constexpr uint32_t DATA_ID_MAX_EXTENDED = 0x1FFFFFFF;

#define DATA_TEXT_ID_STANDARD TR_NOOP("当前can类型为标准帧，id不能超过0x7FF")
#define DATA_TEXT_ID_EXTENDED TR_NOOP("当前can类型为扩展帧，id不能超过0x1FFFFFFF")
#define DATA_TEXT_DATA_FORMAT TR_NOOP("数据有误，请检查数据格式和范围。支持格式：1、aabb 2、aa bb")

// Characters of the data edit that are looked at.
constexpr size_t DATA_TEXT_MAX = 199;
constexpr uint32_t DATA_BYTES_MAX = 64;
constexpr uint32_t DATA_CAN_BYTES_MAX = 8;  // a classic CAN frame's

uint32_t data_id_limit(uint32_t format);      // any non-zero format counts as extended
const char* data_id_message(uint32_t format);  // the refusal for that format

// The identifier text read as hexadecimal (blanks around it and a 0x prefix
// allowed). False for an empty or non-hexadecimal text and for a value above
// the format's limit: the form then shows data_id_message.
bool data_id_parse(const char* text, uint32_t format, uint32_t* id);

// n data bytes from the data text (of which only the first DATA_TEXT_MAX
// characters count): either n digit pairs "aabb..." or n pairs separated by
// single spaces "aa bb ..."; what follows them is ignored. False when
// neither form fits; n = 0 reads nothing and succeeds. n at most
// DATA_BYTES_MAX.
bool data_bytes_parse(const char* text, uint32_t n, uint8_t* out);

// The length choices of a CAN type, in the order they are offered: CAN 0 to
// 8; CAN FD also 12, 16, 20, 24, 32, 48 and 64.
struct data_lengths_t {
  const uint32_t* values;
  size_t count;
};
data_lengths_t data_length_choices(uint32_t can_type);

// Adds step (modulo 256) to the n bytes read as one big-endian number; a
// carry out of the first byte is lost.
void data_add_step(uint8_t* data, uint32_t n, uint32_t step);
// The identifier after one step; beyond the format's limit it starts again at 0.
uint32_t data_id_next(uint32_t id, uint32_t step, uint32_t format);

// Each byte as "%02X ".
std::string data_hex_text(const uint8_t* data, size_t n);
// The table's data cell: data_hex_text, for 32 bytes or more cut to its
// first 62 characters and three dots.
std::string data_cell_text(const uint8_t* data, size_t n);

// ---------------------------------------------------------------- serial send dialog
// The dialog's data text two characters a byte, first the high digit; a
// character that is not a hexadecimal digit counts as 0, an odd last one is
// the high digit of a last byte. At most max bytes; returns how many.
uint32_t serial_hex_bytes(const char* text, uint8_t* out, uint32_t max);
// The dialog's identifier limit for the frame-type value (0 standard).
uint32_t serial_id_limit(uint32_t frame_type);
// The characters the data edit takes for the CAN FD value (0 not accelerated).
uint32_t serial_text_limit(uint32_t canfd);
