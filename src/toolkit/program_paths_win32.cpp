#include <windows.h>

#include <vector>

#include "toolkit/program_paths.h"

std::string program_folder() {
  std::vector<wchar_t> exe(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (n == 0) return "";
    if (n < exe.size()) {
      exe.resize(n);
      break;
    }
    if (exe.size() >= 32768) return "";
    exe.resize(exe.size() * 2);
  }
  // The rest of the program opens files by narrow (code page) names.
  const int len = WideCharToMultiByte(CP_ACP, 0, exe.data(), static_cast<int>(exe.size()), nullptr, 0, nullptr, nullptr);
  if (len <= 0) return "";
  std::string p(static_cast<size_t>(len), '\0');
  WideCharToMultiByte(CP_ACP, 0, exe.data(), static_cast<int>(exe.size()), p.data(), len, nullptr, nullptr);
  const size_t sep = p.find_last_of("\\/");
  return sep == std::string::npos ? "" : path_normalised(p.substr(0, sep + 1));
}

// The Windows zip keeps everything beside bin\: no user folders.
user_dirs_t user_dirs() { return {}; }
