// libFuzzer target for the typed texts of the send forms: identifiers and
// data of the data page, data of the serial send dialog.
//   cmake --preset fuzz && cmake --build build-fuzz --target data_form_fuzz
//   build-fuzz/fuzz/data_form_fuzz -max_total_time=60
// First byte: the length asked for (mod 65) and the format; the rest is the text.
#include "data_assistant/data_form.h"

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint32_t n = data[0] % (DATA_BYTES_MAX + 1);
  const uint32_t format = data[0] >> 7;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  uint32_t id = 0;
  if (data_id_parse(text.c_str(), format, &id) && id > data_id_limit(format)) std::abort();

  uint8_t bytes[DATA_BYTES_MAX];
  if (data_bytes_parse(text.c_str(), n, bytes) && n > 0) {
    // What was read shows as the text that reads back to it.
    std::string shown = data_hex_text(bytes, n);
    shown.pop_back();
    uint8_t again[DATA_BYTES_MAX];
    if (!data_bytes_parse(shown.c_str(), n, again) || std::memcmp(bytes, again, n) != 0) std::abort();
    data_add_step(bytes, n, text.size());
    if (data_cell_text(bytes, n).size() != (n >= 32 ? 65u : 3u * n)) std::abort();
  }

  const uint32_t got = serial_hex_bytes(text.c_str(), bytes, DATA_BYTES_MAX);
  const size_t chars = strlen(text.c_str());
  if (got != std::min<size_t>((chars + 1) / 2, DATA_BYTES_MAX)) std::abort();
  return 0;
}
