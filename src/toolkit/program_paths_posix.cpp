/*
 * Finds the executable's folder through the /proc/self/exe link, so neither argv[0] nor PATH
 * matters, and gathers the home folder and XDG variables for user_dirs_of to judge.
 */
#include <limits.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "toolkit/program_paths.h"

std::string program_folder() {
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "";
  // readlink writes no terminating zero, so the length it returned bounds the string.
  const std::string p(exe, static_cast<size_t>(n));
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) return "";
  return path_normalised(slash == 0 ? "/" : p.substr(0, slash));
}

user_dirs_t user_dirs() {
  std::string home;
  // A relative HOME counts as unset and leads to the password database.
  if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') {
    home = h;
  } else {
    // A program started without HOME (a service, env -i) is still someone's.
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr)
      home = found->pw_dir;
  }
  return user_dirs_of(home.empty() ? nullptr : home.c_str(), std::getenv("XDG_STATE_HOME"),
                      std::getenv("XDG_CONFIG_HOME"), std::getenv("XDG_CACHE_HOME"));
}
