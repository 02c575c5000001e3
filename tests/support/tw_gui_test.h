// Helpers for GUI tests: pumping the Qt loop, bounded waits, clicks and
// typing by widget name, screenshots, and the fixture descriptions.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/tk_gui.h"

namespace tw_test {

// Processes events for ms milliseconds.
void pump(int ms);
// Processes events until pred holds or timeout_ms passed; pred's last answer.
bool wait_gui(std::function<bool()> pred, int timeout_ms);

// Clicks (press and release, left button) in the middle of the widget named
// name under parent; false when there is none.
bool click(widget_t* parent, const char* name);
bool click(widget_t* widget);
// Types text into the widget (key by key, as a user would).
void type_text(widget_t* widget, const std::string& text);
void press_enter(widget_t* widget);
// Gives the widget keyboard focus and waits until it has it.
bool focus(widget_t* widget);
// Takes the focus away again (the widget hears its blur).
void unfocus(widget_t* widget);
// Selects the whole text of the focused widget, as Ctrl+A does.
void select_all(widget_t* widget);
// Deletes the selected text, as the Delete key does.
void erase_selection(widget_t* widget);
// A wheel turn over the widget: dy > 0 away from the user.
void wheel(widget_t* widget, int dy);

// Answers the program's file dialogs (Qt's own) while it lives, as a user
// would: keeps the name the dialog offers, types the answer into its file
// name field key by key and presses Enter, and says yes when asked whether
// to replace a file; an empty answer presses Escape instead.
struct file_dialog_answerer {
  std::string answer;
  std::string suggested;  // the file name the last dialog offered
  bool saving = false;    // the last dialog was one to save with
  int asked = 0;
  file_dialog_answerer();
  ~file_dialog_answerer();
  file_dialog_answerer(const file_dialog_answerer&) = delete;
  file_dialog_answerer& operator=(const file_dialog_answerer&) = delete;

 private:
  struct watch_t;
  watch_t* watch_;
};

// PNG of the widget as drawn, under <source>/build/screenshots/ (or
// $TARNWICK_SCREENSHOT_DIR); returns the file path ("" on failure).
std::string save_screenshot(widget_t* widget, const std::string& name);

// <source>/tests/fixtures/ui
std::string fixture_ui_dir();
// Makes `root` (for tk_set_ui_root) stand for a set of layouts: each
// (name, fixture) is the fixture layout `fixture` under that name, or the
// program's layout `name` when `fixture` is empty.
void register_ui_root(const std::string& root, const std::vector<std::pair<std::string, std::string>>& picks);
// Closes every open window and dialog (modal ones are ended with code 0).
void close_all_windows();

// Windows and pages are the fixture layouts (tests/fixtures/ui, compiled
// in) while it lives.
struct fixture_ui_scope {
  fixture_ui_scope();
  ~fixture_ui_scope();
};

}  // namespace tw_test
