#include "toolkit/program_paths.h"

#include <filesystem>
#include <system_error>

std::string path_normalised(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(path), ec);
  if (ec) p = path;
  p = p.lexically_normal();
  // "x/log/" and "x/log" name one folder; the text keeps no trailing separator.
  if (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
  return p.make_preferred().string();
}
