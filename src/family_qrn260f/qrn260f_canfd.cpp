/*
 * Converts filter words to and from hexadecimal text and works out scroll positions, without
 * touching a widget or any shared state. The resting form is cut from the editing form, so one
 * clamp serves both.
 */
#include "family_qrn260f/qrn260f_canfd.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

bool qrn260f_hex_read(const char* text, uint32_t* out) {
  if (text == nullptr) return false;
  const char* p = text;
  while (isspace(static_cast<unsigned char>(*p))) p++;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  bool digits = false;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    digits = true;  // the 0 itself, should no digit follow the x
    p += 2;
  }
  uint32_t v = 0;
  for (; isxdigit(static_cast<unsigned char>(*p)); p++) {
    digits = true;
    const int d = isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (tolower(*p) - 'a' + 10);
    v = v * 16 + static_cast<uint32_t>(d);  // wraps as the unsigned conversion does
  }
  // *out is left untouched here, as for a null text; a lone "+" ends this way.
  if (!digits) return false;
  *out = negative ? 0u - v : v;
  return true;
}

std::string qrn260f_filter_editing(uint32_t value, uint32_t max) {
  char text[16];
  snprintf(text, sizeof(text), "%08X", std::min(value, max));
  return text;
}

std::string qrn260f_filter_resting(uint32_t value, uint32_t max) {
  const std::string d = qrn260f_filter_editing(value, max);
  return d.substr(0, 2) + " " + d.substr(2, 2) + " " + d.substr(4, 2) + " " + d.substr(6, 2);
}

int16_t qrn260f_wheel_position(int16_t position, int32_t dy) {
  // Summed in 32 bits before the clamp: 450 with dy = -1 gives 550, then 500. A dy of 0 counts as
  // down.
  const int32_t next = position + (dy > 0 ? -QRN260F_WHEEL_STEP : QRN260F_WHEEL_STEP);
  return static_cast<int16_t>(std::clamp<int32_t>(next, 0, QRN260F_WHEEL_MAX));
}

int32_t qrn260f_scroll_offset(int32_t value) { return static_cast<int32_t>(value * 0.366); }
