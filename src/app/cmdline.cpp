/*
 * Converts between one writable text and an argument vector, and reads start-up parameters from
 * the vector by position. The split stores pointers into the caller's buffer, so that buffer must
 * outlive the vector. Taking out the language option compacts the vector in place, so it has to
 * run before the parameters are read.
 */
#include "app/cmdline.h"

#include <cstring>

#include "toolkit/tk_core.h"

int cmdline_split(char* line, const char* argv[CMDLINE_MAX_ENTRIES]) {
  for (int i = 0; i < CMDLINE_MAX_ENTRIES; i++) argv[i] = nullptr;
  argv[0] = CMDLINE_ENTRY0;
  if (line == nullptr || *line == '\0') return 1;

  char* p = line;
  int i = 1;
  for (; i < CMDLINE_MAX_ENTRIES; i++) {
    if (*p == '"') {
      argv[i] = ++p;
      char* close = strchr(p, '"');
      if (close == nullptr) return i + 1;
      *close = '\0';
      p = close + 1;
      if (*p == '\0') return i + 1;
    } else {
      argv[i] = p;
      char* blank = strchr(p, ' ');
      if (blank == nullptr) return i + 1;
      p = blank;
    }
    while (*p == ' ') *p++ = '\0';
  }
  // All six taken with text left over: the rest is ignored. The count stays
  // within the vector (counting one past it would let a reader run off it).
  return CMDLINE_MAX_ENTRIES;
}

std::string cmdline_join(int argc, const char* const* argv) {
  std::string line;
  for (int i = 1; i < argc && argv[i] != nullptr; i++) {
    if (i > 1) line += ' ';
    const char* a = argv[i];
    // Without quotes, an empty argument would vanish among the blanks when the line is split
    // again.
    bool quote = *a == '\0' || strchr(a, ' ') != nullptr;
    if (quote) line += '"';
    line += a;
    if (quote) line += '"';
  }
  return line;
}

start_params_t cmdline_params(int argc, const char* const* argv) {
  start_params_t p;
  if (argc >= 2) p.width = tk_atoi(argv[1]);
  if (argc >= 3) p.height = tk_atoi(argv[2]);
  if (argc >= 4) p.console = tk_atob(argv[3]);
  return p;
}

bool cmdline_take_lang(int* argc, char** argv, std::string* value) {
  bool found = false;
  int out = 1;
  for (int i = 1; i < *argc; i++) {
    const char* a = argv[i];
    if (std::strcmp(a, "--lang") == 0) {
      found = true;
      *value = i + 1 < *argc ? argv[++i] : "";
    } else if (std::strncmp(a, "--lang=", 7) == 0) {
      found = true;
      *value = a + 7;
    } else {
      argv[out++] = argv[i];
    }
  }
  // Clears the vacated tail: {exe, --lang, en, 800} becomes {exe, 800, null, null} with a count of
  // 2.
  for (int i = out; i < *argc; i++) argv[i] = nullptr;
  *argc = out;
  return found;
}
