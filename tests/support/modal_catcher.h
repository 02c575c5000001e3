// Ends a modal window from inside its own loop and keeps the text it showed.
#pragma once

#include <string>

#include "toolkit/tk_gui.h"

// A repeating timer looks for the named window under the window manager, copies its text and quits
// it with the chosen code, so the test blocked in the modal call gets control back.
struct modal_catcher_t {
  std::string window;
  std::string text_widget;
  int32_t code;
  std::string text;  // of the last one seen
  int seen = 0;
  uint32_t timer = 0;

  explicit modal_catcher_t(const char* window_name = "err_display", const char* text_name = "err_str",
                           int32_t quit_code = 0)
      : window(window_name), text_widget(text_name), code(quit_code) {
    timer = timer_add(&modal_catcher_t::tick, this, 10);
  }
  // The timer keeps a raw pointer to this object, hence also the deleted copies.
  ~modal_catcher_t() { timer_remove(timer); }
  modal_catcher_t(const modal_catcher_t&) = delete;
  modal_catcher_t& operator=(const modal_catcher_t&) = delete;

  static ret_t tick(void* ctx) {
    auto* self = static_cast<modal_catcher_t*>(ctx);
    widget_t* d = widget_child(window_manager(), self->window.c_str());
    if (d == nullptr) return RET_REPEAT;
    widget_t* s = self->text_widget.empty() ? nullptr : widget_lookup(d, self->text_widget.c_str(), true);
    self->text = s ? widget_get_text_string(s) : "";
    self->seen++;
    dialog_quit(d, self->code);
    // Still repeating, so one catcher can end several windows in turn.
    return RET_REPEAT;
  }
};
