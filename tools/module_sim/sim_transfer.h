// Transfer frames as the module sees them: the host's frames (kind 4) in,
// received frames (kind 3) out. Kept in one place so that the program's own
// codec can replace it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace module_sim {

constexpr uint8_t kKindHost = 4;
constexpr uint8_t kKindReceived = 3;

enum class TransferScan { Frame, Need, Skip };

struct TransferHead {
  TransferScan scan = TransferScan::Skip;
  size_t size = 0;   // whole frame, CRC included
  bool crc = false;  // scanned in CRC mode: the last two bytes are its CRC-16/X-25
};

// A host frame at the head of `data` in the given CRC mode (the frame does
// not say whether it carries one). In CRC mode a frame whose CRC does not
// match is skipped, so the stream resynchronises one byte further on.
TransferHead transfer_scan(const uint8_t* data, size_t size, bool crc);

// The host frame as the module's received frame: kind 3, CRC recomputed.
std::vector<uint8_t> transfer_loopback(const uint8_t* frame, size_t size, bool crc);

// Start byte of a route code: 1, 2 -> 0xAA; 3 -> 0xAB; 4, 5 -> 0xAC.
uint8_t transfer_start_byte(uint8_t route);
// A received frame (kind 3) of the module's own.
std::vector<uint8_t> transfer_build(uint8_t route, uint8_t flags, uint32_t id,
                                    const uint8_t* data, size_t n, bool crc);

}  // namespace module_sim
