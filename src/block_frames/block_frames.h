// The F7 F8 configuration protocol of the QRN120E and QRN151E families (and
// of the module simulator): the 60-byte block's frames, the replies' checks
// and the two code forms of a frame. What a family keeps in the block is its
// own business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "device/checks.h"

constexpr size_t QRN120E_BLOCK_SIZE = 60;
constexpr size_t QRN120E_WRITE_FRAME_SIZE = 65;   // F7 F8 01 3C, block, check byte
constexpr size_t QRN120E_REQUEST_SIZE = 5;
constexpr size_t QRN120E_VERIFY_FRAME_SIZE = 9;
constexpr size_t QRN120E_ACK_SIZE = 5;
constexpr size_t QRN120E_ACK_READ_SIZE = 6;       // 5-byte reply and one byte that must stay 0
constexpr size_t QRN120E_INFO_REPLY_SIZE = 10;
constexpr size_t QRN120E_CONFIG_REPLY_SIZE = 65;
constexpr size_t QRN120E_INFO_READ_SIZE = 11;     // 10-byte reply and one byte that must stay 0

constexpr uint8_t QRN120E_MARK0 = 0xF7;
constexpr uint8_t QRN120E_MARK1 = 0xF8;
constexpr uint8_t QRN120E_CMD_WRITE_CONFIG = 0x01;
constexpr uint8_t QRN120E_CMD_VERIFY = 0x02;
constexpr uint8_t QRN120E_CMD_READ_CONFIG = 0x03;
constexpr uint8_t QRN120E_CMD_PRODUCT_INFO = 0x04;
constexpr uint8_t QRN120E_STATUS_ACCEPTED = 0x13;

// The verification value the module firmware checks; both families and the
// module simulator send and expect exactly these bytes.
inline constexpr uint8_t QRN120E_VERIFY_VALUE[4] = {0x5A, 0x3C, 0xA5, 0xC3};

inline constexpr uint8_t QRN120E_REQUEST_READ_CONFIG[QRN120E_REQUEST_SIZE] = {0xF7, 0xF8, 0x03, 0x00, 0x0C};
inline constexpr uint8_t QRN120E_REQUEST_PRODUCT_INFO[QRN120E_REQUEST_SIZE] = {0xF7, 0xF8, 0x04, 0x00, 0x0B};

// ------------------------------------------------------------ frames and checks
// F7 F8 01 3C, the block, the check byte.
void qrn120e_frame_write_config(const uint8_t block[QRN120E_BLOCK_SIZE], uint8_t out[QRN120E_WRITE_FRAME_SIZE]);
// F7 F8 02 04, the verification value, the check byte.
void qrn120e_frame_verify(uint8_t out[QRN120E_VERIFY_FRAME_SIZE]);

// Each check tests the check byte (and the must-be-zero byte) first, then
// the header, then (acknowledgement only) the status.
frame_check_t qrn120e_ack_check(const uint8_t in[QRN120E_ACK_READ_SIZE], uint8_t command);
frame_check_t qrn120e_config_reply_check(const uint8_t in[QRN120E_CONFIG_REPLY_SIZE]);
// Checks the reply and copies its 60 block bytes into block only if accepted.
frame_check_t qrn120e_config_reply_take(const uint8_t in[QRN120E_CONFIG_REPLY_SIZE],
                                        uint8_t block[QRN120E_BLOCK_SIZE]);
frame_check_t qrn120e_info_reply_check(const uint8_t in[QRN120E_INFO_READ_SIZE]);

// "%02X" separated by single blanks.
std::string qrn120e_hex_form(const uint8_t* bytes, size_t size);
// "{", "0x%02X" separated by ", ", "}".
std::string qrn120e_list_form(const uint8_t* bytes, size_t size);
// 0 selects the hexadecimal form, anything else the list form.
std::string qrn120e_code_text(const uint8_t frame[QRN120E_WRITE_FRAME_SIZE], int32_t code_mode);
