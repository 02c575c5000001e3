// Whether a text holds a CJK character (Han, CJK punctuation, full-width
// forms): the English texts must hold none.
#pragma once

#include <cstdint>
#include <string>

namespace tw_test {

inline bool is_cjk(uint32_t c) {
  return (c >= 0x2E80 && c <= 0x303F) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// The first CJK character's line in `text` ("" when there is none), for a
// failure message that names it.
inline std::string cjk_line(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    const int n = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    uint32_t c = n == 1 ? b : b & (0x3F >> (n - 1));
    for (int k = 1; k < n && i + k < text.size(); k++) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    if (is_cjk(c)) {
      const size_t start = text.rfind('\n', i), end = text.find('\n', i);
      const size_t from = start == std::string::npos ? 0 : start + 1;
      return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
    }
    i += n;
  }
  return "";
}

}  // namespace tw_test
