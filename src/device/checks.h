// Check sums of the module protocols and the verdict of a reply check.
#pragma once

#include <cstddef>
#include <cstdint>

// What a reply check found; workers log the cases with different texts.
enum frame_check_t : int {
  FRAME_OK = 0,
  FRAME_BAD_CHECK,   // CRC or XOR check byte wrong, or bytes beyond the reply
  FRAME_BAD_HEADER,  // start, length or command bytes wrong
  FRAME_BAD_STATUS,  // well-formed, but the module refused
};

// CRC-16/X-25: reflected 0x8408, initial 0xFFFF, result inverted. The one
// implementation: the QRN260F register frames and the transfer frames use it.
uint16_t crc16_x25(const uint8_t* data, size_t size);
// Exclusive-or of every byte, starting from 0.
uint8_t xor_check(const uint8_t* data, size_t size);
