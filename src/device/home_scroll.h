// Scrolling arithmetic of the home page's work area: the scroll bars move a
// fixed design area (1000 wide, 720 high) whatever the window's size.
#pragma once

#include <cstdint>

struct home_scroll_t {
  int32_t xoffset = 0;
  int32_t yoffset = 0;
  float xratio = 0.1f;  // pixels of offset per bar unit
  float yratio = 0.1f;
};

// Vertical bar moved to value, the view "view" standing at view_y (1 when it
// is missing). A negative span keeps the previous ratio and offset.
void home_scroll_vertical(home_scroll_t* s, int32_t value, int32_t view_y);
// Horizontal bar moved to value, "view1" being view1_w wide (1 when missing).
void home_scroll_horizontal(home_scroll_t* s, int32_t value, int32_t view1_w);
// The work area's virtual width for a "view1" of width w (1280 when missing).
int32_t home_scroll_virtual_width(int32_t view1_w);
