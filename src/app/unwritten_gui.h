// Changes the module has not had: each family's code text as the next write
// would send it, against the one last read from or written to the module
// (before either, the one the family showed first). The home page marks the
// shown family's, and asks before the module's configuration replaces the
// pages (the read, the data button's read). GUI thread.
#pragma once

#include "device/dev_info.h"
#include "toolkit/tk_gui.h"

// The marker beside the model and the question with its three answers.
struct unwritten_texts_t {
  const char* marker;
  const char* title;
  const char* question;
  const char* write_first;
  const char* discard;
  const char* cancel;
};
extern const unwritten_texts_t UNWRITTEN_TEXTS;

// The question's results (dialog codes); anything else (the window closed) cancels.
enum unwritten_choice_t : int { UNWRITTEN_CANCEL = 0, UNWRITTEN_WRITE_FIRST = 101, UNWRITTEN_DISCARD = 102 };

// The window of the question, its widgets.
#define UNWRITTEN_PROMPT_WINDOW "unwritten_prompt"
#define UNWRITTEN_MARKER_WIDGET "label_unwritten"

// Binds the home page: the code view's changes and the end of operations
// re-evaluate, the question's window is registered, and every family that
// exists takes what it shows as its starting point.
void unwritten_install(widget_t* home);
// The family's pages differ from what the module was last known to hold.
// Known only while no worker holds the family (else the last answer).
bool unwritten_changes(family_t family);
// Re-evaluates the shown family and shows or hides the marker.
void unwritten_update(widget_t* home);
// Before the module's configuration replaces the pages: true to go on now.
// With unwritten changes it asks; "write first" starts the write and runs
// the action (a click handler of the home page, called with it) once the
// write succeeded (false now), "discard" goes on, "cancel" does nothing.
bool unwritten_confirm_replace(widget_t* home, event_func_t action);
// Every family's starting point taken again from what it shows, nothing
// pending (tests start each case from there).
void unwritten_reset();
