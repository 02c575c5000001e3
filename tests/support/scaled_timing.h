// The real time-outs times a factor. Tests hand them to what they start
// (a worker's arguments, a port, the window's start-up) exactly where the
// program hands the real ones, so a silent module costs a test little.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "serial/com_channel.h"

namespace tw_test {

inline com_timing_t timing_scaled(double scale) {
  // Never 0 ms: a time-out of 0 means "none" to the Windows driver.
  auto ms = [scale](uint32_t real) { return uint32_t(std::max<double>(1.0, std::llround(real * scale))); };
  const com_timing_t& b = com_timing_base();
  com_timing_t t;
  t.read_interval_ms = ms(b.read_interval_ms);
  t.read_per_byte_ms = ms(b.read_per_byte_ms);
  t.read_constant_ms = ms(b.read_constant_ms);
  t.read_wait_ms = ms(b.read_wait_ms);
  t.write_per_byte_ms = ms(b.write_per_byte_ms);
  t.write_constant_ms = ms(b.write_constant_ms);
  t.drain_wait_ms = ms(b.drain_wait_ms);
  t.mode_pause_ms = ms(b.mode_pause_ms);
  return t;
}

inline bool same_timing(const com_timing_t& a, const com_timing_t& b) {
  return a.read_interval_ms == b.read_interval_ms && a.read_per_byte_ms == b.read_per_byte_ms &&
         a.read_constant_ms == b.read_constant_ms && a.read_wait_ms == b.read_wait_ms &&
         a.write_per_byte_ms == b.write_per_byte_ms && a.write_constant_ms == b.write_constant_ms &&
         a.drain_wait_ms == b.drain_wait_ms && a.mode_pause_ms == b.mode_pause_ms;
}

}  // namespace tw_test
