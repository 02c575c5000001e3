// Port discovery on Windows: the DOS device names the system knows.
#include <windows.h>

#include <cstring>

#include "serial/com_channel.h"
#include "serial/com_discovery.h"

namespace {
constexpr DWORD kNamesSize = 65535;
}  // namespace

std::vector<com_port_found_t> com_ports_find() {
  std::vector<com_port_found_t> found;
  auto* names = static_cast<char*>(GlobalAlloc(GPTR, kNamesSize));
  if (!names) return found;
  DWORD n = QueryDosDeviceA(nullptr, names, kNamesSize);
  if (n == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
    // Once more into a fresh zero-filled buffer of the same size.
    GlobalFree(names);
    names = static_cast<char*>(GlobalAlloc(GPTR, kNamesSize));
    if (!names) return found;
    n = QueryDosDeviceA(nullptr, names, kNamesSize);
  }
  if (n == 0) {
    GlobalFree(names);
    return found;
  }
  // Names ended by a zero byte each, the list by an empty name.
  for (const char* p = names; p < names + n && *p; p += std::strlen(p) + 1) {
    std::string name(p);
    if (com_dos_name_is_port(name)) found.push_back({name, com_dos_name_line(name)});
  }
  GlobalFree(names);
  return found;
}

void com_port_map_from_found(const std::vector<com_port_found_t>&) {
  if (com_port_map_size() == 0) com_port_map_fill_com_names();
}
