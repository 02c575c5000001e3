// Byte strings written as hexadecimal text in tests ("AA 03 02 FF").
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Converts between hex text and bytes; spaces are skipped before digits pair up, so "A A03" gives
// AA 03, and a last digit without a partner adds no byte.
inline std::vector<uint8_t> hex_bytes(const char* text) {
  std::vector<uint8_t> out;
  std::string digits;
  for (const char* p = text; *p != '\0'; p++) {
    if (*p == ' ') continue;
    digits += *p;
    if (digits.size() == 2) {
      out.push_back(static_cast<uint8_t>(strtoul(digits.c_str(), nullptr, 16)));
      digits.clear();
    }
  }
  return out;
}

inline std::string hex_of(const uint8_t* bytes, size_t size) {
  std::string text;
  // Holds a space, two digits and the terminator.
  char item[4];
  for (size_t i = 0; i < size; i++) {
    snprintf(item, sizeof(item), i == 0 ? "%02X" : " %02X", bytes[i]);
    text += item;
  }
  return text;
}
