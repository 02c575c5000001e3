#include "device/checks.h"

#include <array>

namespace {

// The standard 256-entry table of the reflected polynomial 0x8408, built at
// compile time: one byte per step instead of eight shifts.
constexpr std::array<uint16_t, 256> make_crc_table() {
  std::array<uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; i++) {
    uint16_t c = static_cast<uint16_t>(i);
    for (int bit = 0; bit < 8; bit++) c = (c & 1) ? static_cast<uint16_t>((c >> 1) ^ 0x8408) : static_cast<uint16_t>(c >> 1);
    t[i] = c;
  }
  return t;
}

constexpr std::array<uint16_t, 256> kCrcTable = make_crc_table();

}  // namespace

uint16_t crc16_x25(const uint8_t* data, size_t size) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < size; i++) crc = static_cast<uint16_t>((crc >> 8) ^ kCrcTable[(crc ^ data[i]) & 0xFF]);
  return static_cast<uint16_t>(~crc);
}

uint8_t xor_check(const uint8_t* data, size_t size) {
  uint8_t x = 0;
  for (size_t i = 0; i < size; i++) x ^= data[i];
  return x;
}
