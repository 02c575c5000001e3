// Port discovery on Linux: the kernel's serial devices and the simulator's links.
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "serial/com_channel.h"
#include "serial/com_discovery.h"

namespace {

std::vector<std::string> dir_names(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

bool is_char_device(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

// The kernel creates ttyS0.. whether or not a UART sits behind them; only a
// port whose type is known answers. The type is read from sysfs: opening the
// port to ask would raise and drop DTR on whatever is attached at every scan,
// and would hide every port from a user without access to the devices.
bool uart_answers(const std::string& sys_entry, const std::string& dev_path) {
  if (FILE* f = std::fopen((sys_entry + "/type").c_str(), "r")) {
    int type = -1;
    const bool read = std::fscanf(f, "%d", &type) == 1;
    std::fclose(f);
    if (read) return type != PORT_UNKNOWN;
  }
  int fd = open(dev_path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  serial_struct info{};
  bool ok = ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
  close(fd);
  return ok;
}

}  // namespace

std::vector<com_port_found_t> com_ports_find() {
  std::vector<com_port_found_t> found;
  const std::string sys = "/sys/class/tty";
  for (const std::string& name : dir_names(sys)) {
    struct stat st;
    if (lstat((sys + "/" + name + "/device").c_str(), &st) != 0) continue;
    std::string path = "/dev/" + name;
    if (!is_char_device(path)) continue;
    if (name.rfind("ttyS", 0) == 0 && !uart_answers(sys + "/" + name, path)) continue;
    found.push_back({name, path});
  }
  const std::string sim = com_sim_dir();
  for (const std::string& name : dir_names(sim)) {
    std::string path = sim + "/" + name;
    struct stat st;
    // A link whose simulator has gone points nowhere: not a port.
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || !is_char_device(path)) continue;
    found.push_back({name, path});
  }
  return found;
}

void com_port_map_from_found(const std::vector<com_port_found_t>& ports) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& p : ports) entries.emplace_back(p.name, p.path);
  com_port_map_replace(entries);
}
