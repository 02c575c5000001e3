// A stand-in home page for the code-view hooks: named integer widgets, an
// "mledit" that can be missing or refuse its text, and the log lines
// printed meanwhile. One per test; it removes the hooks and the log sink
// when it goes.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct fake_code_view {
  fake_code_view();
  ~fake_code_view();
  fake_code_view(const fake_code_view&) = delete;
  fake_code_view& operator=(const fake_code_view&) = delete;

  std::map<std::string, int32_t> values;  // widgets present and their values
  bool has_mledit = true;
  std::string text;       // last text "mledit" accepted
  int set_calls = 0;      // attempts to set it, accepted or not
  std::vector<std::string> log;

  bool logged(const std::string& line) const;
};
