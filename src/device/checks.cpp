#include "device/checks.h"

uint16_t crc16_x25(const uint8_t* data, size_t size) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < size; i++) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; bit++) {
      crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0x8408) : static_cast<uint16_t>(crc >> 1);
    }
  }
  return static_cast<uint16_t>(~crc);
}

uint8_t xor_check(const uint8_t* data, size_t size) {
  uint8_t x = 0;
  for (size_t i = 0; i < size; i++) x ^= data[i];
  return x;
}
