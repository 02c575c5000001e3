#include "serial/com_discovery.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fstream>

#include "serial_fixture.h"
#include "tw_test.h"

using namespace serial_test;

namespace {

widget_t* const kWin = reinterpret_cast<widget_t*>(uintptr_t(0x5100));

struct gui_rec_t {
  std::mutex m;
  std::vector<std::string> steps;  // "reset", "<index> <name>", "error <text>"
  bool wrong_win = false;
};
gui_rec_t& gui() {
  static auto* g = new gui_rec_t;
  return *g;
}

ret_t rec_reset(void*) {
  std::lock_guard<std::mutex> g(gui().m);
  gui().steps.push_back("reset");
  return RET_OK;
}
ret_t rec_item(void* ctx) {
  auto* item = static_cast<tk_object_t*>(ctx);
  std::lock_guard<std::mutex> g(gui().m);
  gui().steps.push_back(std::to_string(tk_object_get_prop_uint32(item, "com_index", 999)) + " " +
                        tk_object_get_prop_string(item, "com_name"));
  if (tk_object_get_prop_pointer(item, "win") != kWin) gui().wrong_win = true;
  tk_object_unref(item);
  return RET_OK;
}
ret_t rec_error(void* ctx) {
  std::lock_guard<std::mutex> g(gui().m);
  gui().steps.push_back(std::string("error ") + static_cast<const char*>(ctx));
  return RET_OK;
}

std::vector<std::string> file_lines(const char* path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

int count(const std::vector<std::string>& v, const std::string& s) { return int(std::count(v.begin(), v.end(), s)); }

}  // namespace

class ComDiscoveryTest : public SerialTest {
 protected:
  void SetUp() override {
    SerialTest::SetUp();
    com_discovery_set_steps({rec_reset, rec_item, rec_error});
    std::lock_guard<std::mutex> g(gui().m);
    gui().steps.clear();
    gui().wrong_win = false;
  }
  void TearDown() override {
    com_periodic_stop(true);
    pump_until([] { return !com_scan_running(); }, 3000);
    com_discovery_set_steps({});
    SerialTest::TearDown();
  }
  std::vector<std::string> steps() {
    idle_manual_pump();
    std::lock_guard<std::mutex> g(gui().m);
    return gui().steps;
  }
  std::string sim_line(const char* link) { return (sim_dir / link).string(); }
};

TEST_F(ComDiscoveryTest, SimulatorPortIsListedAndMapped) {
  sim("QRN260F", "simA");
  // Not ports: a link whose simulator has gone, and a plain file.
  std::filesystem::create_symlink("/nonexistent/pts/9", sim_dir / "gone");
  std::ofstream(sim_dir / "notes") << "x";

  ASSERT_EQ(com_enumerate(), 0);
  std::vector<std::string> lines = file_lines(COM_LIST_FILE);
  EXPECT_EQ(count(lines, sim_line("simA")), 1);
  EXPECT_EQ(count(lines, sim_line("gone")), 0);
  EXPECT_EQ(count(lines, sim_line("notes")), 0);
  for (const std::string& l : lines) EXPECT_EQ(l.find('\r'), std::string::npos);
  EXPECT_NE(log_text().find("simA\n"), std::string::npos);

  std::string path;
  ASSERT_TRUE(com_port_map_get("simA", &path));
  EXPECT_EQ(path, sim_line("simA"));
  // The name as listed is what a connect opens.
  tw_test::worker_port_set("simA");
  EXPECT_NE(worker_open(FAMILY_QRN260F), nullptr);
}

// Opening a UART to see whether it answers would toggle DTR on whatever hangs
// on it at every scan: the kernel's record of the UART type decides instead.
TEST_F(ComDiscoveryTest, UartsAreFoundWithoutOpeningThem) {
  int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  std::vector<std::string> expected;
  int watched = 0;
  DIR* d = opendir("/sys/class/tty");
  ASSERT_NE(d, nullptr);
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.rfind("ttyS", 0) != 0) continue;
    std::ifstream type("/sys/class/tty/" + name + "/type");
    int t = -1;
    if (!(type >> t)) continue;
    if (inotify_add_watch(watch, ("/dev/" + name).c_str(), IN_OPEN) >= 0) watched++;
    if (t != 0) expected.push_back("/dev/" + name);
  }
  closedir(d);
  if (watched == 0) {
    close(watch);
    GTEST_SKIP() << "no UART device nodes to watch";
  }

  ASSERT_EQ(com_enumerate(), 0);
  char buf[4096];
  EXPECT_LE(read(watch, buf, sizeof(buf)), 0) << "a UART was opened by the scan";
  close(watch);
  std::vector<std::string> lines = file_lines(COM_LIST_FILE);
  for (const std::string& dev : expected) EXPECT_EQ(count(lines, dev), 1) << dev;
  for (const std::string& l : lines) {
    if (l.rfind("/dev/ttyS", 0) == 0) {
      EXPECT_EQ(count(expected, l), 1) << l;
    }
  }
}

TEST_F(ComDiscoveryTest, ReadBackQueuesResetThenOneItemPerLine) {
  EXPECT_EQ(com_list_read_back(kWin), 1);  // no list yet: nothing queued
  EXPECT_TRUE(steps().empty());

  std::ofstream(COM_LIST_FILE, std::ios::binary) << "/dev/ttyUSB0\n/dev/ttyS0\n"
                                                  << sim_line("simA") << "\n\\\\.\\COM12\nCOM3\n";
  EXPECT_EQ(com_list_read_back(kWin), 0);
  EXPECT_EQ(steps(), (std::vector<std::string>{"reset", "0 ttyUSB0", "1 ttyS0", "2 simA", "3 COM12", "4 COM3"}));
  EXPECT_FALSE(gui().wrong_win);

  // An empty list clears the options and adds none.
  std::ofstream(COM_LIST_FILE, std::ios::binary | std::ios::trunc).flush();
  EXPECT_EQ(com_list_read_back(kWin), 0);
  EXPECT_EQ(steps().back(), "reset");
}

// What else may stand in the list file: every line that names a port is
// offered, in order and numbered without gaps; a line that cannot name one
// is skipped whole and the reading goes on behind it.
TEST_F(ComDiscoveryTest, ReadBackSkipsLinesThatNameNoPort) {
  const std::string max_name(COM_LIST_LINE_MAX - 5, 'm');  // "/dev/" + this: a line of 99 bytes
  const std::string too_long(COM_LIST_LINE_MAX - 4, 'l');  // 100 bytes
  using namespace std::string_literals;
  const struct {
    const char* what;
    std::string file;
    std::vector<std::string> want;  // after the reset
  } cases[] = {
      {"no line end after the last line", "/dev/ttyA\n/dev/ttyB", {"0 ttyA", "1 ttyB"}},
      {"CR LF line ends", "/dev/ttyA\r\n/dev/ttyB\r\n", {"0 ttyA", "1 ttyB"}},
      {"an empty line in the middle", "/dev/ttyA\n\n\r\n/dev/ttyB\n", {"0 ttyA", "1 ttyB"}},
      {"a line of the longest length", "/dev/" + max_name + "\n/dev/ttyB\n", {"0 " + max_name, "1 ttyB"}},
      {"the longest line with CR LF", "/dev/" + max_name + "\r\n", {"0 " + max_name}},
      // Neither cut to a name that is not in the file nor split into a second one.
      {"a line one byte too long", "/dev/" + too_long + "\n/dev/ttyB\n", {"0 ttyB"}},
      {"a line one byte too long with CR LF", "/dev/" + too_long + "\r\n/dev/ttyB\n", {"0 ttyB"}},
      {"a very long line", "/dev/ttyA\n" + std::string(5000, 'x') + "\n/dev/ttyB\n", {"0 ttyA", "1 ttyB"}},
      {"a very long last line without an end", "/dev/ttyA\n" + std::string(5000, 'x'), {"0 ttyA"}},
      // A NUL would make the name another, shorter path.
      {"NUL inside a line", "/dev/ttyS0\0junk\n/dev/ttyB\n"s, {"0 ttyB"}},
      {"invalid UTF-8", "/dev/tty\xff\xfe\n/dev/tty\xc3\n/dev/\xed\xa0\x80\n/dev/ttyB\n", {"0 ttyB"}},
      {"over-long UTF-8 form", "/dev/\xc0\xaf\n/dev/\xe0\x80\xaf\n/dev/ttyB\n", {"0 ttyB"}},
      {"UTF-8 names are kept", "/dev/端口\xf0\x9f\x94\x8c\n", {"0 端口\xf0\x9f\x94\x8c"}},
      {"nothing but binary", "\x00\x01\xff\xfe\x80\n\x00\n\xc3"s, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      std::lock_guard<std::mutex> g(gui().m);
      gui().steps.clear();
    }
    std::ofstream(COM_LIST_FILE, std::ios::binary | std::ios::trunc) << c.file;
    EXPECT_EQ(com_list_read_back(kWin), 0);
    std::vector<std::string> want = {"reset"};
    want.insert(want.end(), c.want.begin(), c.want.end());
    EXPECT_EQ(steps(), want);
  }
  EXPECT_FALSE(gui().wrong_win);
}

// Windows device names: which ones are ports, and the line each gives in
// the port list file (the number of all digits together decides).
TEST(ComDosNames, PortLinesFollowTheNumberOfAllDigits) {
  struct {
    const char* name;
    bool port;
    const char* line;
  } cases[] = {
      {"COM3", true, "COM3"},
      {"COM12", true, "\\\\.\\COM12"},
      {"LPT1", true, "LPT1"},
      {"COM1A2", true, "\\\\.\\COM1A2"},  // digits 1 and 2: 12
      {"COM09", true, "COM09"},             // 9
      {"CNCA0COM", true, "CNCA0COM"},       // "COM" anywhere
      {"COM", true, "COM"},                 // no digits: 0
      {"PhysicalDrive0", false, "PhysicalDrive0"},
      {"com3", false, "com3"},  // as the system names them: upper case only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(com_dos_name_is_port(c.name), c.port) << c.name;
    EXPECT_EQ(com_dos_name_line(c.name), c.line) << c.name;
  }
  // The read-back shows the name again, without the device path's prefix.
  EXPECT_EQ(com_list_line_name(com_dos_name_line("COM12")), "COM12");
}

TEST_F(ComDiscoveryTest, TwoQuickPressesStartOneScan) {
  sim("QRN260F", "simA");
  // The clean-up runs on the GUI thread, so until it is pumped the first
  // scan still exists, however fast it was.
  EXPECT_EQ(com_scan_start(kWin), RET_OK);
  EXPECT_EQ(com_scan_start(kWin), RET_OK);
  ASSERT_TRUE(pump_until([] { return !com_scan_running(); }, 3000));
  std::vector<std::string> s = steps();
  EXPECT_EQ(count(s, "reset"), 1);
  EXPECT_EQ(s.back(), std::to_string(s.size() - 2) + " simA");
  EXPECT_FALSE(std::filesystem::exists(COM_AUTHORITY_FILE));

  EXPECT_EQ(com_scan_start(kWin), RET_OK);  // after the clean-up: a new scan
  ASSERT_TRUE(pump_until([] { return !com_scan_running(); }, 3000));
  EXPECT_EQ(count(steps(), "reset"), 2);
  EXPECT_EQ(count(steps(), std::string("error ") + COM_TEXT_NO_PERMISSION), 0);
}

TEST_F(ComDiscoveryTest, NoPermissionShowsMessageAndStillRefreshes) {
  sim("QRN260F", "simA");
  // Even a privileged user cannot create a file where a folder stands.
  std::filesystem::create_directory(COM_AUTHORITY_FILE);
  EXPECT_EQ(com_permission_test(), -1);

  EXPECT_EQ(com_scan_start(kWin), RET_OK);
  ASSERT_TRUE(pump_until([] { return !com_scan_running(); }, 3000));
  std::vector<std::string> s = steps();
  ASSERT_GE(s.size(), 3u);
  EXPECT_EQ(s[0], std::string("error ") + COM_TEXT_NO_PERMISSION);
  EXPECT_EQ(s[1], "reset");
  EXPECT_EQ(s.back(), std::to_string(s.size() - 3) + " simA");

  std::filesystem::remove(COM_AUTHORITY_FILE);
  EXPECT_EQ(com_permission_test(), 0);
  EXPECT_FALSE(std::filesystem::exists(COM_AUTHORITY_FILE));
}

TEST_F(ComDiscoveryTest, OnePeriodicScannerRescansWhenStartedAgain) {
  sim("QRN260F", "simA");
  // Each scan's refresh starts with its reset step.
  auto scans = [this] { return count(steps(), "reset"); };
  ASSERT_EQ(com_periodic_start(kWin), RET_OK);
  ASSERT_TRUE(pump_until([&] { return scans() >= 1; }, 3000));
  EXPECT_EQ(scans(), 1);

  // Further starts (each mode switch makes one) ask for a scan now, well
  // before the 60 s period, and add no thread.
  ASSERT_EQ(com_periodic_start(kWin), RET_OK);
  ASSERT_TRUE(pump_until([&] { return scans() >= 2; }, 3000));
  ASSERT_EQ(com_periodic_start(kWin), RET_OK);
  ASSERT_TRUE(pump_until([&] { return scans() >= 3; }, 3000));
  EXPECT_TRUE(com_periodic_running());
  EXPECT_EQ(tw_test::threads_named("com_get_entry2"), 1);
  std::vector<std::string> s = steps();
  EXPECT_EQ(count(s, "reset"), 3);
  EXPECT_EQ(std::count_if(s.begin(), s.end(), [](const std::string& x) { return x.ends_with(" simA"); }), 3);

  com_periodic_stop(true);
  EXPECT_FALSE(com_periodic_running());
  // The kernel lists a joined thread for a moment after the join returns.
  EXPECT_TRUE(tw_test::wait_until([] { return tw_test::threads_named("com_get_entry2") == 0; }, 1000));

  // Stopped without waiting and started at once: a working scanner again.
  ASSERT_EQ(com_periodic_start(kWin), RET_OK);
  com_periodic_stop(false);
  ASSERT_EQ(com_periodic_start(kWin), RET_OK);
  pump_until([] { return false; }, 50);  // the scans under way so far
  const int now = scans();
  ASSERT_EQ(com_periodic_start(kWin), RET_OK);
  EXPECT_TRUE(pump_until([&] { return scans() > now; }, 3000));
}

namespace {

// A sysfs and /dev tree as the kernel lays them out for a usb-serial adapter
// (the tty one level below the USB interface), an ACM modem (the tty at the
// interface), on-board UARTs in the layouts before and since Linux 6.5, a
// UART slot with nothing behind it, and a virtual console. Device nodes are links to /dev/null: character devices
// the test may open.
void make_fake_tree(const std::filesystem::path& r) {
  namespace fs = std::filesystem;
  auto put = [](const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text << "\n";
  };
  auto link = [](const std::string& target, const fs::path& p) {
    fs::create_directories(p.parent_path());
    fs::create_symlink(target, p);
  };
  const fs::path usb = r / "sys/devices/pci0000:00/usb1";
  put(usb / "1-1/idVendor", "0403");
  put(usb / "1-1/idProduct", "6001");
  put(usb / "1-1/manufacturer", "FTDI");
  put(usb / "1-1/product", "FT232R USB UART");
  put(usb / "1-1/serial", "A10K2XYZ");
  fs::create_directories(usb / "1-1/1-1:1.0/ttyUSB0");
  put(usb / "1-2/idVendor", "2e8a");
  put(usb / "1-2/idProduct", "000a");
  put(usb / "1-2/product", "Pico");  // no maker, no serial
  fs::create_directories(usb / "1-2/1-2:1.0");
  fs::create_directories(r / "sys/bus/platform/drivers/serial8250");
  link("../../../bus/platform/drivers/serial8250", r / "sys/devices/platform/serial8250/driver");

  const fs::path cls = r / "sys/class/tty";
  link("../../../devices/pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0", cls / "ttyUSB0/device");
  link("../../../devices/pci0000:00/usb1/1-2/1-2:1.0", cls / "ttyACM0/device");
  // Since Linux 6.5: the UART, below it a "ctrl" and a "port" device of the serial-base bus.
  const fs::path pnp = r / "sys/devices/pnp0/00:00";
  fs::create_directories(r / "sys/bus/pnp/drivers/serial");
  fs::create_directories(r / "sys/bus/serial-base/drivers/ctrl");
  fs::create_directories(r / "sys/bus/serial-base/drivers/port");
  link("../../../bus/pnp/drivers/serial", pnp / "driver");
  link("../../../../bus/serial-base/drivers/ctrl", pnp / "00:00:0/driver");
  link("../../../../../bus/serial-base/drivers/port", pnp / "00:00:0/00:00:0.0/driver");
  link("../../../devices/pnp0/00:00/00:00:0/00:00:0.0", cls / "ttyS0/device");
  put(cls / "ttyS0/type", "4");
  link("../../../devices/platform/serial8250", cls / "ttyS1/device");
  put(cls / "ttyS1/type", "0");
  link("../../../devices/platform/serial8250", cls / "ttyS2/device");
  put(cls / "ttyS2/type", "4");
  fs::create_directories(cls / "tty0");
  for (const char* n : {"ttyUSB0", "ttyACM0", "ttyS0", "ttyS1", "ttyS2", "tty0"}) link("/dev/null", r / "dev" / n);
  link("../../ttyUSB0", r / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K2XYZ-if00-port0");
}

}  // namespace

TEST_F(ComDiscoveryTest, PortsSayWhatTheyAreFromSysfsAndById) {
  sim("QRN260F", "simD");
  const std::filesystem::path fake = root / "fake";
  make_fake_tree(fake);
  const std::string r = fake.string();
  struct want_t {
    const char* name;
    std::string path, kind, description;
  };
  const std::vector<want_t> wants = {
      {"ttyACM0", r + "/dev/ttyACM0", "USB", "USB, 2e8a:000a, Pico"},
      {"ttyS0", r + "/dev/ttyS0", "on-board", "on-board, serial"},
      {"ttyS2", r + "/dev/ttyS2", "on-board", "on-board, serial8250"},
      {"ttyUSB0", r + "/dev/ttyUSB0", "USB",
       "USB, 0403:6001, FTDI, FT232R USB UART, serial A10K2XYZ, " + r +
           "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K2XYZ-if00-port0"},
      {"simD", sim_line("simD"), "simulated", "simulated"},
  };
  std::vector<com_port_found_t> found = com_ports_find(r);
  ASSERT_EQ(found.size(), wants.size());
  for (size_t i = 0; i < wants.size(); i++) {
    SCOPED_TRACE(wants[i].name);
    EXPECT_EQ(found[i].name, wants[i].name);
    EXPECT_EQ(found[i].path, wants[i].path);
    EXPECT_EQ(found[i].kind, wants[i].kind);
    EXPECT_EQ(com_port_description(found[i]), wants[i].description);
  }
}

// The list file keeps one path per line; the descriptions travel beside it
// to the port list's items.
TEST_F(ComDiscoveryTest, ListItemsCarryTheDescriptionTheFileLeavesOut) {
  sim("QRN260F", "simE");
  ASSERT_EQ(com_enumerate(), 0);
  for (const std::string& l : file_lines(COM_LIST_FILE)) EXPECT_EQ(l.find(','), std::string::npos) << l;
  EXPECT_EQ(com_list_line_description(sim_line("simE")), "simulated");
  EXPECT_EQ(com_list_line_description("/nonexistent/ttyX"), "");
}
