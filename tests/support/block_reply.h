// A read-configuration reply of the F7 F8 protocol around a block, with a
// length byte a test may get wrong.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "block_frames/block_frames.h"
#include "device/checks.h"

inline std::vector<uint8_t> config_reply(const uint8_t block[QRN120E_BLOCK_SIZE], uint8_t length = 0x3C) {
  std::vector<uint8_t> r(QRN120E_CONFIG_REPLY_SIZE, 0);
  r[0] = 0xF7;
  r[1] = 0xF8;
  r[2] = 0x03;
  r[3] = length;
  memcpy(r.data() + 4, block, QRN120E_BLOCK_SIZE);
  r[64] = xor_check(r.data(), 64);
  return r;
}
