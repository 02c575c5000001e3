// libFuzzer target for the candump log lines replay reads and the filter
// texts monitor and the data page take.
//   cmake --preset fuzz && cmake --build build-fuzz --target can_log_fuzz
//   build-fuzz/fuzz/can_log_fuzz -max_total_time=60
#include "data_assistant/can_log.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  can_log_frame_t f;
  std::string error;
  if (can_log_parse(text, size, &f, &error) == CAN_LOG_FRAME) {
    // A frame read is one the module carries, and it reads back the same once written.
    if (f.extended ? f.id > 0x1FFFFFFF : f.id > 0x7FF) std::abort();
    if (f.length > (f.fd ? 64u : 8u)) std::abort();
    frame_record_t r{};
    r.time_us = f.time_us;
    r.id = f.id;
    r.format = f.extended;
    r.type = f.fd;
    r.length = int32_t(f.length);
    std::memcpy(r.data, f.data, f.length);
    char line[CAN_LOG_LINE_MAX];
    const size_t n = can_log_format(r, line);
    can_log_frame_t g;
    if (can_log_parse(line, n, &g, &error) != CAN_LOG_FRAME || g.id != f.id || g.length != f.length ||
        g.time_us != f.time_us || std::memcmp(g.data, f.data, f.length) != 0)
      std::abort();
  }
  std::vector<can_filter_t> filters;
  if (can_filter_parse(std::string(text, size), &filters, &error)) (void)can_filter_match(filters, 0x123);
  return 0;
}
