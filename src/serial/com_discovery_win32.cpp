// Port discovery on Windows: the DOS device names the system knows, and the
// COM names that only opening finds.
#include <windows.h>
// windows.h first: setupapi.h needs its types.
#include <setupapi.h>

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

com_port_found_t port_named(const std::string& name) {
  com_port_found_t port;
  port.name = name;
  port.path = com_dos_name_line(name);
  return port;
}

// COM name -> friendly name of every present device of the ports class, as
// the device manager shows them. Empty where the system keeps none (Wine's
// serial ports have no device entries).
std::vector<std::pair<std::string, std::string>> friendly_names() {
  std::vector<std::pair<std::string, std::string>> names;
  // GUID_DEVCLASS_PORTS, spelled here so no GUID library is needed.
  static const GUID kPortsClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
  HDEVINFO set = SetupDiGetClassDevsA(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return names;
  SP_DEVINFO_DATA info{};
  info.cbSize = sizeof(info);
  for (DWORD i = 0; i < 4096 && SetupDiEnumDeviceInfo(set, i, &info); i++) {
    HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) continue;
    char port[64] = {};
    DWORD size = sizeof(port) - 1, type = 0;
    const LONG r = RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(port), &size);
    RegCloseKey(key);
    if (r != ERROR_SUCCESS || type != REG_SZ) continue;
    char friendly[256] = {};
    if (!SetupDiGetDeviceRegistryPropertyA(set, &info, SPDRP_FRIENDLYNAME, nullptr, reinterpret_cast<BYTE*>(friendly),
                                           sizeof(friendly) - 1, nullptr))
      continue;
    names.emplace_back(port, friendly);
  }
  SetupDiDestroyDeviceInfoList(set);
  return names;
}

}  // namespace

std::vector<com_port_found_t> com_ports_find(const std::string&) {
  std::vector<com_port_found_t> found;
  std::vector<std::string> listed;
  for (const std::string& name : dos_device_names()) {
    if (!com_dos_name_is_port(name)) continue;
    found.push_back(port_named(name));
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
    if (!known && com_name_opens(name)) found.push_back(port_named(name));
  }
  const auto friendly = friendly_names();
  for (com_port_found_t& port : found)
    for (const auto& [name, text] : friendly)
      if (name == port.name) port.friendly = text;
  return found;
}

void com_port_map_from_found(const std::vector<com_port_found_t>&) {
  if (com_port_map_size() == 0) com_port_map_fill_com_names();
}
