// Port discovery: finding the ports present, the port list file, the
// permission test, and the two scanners that refresh the home page's
// "combo_box_ex_serial" through the idle queue.
#pragma once

#include <string>
#include <vector>

#include "toolkit/tk_core.h"

// In the port list's place (toolkit/program_paths.h): the working folder from
// bin/, the user's cache folder installed.
#define COM_LIST_FILE "com_list.txt"
#define COM_AUTHORITY_FILE "authority"
#define COM_TEXT_NO_PERMISSION "无权限，请使用管理员权限运行程序"
constexpr uint32_t COM_SCAN_PERIOD_MS = 60000;

struct com_port_found_t {
  std::string name;  // shown in the port list
  std::string path;  // opened by com_open
  std::string kind;  // "USB", "on-board", "simulated"; empty when not known
  // For USB adapters: the vendor and product identifiers, maker, product and
  // serial number as the device reports them.
  std::string vendor_id, product_id, manufacturer, product, serial;
  std::string driver;  // the kernel driver of a port that is not USB
  std::string by_id;   // the stable /dev/serial/by-id/ name, where one exists
  std::string friendly;  // Windows: the system's friendly name
};

// One line saying what a port is: its kind, then what is known of it,
// comma-separated ("USB, 0403:6001, FTDI, FT232R USB UART, serial A1, /dev/serial/by-id/…").
std::string com_port_description(const com_port_found_t& port);

// Ports present now. Linux: ROOT/sys/class/tty/* with a device link (ttyS*
// only where a UART answers), described from sysfs and ROOT/dev/serial/by-id,
// then the links published in $TARNWICK_SIM_DIR (default /tmp/tarnwick-sim),
// each one's link name being its port name. ROOT is "" for the system's own
// trees (a test passes a tree it made).
// Windows: every DOS device name containing "COM" or "LPT", in the system's
// order, with the path com_dos_name_line gives, and the friendly names the
// device manager has for the COM ports; ROOT is not used.
std::vector<com_port_found_t> com_ports_find(const std::string& root = "");
// Description of a line of "com_list.txt" from the last com_enumerate; empty
// when that scan did not describe it. The file itself holds only paths.
std::string com_list_line_description(const std::string& line);
// The port-path map after a scan: on Linux the ports found; on Windows the
// fixed COM0..COM499 entries, which a scan leaves alone.
void com_port_map_from_found(const std::vector<com_port_found_t>& ports);
// Line of "com_list.txt" for a DOS device name: the name itself when the
// number of all its digits together is below 10 (or it has none), else the
// device path "\\.\" + name: COM3 -> COM3, COM12 -> \\.\COM12, COM1A2 -> \\.\COM1A2.
std::string com_dos_name_line(const std::string& name);
bool com_dos_name_is_port(const std::string& name);  // contains "COM" or "LPT"
// The folder of the simulator's links.
std::string com_sim_dir();

// Port name of a line of "com_list.txt": the path without "/dev/" (or
// without the "\\.\" of a Windows device path), or the last path element
// for paths elsewhere.
std::string com_list_line_name(const std::string& line);

// Rewrites "com_list.txt" ("wb+"), one device path per line, prints each
// port name, and refills the port-path map. 0, or -1 if the file cannot be
// written.
int com_enumerate();
// 0 when "authority" can be created beside "com_list.txt" (then removed).
int com_permission_test();
// Bytes of a line of "com_list.txt", without its line end.
constexpr uint32_t COM_LIST_LINE_MAX = 99;
// Reads "com_list.txt" back and queues "reset" and one port item per line
// for `win`, numbered from 0. A line that names no port (empty, longer than
// COM_LIST_LINE_MAX, holding a NUL, not UTF-8) is skipped whole, and the
// lines after it are still read. A line end may be LF or CR LF; the last
// line needs none. 0, or 1 when the file cannot be read.
int com_list_read_back(widget_t* win);

// The GUI-thread steps the scanners queue. The GUI installs the real ones
// (com_discovery_gui_install); tests may install recorders.
//   reset:    ctx nullptr; clears the options of "combo_box_ex_serial" of "home_page"
//   add_item: ctx a port item ("win" pointer, "com_name" text, "com_desc" text
//             (empty when not known), "com_index" u32),
//             which the step releases
//   show_error: ctx the message text (static), shown in "err_display"
struct com_discovery_steps_t {
  idle_func_t reset = nullptr;
  idle_func_t add_item = nullptr;
  idle_func_t show_error = nullptr;
};
void com_discovery_set_steps(const com_discovery_steps_t& steps);
// The GUI's steps are in device/port_list_gui.h.

// On-demand scan "com_get_entry" (GUI thread, pointer down on the port list):
// starts one unless one exists; its clean-up step, queued by the scan itself,
// joins it so that the next press may start another.
ret_t com_scan_start(widget_t* win);
bool com_scan_running();

// The one periodic scanner "com_get_entry2": refreshes the list now and then
// every 60 s. A start while it runs asks it for a scan now instead of adding
// a thread.
ret_t com_periodic_start(widget_t* win);
bool com_periodic_running();
// Asks the scanner to end. wait: join it (tests); otherwise release it
// without waiting (shutdown; its state is never freed, so it may still run).
void com_periodic_stop(bool wait);
// Asks the running scanner for a scan now; false when none runs.
bool com_periodic_scan_now();

// The device watcher "com_watch": a port plugged in or pulled out reaches
// the port list at once instead of at the next 60 s scan. It watches
// ROOT/dev, ROOT/dev/serial/by-id and the simulator's folder (each one's
// parent while it does not exist yet) and, once the changes have settled,
// asks the periodic scanner for a scan now. ROOT is "" for the system's own
// folders. A start while it runs changes nothing. Linux only: elsewhere it
// starts nothing (RET_NOT_IMPL) and the periodic scan is all there is.
ret_t com_watch_start(const std::string& root = "");
bool com_watch_running();
// wait: join it (tests); otherwise release it (shutdown).
void com_watch_stop(bool wait);
