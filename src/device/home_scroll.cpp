/*
 * Turns scroll bar positions into pixel offsets, stored with their ratio in the caller's
 * home_scroll_t.
 */
#include "device/home_scroll.h"

void home_scroll_vertical(home_scroll_t* s, int32_t value, int32_t view_y) {
  int32_t span = 720 - view_y;
  if (span < 0) return;
  // A view_y of 80 gives span 640 and ratio 1.0, so value 50 becomes offset 50.
  s->yratio = static_cast<float>(span / 640.0);
  s->yoffset = static_cast<int32_t>(value * s->yratio);
}

void home_scroll_horizontal(home_scroll_t* s, int32_t value, int32_t view1_w) {
  int32_t span = 1000 - view1_w;
  if (span < 0) return;
  s->xratio = static_cast<float>(span * 0.001);
  s->xoffset = static_cast<int32_t>(value * s->xratio);
}

int32_t home_scroll_virtual_width(int32_t view1_w) { return view1_w > 1000 ? view1_w : 1000; }
