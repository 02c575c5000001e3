// The serial layer's Win32 backend, one step per run, driven by the Wine
// tests of the Linux build (tests/wine/): each command prints one line of
// "key=value" results that the test checks against what the simulator saw.
//
//   win_serial_probe read PORT N           open, set up, read N bytes
//   win_serial_probe write PORT HEX        open, set up, write the bytes
//   win_serial_probe exchange PORT HEX N   write the bytes, then read N
//   win_serial_probe mode PORT config|transfer
//   win_serial_probe exclusive PORT        open, then try a second open
//   win_serial_probe resolve TEXT strict|lenient
//   win_serial_probe ports                 the COM/LPT names Windows knows
//   win_serial_probe wine                  1 when running under Wine
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "serial/com_channel.h"
#include "serial/com_discovery.h"

namespace {

uint64_t now_ms() {
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// As a connect does it: exclusive open, queue sizes, time-outs and line, purge.
serial_port_t* open_set_up(const char* text) {
  com_open_t o = com_open(text, false, com_timing_base());
  if (!o.port) {
    std::printf("open=failed status=%d error=%d path=%s\n", int(o.status), o.os_error, o.path.c_str());
    return nullptr;
  }
  o.port->set_queue_sizes(COM_QUEUE_SIZE, COM_QUEUE_SIZE);
  o.port->configure(serial_line_t{});
  o.port->purge(true, true);
  return o.port;
}

void print_io(const com_io_t& io, uint64_t ms, const uint8_t* bytes) {
  std::printf("fail=%d count=%u ms=%llu error=%d bytes=", int(io.fail), io.count, (unsigned long long)ms, io.os_error);
  for (uint32_t i = 0; bytes && i < io.count; i++) std::printf("%02X", bytes[i]);
  std::printf("\n");
}

std::vector<uint8_t> unhex(const char* text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; text[i] && text[i + 1]; i += 2) out.push_back(uint8_t(std::strtoul(std::string(text + i, 2).c_str(), nullptr, 16)));
  return out;
}

bool under_wine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "wine") {
    std::printf("wine=%d\n", under_wine() ? 1 : 0);
    return 0;
  }
  if (cmd == "ports") {
    for (const com_port_found_t& p : com_ports_find()) std::printf("port=%s line=%s\n", p.name.c_str(), p.path.c_str());
    return 0;
  }
  if (cmd == "resolve" && argc == 4) {
    (void)serial_backend();  // the backend's port-path map
    std::string path;
    com_resolve_t r = serial_backend()->resolve(argv[2], std::strcmp(argv[3], "strict") == 0, &path);
    std::printf("resolve=%s path=%s\n", r == COM_RESOLVE_OK ? "ok" : "bad", path.c_str());
    return 0;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: win_serial_probe read|write|mode|exclusive|resolve|ports|wine ...\n");
    return 2;
  }
  serial_port_t* port = open_set_up(argv[2]);
  if (!port) return 1;
  int rc = 0;
  if (cmd == "read" && argc == 4) {
    std::vector<uint8_t> buf(std::strtoul(argv[3], nullptr, 10));
    const uint64_t t0 = now_ms();
    com_io_t io = com_read(port, buf.data(), uint32_t(buf.size()));
    print_io(io, now_ms() - t0, buf.data());
  } else if (cmd == "write" && argc == 4) {
    std::vector<uint8_t> bytes = unhex(argv[3]);
    const uint64_t t0 = now_ms();
    com_io_t io = com_write(port, bytes.data(), uint32_t(bytes.size()));
    print_io(io, now_ms() - t0, nullptr);
  } else if (cmd == "exchange" && argc == 5) {
    std::vector<uint8_t> bytes = unhex(argv[3]);
    std::vector<uint8_t> buf(std::strtoul(argv[4], nullptr, 10));
    com_io_t io = com_write(port, bytes.data(), uint32_t(bytes.size()));
    const uint64_t t0 = now_ms();
    if (io.ok()) io = com_read(port, buf.data(), uint32_t(buf.size()));
    print_io(io, now_ms() - t0, buf.data());
  } else if (cmd == "mode" && argc == 4) {
    com_io_t io = com_send_mode(port, std::strcmp(argv[3], "transfer") == 0 ? COM_MODE_TRANSFER : COM_MODE_CONFIG);
    print_io(io, 0, nullptr);
  } else if (cmd == "exclusive") {
    int err = 0;
    serial_port_t* second = serial_backend()->open(port->path(), &err);
    std::printf("second=%s error=%d\n", second ? "opened" : "refused", err);
    if (second) serial_backend()->close(second);
  } else {
    std::fprintf(stderr, "win_serial_probe: bad command %s\n", cmd.c_str());
    rc = 2;
  }
  com_close(port);
  return rc;
}
