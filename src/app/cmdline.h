// The program's command line: one text split into at most six entries after
// the fixed entry 0, and the start-up parameters taken from entries 1 to 3.
// Qt-free and pure, so start-up can be checked without a display.
#pragma once

#include <cstdint>
#include <string>

constexpr int CMDLINE_MAX_ENTRIES = 7;  // entry 0 and six taken from the line
constexpr const char* CMDLINE_ENTRY0 = "tarnwick.exe";

// Splits line in place (quotes and blanks become terminating zeros) and points
// argv[0..count-1] into it; entry 0 is CMDLINE_ENTRY0. A null or empty line
// gives count 1 with argv[1] null. Blanks are ' ' only. A double quote at the
// start of an entry opens it; an unclosed quote runs to the end of the line.
// Returns the count, never above CMDLINE_MAX_ENTRIES.
int cmdline_split(char* line, const char* argv[CMDLINE_MAX_ENTRIES]);

// POSIX hands us argv already split; rebuild one line that the split above
// turns back into the same entries (arguments that are empty or hold a blank
// are quoted; a quote inside an argument cannot be expressed and is kept as is).
std::string cmdline_join(int argc, const char* const* argv);

struct start_params_t {
  int32_t width = 1280;
  int32_t height = 750;
  bool console = false;
};

// Width from entry 1, height from entry 2, console flag from entry 3, each only
// when the count reaches it; no range check (tk_atoi / tk_atob decide).
start_params_t cmdline_params(int argc, const char* const* argv);

// Takes "--lang VALUE" or "--lang=VALUE" out of argv (the entries after it
// move up, *argc shrinks), wherever it stands, so the positional entries
// above read as without it. True with *value set when it was there; a
// "--lang" with nothing after it gives an empty value. The last one wins.
bool cmdline_take_lang(int* argc, char** argv, std::string* value);
