// The system's font configuration, read ahead on a thread of its own while
// the window program connects to the window system, one file per platform
// (font_config_posix.cpp, font_config_win32.cpp). Qt's first font reads it
// otherwise, on the GUI thread, after the connection.
#pragma once

#include <cstdint>

// Starts the reading; at most once, before the Qt application is made.
// Does nothing where Qt reads no font configuration of ours (Windows), or
// where fontconfig is not in the process.
void font_config_read_ahead();
// Waits until the reading started above has ended, at most `ms`; at once
// when none was started. Call it before the first font is asked for, so
// that fontconfig is not read twice at the same time.
void font_config_wait(uint32_t ms);
