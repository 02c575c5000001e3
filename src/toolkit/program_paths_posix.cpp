#include <limits.h>
#include <unistd.h>

#include "toolkit/program_paths.h"

std::string program_folder() {
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  const std::string p(exe, static_cast<size_t>(n));
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) return "";
  return path_normalised(slash == 0 ? "/" : p.substr(0, slash));
}
