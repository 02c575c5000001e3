// Port discovery on Windows: the DOS device names the system knows, and the
// COM names that only opening finds.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "serial/com_channel.h"
#include "serial/com_discovery.h"

namespace {

// Every DOS device name, in the system's order; empty when the call fails.
std::vector<std::string> dos_device_names() {
  std::vector<std::string> names;
  // A system with many devices needs more than the first guess: grown
  // until the list fits (bounded: the list is never near that large).
  for (DWORD size = 65536; size <= (64u << 20); size *= 4) {
    auto* buffer = static_cast<char*>(GlobalAlloc(GPTR, size));
    if (!buffer) return names;
    const DWORD n = QueryDosDeviceA(nullptr, buffer, size);
    const DWORD error = n == 0 ? GetLastError() : 0;
    // Names ended by a zero byte each, the list by an empty name.
    for (const char* p = buffer; p < buffer + n && *p; p += std::strlen(p) + 1) names.emplace_back(p);
    GlobalFree(buffer);
    if (n != 0 || error != ERROR_INSUFFICIENT_BUFFER) return names;
  }
  return names;
}

// A COM name that opens, or that another program holds open. Opened for
// no access and closed at once; a name that does not exist opens nothing.
bool com_name_opens(const std::string& name) {
  const std::string path = "\\\\.\\" + name;
  HANDLE h = CreateFileA(path.c_str(), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return true;
  }
  const DWORD error = GetLastError();
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_BUSY;
}

}  // namespace

std::vector<com_port_found_t> com_ports_find() {
  std::vector<com_port_found_t> found;
  std::vector<std::string> listed;
  for (const std::string& name : dos_device_names()) {
    if (!com_dos_name_is_port(name)) continue;
    found.push_back({name, com_dos_name_line(name)});
    listed.push_back(name);
  }
  // The device list holds only the ports a driver registered. Wine's holds
  // those its mount manager made at start (COM1 for /dev/ttyS0): a COM name
  // linked into the prefix's dosdevices folder opens, but no listing call
  // (QueryDosDevice of all names or of that one, HARDWARE\DEVICEMAP\SERIALCOMM)
  // shows it, also after a restart. Windows lists every port it has, so
  // there these opens only meet names that do not exist. The names are
  // those of the port-path map.
  for (int n = 1; n < 500; n++) {
    const std::string name = "COM" + std::to_string(n);
    bool known = false;
    for (const std::string& l : listed) known = known || l == name;
    if (!known && com_name_opens(name)) found.push_back({name, com_dos_name_line(name)});
  }
  return found;
}

void com_port_map_from_found(const std::vector<com_port_found_t>&) {
  if (com_port_map_size() == 0) com_port_map_fill_com_names();
}
