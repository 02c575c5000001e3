#include "toolkit/leak_report.h"

#include <cstddef>
#include <vector>

namespace {

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string trimmed_left(const std::string& s) {
  size_t i = s.find_first_not_of(" \t");
  return i == std::string::npos ? "" : s.substr(i);
}

bool is_frame(const std::string& line) {
  const std::string t = trimmed_left(line);
  return t.size() > 1 && t[0] == '#' && t[1] >= '0' && t[1] <= '9';
}

bool is_record_header(const std::string& line) {
  return starts_with(line, "Direct leak of ") || starts_with(line, "Indirect leak of ");
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

bool leak_frame_is_system(const std::string& frame) {
  static const char* const kSystemDirs[] = {"/lib/", "/lib32/", "/lib64/", "/usr/lib/", "/usr/lib32/", "/usr/lib64/"};
  // Where the frame is: its last word, a module "(/usr/lib/x/libQt6Core.so.6+0x1e3b)"
  // when the library has no line information, else "file:line[:column]".
  size_t end = frame.find_last_not_of(" \t\r");
  if (end == std::string::npos) return false;
  size_t start = frame.find_last_of(" \t", end);
  const std::string where = frame.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
  const size_t plus = where.rfind("+0x");
  if (where.size() > 2 && where.front() == '(' && where.back() == ')' && plus != std::string::npos) {
    const std::string module = where.substr(1, plus - 1);
    for (const char* dir : kSystemDirs)
      if (starts_with(module, dir)) return true;
    return false;
  }
  const size_t colon = where.find(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= where.size() || where[colon + 1] < '0' ||
      where[colon + 1] > '9')
    return false;  // nowhere known: counted as ours
  // The program's sources are built with absolute paths; the C library and
  // the sanitizer runtime name theirs from their own build folders.
  if (where[0] != '/') return true;
  return where.find("/libsanitizer/") != std::string::npos || where.find("/compiler-rt/") != std::string::npos;
}

std::string leak_report_ours(const std::string& report) {
  const std::vector<std::string> lines = lines_of(report);
  std::string out;
  size_t i = 0;
  while (i < lines.size()) {
    if (lines[i].find("ERROR: LeakSanitizer: detected memory leaks") == std::string::npos) {
      out += lines[i++] + "\n";
      continue;
    }
    // One leak report: its records up to its summary line, and the rule
    // of '=' the sanitizer puts before it.
    size_t rule = out.size();
    if (i > 0 && !lines[i - 1].empty() && lines[i - 1].find_first_not_of('=') == std::string::npos)
      rule = out.size() - lines[i - 1].size() - 1;
    std::string block = out.substr(rule) + lines[i++] + "\n";
    out.resize(rule);
    int kept = 0, left_out = 0;
    while (i < lines.size() && !starts_with(lines[i], "SUMMARY: ")) {
      if (!is_record_header(lines[i])) {
        block += lines[i++] + "\n";
        continue;
      }
      std::string record = lines[i++] + "\n";
      bool all_system = true;
      int frames = 0;
      while (i < lines.size() && is_frame(lines[i])) {
        all_system = all_system && leak_frame_is_system(lines[i]);
        frames++;
        record += lines[i++] + "\n";
      }
      if (i < lines.size() && lines[i].empty()) record += lines[i++] + "\n";
      if (all_system && frames > 0) {
        left_out++;
      } else {
        kept++;
        block += record;
      }
    }
    if (i < lines.size()) block += lines[i++] + "\n";  // the summary
    if (kept > 0) {
      out += block;
      if (left_out > 0)
        out += "(" + std::to_string(left_out) + " leak(s) with every frame in a system library left out)\n";
    }
  }
  // Only blank lines left: nothing to report.
  return out.find_first_not_of(" \t\r\n") == std::string::npos ? "" : out;
}
