// Port discovery on Linux: the kernel's serial devices and the simulator's links.
#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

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

// First line of a sysfs attribute, empty when there is none.
std::string attr(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    char buf[256];
    if (std::fgets(buf, sizeof(buf), f)) text = buf;
    std::fclose(f);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string link_target(const std::string& link) {
  char buf[PATH_MAX];
  const ssize_t n = readlink(link.c_str(), buf, sizeof(buf) - 1);
  return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

std::string last_element(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string link_target_name(const std::string& link) { return last_element(link_target(link)); }

// Fills in what sysfs says of the tty's device: a USB adapter is the first
// parent folder (within the sysfs tree) holding idVendor; usb-serial ports
// sit one level below the interface, ACM ports at the interface itself.
void describe_from_sysfs(com_port_found_t& port, const std::string& sys_root, const std::string& tty_entry) {
  char resolved[PATH_MAX];
  if (!realpath((tty_entry + "/device").c_str(), resolved)) return;
  char sys_resolved[PATH_MAX];
  const std::string top = realpath(sys_root.c_str(), sys_resolved) ? sys_resolved : sys_root;
  std::string dir = resolved;
  for (int depth = 0; depth < 8 && dir.size() > top.size() && dir.rfind(top, 0) == 0; depth++) {
    // Since Linux 6.5 a UART's tty hangs below a "port" and a "ctrl" device
    // of the serial-base bus: the driver that names the UART is further up.
    const std::string driver = link_target(dir + "/driver");
    if (port.driver.empty() && !driver.empty() && driver.find("/bus/serial-base/") == std::string::npos)
      port.driver = last_element(driver);
    if (access((dir + "/idVendor").c_str(), R_OK) == 0) {
      port.kind = "USB";
      port.vendor_id = attr(dir + "/idVendor");
      port.product_id = attr(dir + "/idProduct");
      port.manufacturer = attr(dir + "/manufacturer");
      port.product = attr(dir + "/product");
      port.serial = attr(dir + "/serial");
      port.driver.clear();  // the adapter's identifiers say more
      return;
    }
    const size_t slash = dir.find_last_of('/');
    if (slash == std::string::npos) break;
    dir.resize(slash);
  }
  port.kind = "on-board";
}

}  // namespace

std::vector<com_port_found_t> com_ports_find(const std::string& root) {
  std::vector<com_port_found_t> found;
  const std::string sys = root + "/sys/class/tty";
  // The stable names, each a link to ../../NAME.
  const std::string by_id_dir = root + "/dev/serial/by-id";
  std::vector<std::pair<std::string, std::string>> by_id;  // tty name, link path
  for (const std::string& link : dir_names(by_id_dir))
    by_id.emplace_back(link_target_name(by_id_dir + "/" + link), by_id_dir + "/" + link);
  for (const std::string& name : dir_names(sys)) {
    struct stat st;
    if (lstat((sys + "/" + name + "/device").c_str(), &st) != 0) continue;
    std::string path = root + "/dev/" + name;
    if (!is_char_device(path)) continue;
    if (name.rfind("ttyS", 0) == 0 && !uart_answers(sys + "/" + name, path)) continue;
    com_port_found_t port;
    port.name = name;
    port.path = path;
    describe_from_sysfs(port, root + "/sys", sys + "/" + name);
    for (const auto& [tty, link] : by_id)
      if (tty == name && port.by_id.empty()) port.by_id = link;
    found.push_back(port);
  }
  const std::string sim = com_sim_dir();
  for (const std::string& name : dir_names(sim)) {
    std::string path = sim + "/" + name;
    struct stat st;
    // A link whose simulator has gone points nowhere: not a port.
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || !is_char_device(path)) continue;
    com_port_found_t port;
    port.name = name;
    port.path = path;
    port.kind = "simulated";
    found.push_back(port);
  }
  return found;
}

void com_port_map_from_found(const std::vector<com_port_found_t>& ports) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (const auto& p : ports) entries.emplace_back(p.name, p.path);
  com_port_map_replace(entries);
}
