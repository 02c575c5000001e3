#include "sim_transfer.h"

#include "device/checks.h"

namespace module_sim {

namespace {

bool is_start(uint8_t b) { return b == 0xAA || b == 0xAB || b == 0xAC; }

size_t max_data(uint8_t flags) { return (flags & 0x80) ? 64 : 8; }

void put_crc(std::vector<uint8_t>& f) {
  uint16_t c = crc16_x25(f.data(), f.size());
  f.push_back(static_cast<uint8_t>(c & 0xFF));
  f.push_back(static_cast<uint8_t>(c >> 8));
}

}  // namespace

TransferHead transfer_scan(const uint8_t* p, size_t size, bool crc) {
  TransferHead h;
  if (size == 0) {
    h.scan = TransferScan::Need;
    return h;
  }
  if (!is_start(p[0])) return h;
  if (size < 2) {
    h.scan = TransferScan::Need;
    return h;
  }
  size_t len = p[1];
  if (len < (crc ? 7u : 5u)) return h;
  if (size >= 3 && p[2] != kKindHost) return h;
  // Reject impossible lengths as soon as the flags are known, so garbage
  // does not hold the stream up waiting for a frame that cannot exist.
  if (size >= 5 && len > max_data(p[4]) + 7) return h;
  size_t total = len + 4;
  if (size < total) {
    h.scan = TransferScan::Need;
    return h;
  }
  if (crc) {
    uint16_t c = crc16_x25(p, len + 2);
    if (p[len + 2] != (c & 0xFF) || p[len + 3] != (c >> 8)) return h;
  }
  size_t n = crc ? len - 7 : len - 5;
  if (n > max_data(p[4])) return h;
  h.scan = TransferScan::Frame;
  h.size = total;
  h.crc = crc;
  return h;
}

std::vector<uint8_t> transfer_loopback(const uint8_t* frame, size_t size, bool crc) {
  std::vector<uint8_t> f(frame, frame + size);
  if (f.size() < 3) return f;
  f[2] = kKindReceived;
  if (crc && f.size() >= 2) {
    f.resize(f.size() - 2);
    put_crc(f);
  }
  return f;
}

uint8_t transfer_start_byte(uint8_t route) {
  switch (route) {
    case 3: return 0xAB;
    case 4:
    case 5: return 0xAC;
    default: return 0xAA;
  }
}

std::vector<uint8_t> transfer_build(uint8_t route, uint8_t flags, uint32_t id,
                                    const uint8_t* data, size_t n, bool crc) {
  std::vector<uint8_t> f;
  f.reserve(n + 11);
  f.push_back(transfer_start_byte(route));
  f.push_back(static_cast<uint8_t>(n + (crc ? 7 : 5)));
  f.push_back(kKindReceived);
  f.push_back(route);
  f.push_back(flags);
  for (int i = 0; i < 4; i++) f.push_back(static_cast<uint8_t>(id >> (8 * i)));
  f.insert(f.end(), data, data + n);
  if (crc) put_crc(f);
  return f;
}

}  // namespace module_sim
