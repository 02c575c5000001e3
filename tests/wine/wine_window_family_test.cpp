// The Windows window (tarnwick.exe of the Windows package) under Wine, on an
// Xvfb of its own, driven by real input: pointer clicks and keys that
// xdotool plays through the X server's test extension, as a user's hand
// would. A simulated module sits behind a COM name of the tests' Wine
// prefix (a dosdevices/comN link to its pty).
//
// Where to click: the Linux build's own window lays the same layouts out
// (tarnwick_driven --places prints each named widget's rectangle), and the
// home page test shows that the Windows window has the same widgets at the
// same places, region by region of the two screenshots. Reading the places
// from the window under test would need a hook in the shipped program.
//
// Skipped, saying why, without the Qt for Windows kit, Wine, Xvfb, xdotool
// or ImageMagick. Run one at a time (ctest RUN_SERIAL): they share a prefix.
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "module_sim.h"
#include "tw_process.h"
#include "tw_test.h"
#include "wine_support.h"

namespace {

namespace fs = std::filesystem;
using module_sim::RequestKind;

constexpr int kBoundMs = 60000;

std::string source(const std::string& rel) { return std::string(TARNWICK_SOURCE_DIR) + "/" + rel; }
std::string package_dir() { return source("build-mingw-gui/tarnwick-windows-x86_64"); }

std::string find_wine() {
  for (const char* p : {"/usr/lib/wine/wine64", "/usr/bin/wine64"})
    if (::access(p, X_OK) == 0) return p;
  return "";
}

bool on_path(const char* tool) {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
    if (::access((std::string(dir) + "/" + tool).c_str(), X_OK) == 0) return true;
  return false;
}

struct rect_t {
  int x = 0, y = 0, w = 0, h = 0;
  bool enabled = false;
  std::string kind;  // the widget's class
  int cx() const { return x + w / 2; }
  int cy() const { return y + h / 2; }
};
// model -> widget name -> where it is in the main window
using places_t = std::map<std::string, std::map<std::string, rect_t>>;

// An RGB picture, 8 bits a channel.
struct picture_t {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * w + x) * 3]; }
};

// The widget's drawing in a: its frame, its text, its marks, each pixel
// that stands out from a neighbour. The share of those that b does not have
// within one pixel of the same place (b read sx, sy pixels further on):
// glyphs another rasteriser drew a little lighter or a pixel apart still
// match; a widget elsewhere, or another one, does not.
double ink_missing(const picture_t& a, const picture_t& b, const rect_t& r, int sx = 0, int sy = 0) {
  auto diff = [](const uint8_t* p, const uint8_t* q) {
    return std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
  };
  int missing = 0, ink = 0;
  for (int y = std::max(r.y, 1); y < std::min(r.y + r.h, a.h - 1); y++) {
    for (int x = std::max(r.x, 1); x < std::min(r.x + r.w, a.w - 1); x++) {
      const uint8_t* p = a.at(x, y);
      if (diff(p, a.at(x + 1, y)) < 90 && diff(p, a.at(x, y + 1)) < 90) continue;
      ink++;
      bool matched = false;
      for (int dy = -1; dy <= 1 && !matched; dy++) {
        for (int dx = -1; dx <= 1 && !matched; dx++) {
          const int bx = x + dx + sx, by = y + dy + sy;
          matched = bx >= 0 && by >= 0 && bx < b.w && by < b.h && diff(p, b.at(bx, by)) <= 96;
        }
      }
      if (!matched) missing++;
    }
  }
  return ink < 20 ? -1.0 : static_cast<double>(missing) / ink;
}

struct offset_t {
  int dx = 0, dy = 0;
  double missing = 1.0;
};
// Where b has a's drawing of r: the offset within `reach` pixels that
// leaves the least of it missing (the nearer one of two as good).
offset_t best_offset(const picture_t& a, const picture_t& b, const rect_t& r, int reach = 4) {
  offset_t best;
  for (int dy = -reach; dy <= reach; dy++) {
    for (int dx = -reach; dx <= reach; dx++) {
      const double m = ink_missing(a, b, r, dx, dy);
      const bool nearer = std::abs(dx) + std::abs(dy) < std::abs(best.dx) + std::abs(best.dy);
      if (m < best.missing - 0.005 || (m <= best.missing + 0.005 && nearer)) best = {dx, dy, m};
    }
  }
  return best;
}

class WineWindowTest : public ::testing::Test {
 protected:
  std::string wine, root, prefix, display, app;
  std::unique_ptr<tw_test::child_t> xvfb, program;
  std::unique_ptr<module_sim::Simulator> sim;
  std::string com;
  fs::path com_link;
  std::string window;  // the X window of the main window
  int runs = 0;
  static places_t places;

  void SetUp() override {
    const char* no_windows = std::getenv("TARNWICK_NO_WINDOWS");
    if (no_windows && std::string(no_windows) == "1") GTEST_SKIP() << "TARNWICK_NO_WINDOWS=1: Windows tests skipped";
#ifndef TW_DRIVEN_PROGRAM
    GTEST_SKIP() << "a build without the window (no tarnwick_driven to lay it out)";
#endif
    wine = find_wine();
    if (wine.empty()) GTEST_SKIP() << "Wine is not installed (Debian wine64)";
    for (const char* tool : {"Xvfb", "xdotool", "import", "convert"})
      if (!on_path(tool)) GTEST_SKIP() << tool << " is not installed (Debian xvfb, xdotool, imagemagick)";
    root = tw_test::tree_root();
    if (tool_run("/bin/bash", {source("scripts/qt_windows_kit.sh"), "--check"}, 30000) != 0)
      GTEST_SKIP() << "no Qt for Windows kit: build it once with 'sudo scripts/qt_windows_kit.sh'";
    ASSERT_TRUE(package_built()) << "scripts/windows_package.sh --no-zip failed: " << last_out;
    ASSERT_TRUE(places_read()) << "tarnwick_driven --places printed no places: " << last_out;
    // Room for the window at 150 % and for Wine's place of it.
    start_display(2000, 1200);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
    ASSERT_TRUE(prefix_made()) << "the Wine prefix could not be made: " << last_out;
    // The program keeps its files beside its bin/: a copy of the package's
    // of this test's own.
    app = root + "/app";
    std::error_code ec;
    fs::remove_all(app, ec);
    fs::copy(package_dir(), app, fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    fs::create_directories(app + "/log");
  }

  void TearDown() override {
    if (program && program->running()) {
      program->signal(SIGKILL);
      program->wait(5000);
    }
    if (!prefix.empty()) tool_run(wineserver(), {"-k"}, 20000);
    program.reset();
    if (!com_link.empty()) fs::remove(com_link);
    sim.reset();
    if (xvfb) xvfb->signal(SIGTERM), xvfb->wait(5000);
    xvfb.reset();
  }

  std::string last_out;

  std::vector<std::string> env() const {
    return {"DISPLAY=" + display, "WINEPREFIX=" + prefix, "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="};
  }

  // Runs a program to its end (bounded); its output in last_out.
  int tool_run(const std::string& exe, const std::vector<std::string>& args, int bound_ms,
               const std::vector<std::string>& extra_env = {}) {
    const std::string n = std::to_string(runs++);
    std::vector<std::string> e = extra_env.empty() ? env() : extra_env;
    tw_test::child_t c(exe, args, root + "/tool" + n + ".out", root + "/tool" + n + ".err", e);
    if (!c.wait(bound_ms)) {
      last_out = exe + " did not end";
      return -1;
    }
    last_out = c.out() + c.err();
    return c.code();
  }
  std::string xdo(const std::vector<std::string>& args) {
    tool_run("/usr/bin/xdotool", args, 20000);
    return last_out;
  }

  std::string wineserver() const { return tw_wine::wineserver_of(wine); }

  bool package_built() {
    static int built = -1;
    if (built < 0) built = tool_run(source("scripts/windows_package.sh"), {"--no-zip"}, 900000, {"TW_JOBS=4"}) == 0;
    return built == 1 && fs::exists(package_dir() + "/bin/tarnwick.exe");
  }

  // The "driven: place:" lines of a tarnwick_driven run into places.
  static void places_add(const std::string& out) {
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream in(line);
      std::string driven, place, model, name, kind;
      rect_t r;
      int enabled = 0;
      if (in >> driven >> place >> model >> name >> kind >> r.x >> r.y >> r.w >> r.h >> enabled && place == "place:") {
        r.enabled = enabled != 0;
        r.kind = kind;
        places[model][name] = r;
      }
    }
  }

  // The Linux window's places of every family's home page, once a process.
  bool places_read() {
    if (!places.empty()) return true;
#ifdef TW_DRIVEN_PROGRAM
    const std::string placed = tw_test::program_tree(root + "/places", TW_DRIVEN_PROGRAM);
    if (placed.empty()) return false;
    tool_run(placed, {"--places", "QRN151E,QRN120E,QRN260F"}, kBoundMs,
             {"QT_QPA_PLATFORM=offscreen", "TARNWICK_SIM_DIR=" + root + "/no-sim"});
    places_add(last_out);
    return places.size() == 3;
#else
    return false;
#endif
  }

  // The Linux window's calculator given the same input (tarnwick_driven
  // --calculator): the places of the CAN FD page and of the calculator, and
  // the calculator's picture once it computed.
  bool calculator_read(const std::string& input, picture_t* linux_pic) {
#ifdef TW_DRIVEN_PROGRAM
    const std::string placed = tw_test::program_tree(root + "/calculator", TW_DRIVEN_PROGRAM);
    if (placed.empty()) return false;
    const std::string png = root + "/linux-calculator.png";
    tool_run(placed, {"--calculator", input, "--grab", png}, kBoundMs,
             {"QT_QPA_PLATFORM=offscreen", "TARNWICK_SIM_DIR=" + root + "/no-sim"});
    const std::string out = last_out;
    places_add(out);
    last_out = out;
    return places.count("QRN260F/canfd") == 1 && places.count("bps_canfd1") == 1 && load(png, linux_pic);
#else
    (void)input, (void)linux_pic;
    return false;
#endif
  }

  void start_display(int w, int h) {
    for (int n = 90 + ::getpid() % 100; n < 400 && display.empty(); n++) {
      if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock") || fs::exists("/tmp/.X11-unix/X" + std::to_string(n)))
        continue;
      const std::string d = ":" + std::to_string(n);
      xvfb = std::make_unique<tw_test::child_t>(
          "/usr/bin/Xvfb", std::vector<std::string>{d, "-screen", "0", std::to_string(w) + "x" + std::to_string(h) + "x24", "-nolisten", "tcp"},
          root + "/xvfb.out", root + "/xvfb.err");
      display = d;
      const bool up = tw_test::wait_until([&] {
        return !xvfb->running() || (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) &&
                                    tool_run("/usr/bin/xdotool", {"getdisplaygeometry"}, 5000) == 0);
      }, 15000);
      if (!up || !xvfb->running()) {
        xvfb.reset();
        display.clear();  // taken meanwhile: the next number
      }
    }
  }

  // One prefix for these tests, made once; its server ends after each test,
  // so that the next one's windows go to the next test's display.
  bool prefix_made() {
    const std::string dir = source("build-mingw-gui/wine-window");
    prefix = dir + "/prefix";
    tw_wine::prefix_lock lock(dir);
    if (!lock.held()) return false;
    bool ok = fs::exists(prefix + "/system.reg");
    if (!ok) {
      // wineboot's own code says nothing (a 32-bit part missing fails it).
      tool_run(wine, {"wineboot", "-i"}, 180000);
      const std::string booted = last_out;
      // The registry files are written when the prefix's server ends, a few
      // seconds after wineboot returns.
      tool_run(wineserver(), {"-w"}, 60000);
      last_out = booted;
      ok = fs::exists(prefix + "/system.reg");
    }
    return ok;
  }

  // A simulated module behind a COM name of the prefix.
  void start_sim(const std::string& model) {
    const std::string error = tw_wine::sim_on_com(prefix, model, &sim, &com, &com_link);
    ASSERT_TRUE(error.empty()) << error;
  }

  std::string log_text() const { return program ? program->out() + program->err() : ""; }

  // Starts the window and waits until its home page is drawn (the connect
  // button's colour at its place).
  void start_window(const std::vector<std::string>& args = {}, const std::vector<std::string>& extra_env = {}) {
    std::vector<std::string> all = {app + "/bin/tarnwick.exe"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<std::string> e = env();
    e.insert(e.end(), extra_env.begin(), extra_env.end());
    // The host side's exit made slow, as a loaded machine can: the exit code
    // the tests check must still be the program's (WineTest.ExitCode...).
    e.push_back(std::string("LD_PRELOAD=") + TW_SLOW_HOST_EXIT);
    program = std::make_unique<tw_test::child_t>(wine, all, root + "/window.out", root + "/window.err", e);
    ASSERT_TRUE(tw_test::wait_until([&] {
      if (!program->running()) return true;
      window = first_line(xdo({"search", "--name", "^Tarnwick$"}));
      return !window.empty();
    }, kBoundMs)) << "no Tarnwick window";
    ASSERT_TRUE(program->running()) << "the program ended: " << log_text();
    ASSERT_FALSE(window.empty());
    const rect_t b = place("QRN151E", "button");
    const int x = static_cast<int>(b.cx() * scale), y = static_cast<int>((b.y + 3) * scale);
    ASSERT_TRUE(tw_test::wait_until([&] {
      picture_t p;
      return grab(&p) && p.w > x && p.h > y && near(p.at(x, y), 47, 111, 214);
    }, kBoundMs)) << "the home page was not drawn";
  }
  double scale = 1.0;  // QT_SCALE_FACTOR of the next start_window

  static std::string first_line(const std::string& s) {
    const size_t end = s.find('\n');
    std::string l = s.substr(0, end);
    return l.find_first_not_of("0123456789") == std::string::npos ? l : "";
  }
  static bool near(const uint8_t* p, int r, int g, int b) {
    return std::abs(p[0] - r) + std::abs(p[1] - g) + std::abs(p[2] - b) < 30;
  }

  rect_t place(const std::string& model, const std::string& name) {
    auto m = places.find(model);
    if (m == places.end()) return {};
    auto w = m->second.find(name);
    EXPECT_NE(w, m->second.end()) << name << " is not on the " << model << " home page";
    return w == m->second.end() ? rect_t{} : w->second;
  }

  // The main window's picture (its client area, as Wine's X window is).
  bool grab(picture_t* p, const std::string& save_as = "", const std::string& win = "") {
    const std::string png = root + "/grab.png";
    if (tool_run("/usr/bin/import", {"-display", display, "-window", win.empty() ? window : win, png}, 20000) != 0)
      return false;
    if (!save_as.empty()) {
      fs::create_directories(source("build/screenshots"));
      std::error_code ec;
      fs::copy_file(png, source("build/screenshots/" + save_as), fs::copy_options::overwrite_existing, ec);
    }
    return load(png, p);
  }
  // The picture once drawing has settled: two grabs half a second apart
  // that differ in no more than a caret's worth of pixels (bounded).
  bool settled(picture_t* p, const std::string& save_as = "") {
    picture_t last;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      pause(500);
      if (!grab(p, save_as)) continue;
      if (p->w == last.w && p->h == last.h) {
        size_t differ = 0;
        for (size_t i = 0; i < p->rgb.size(); i++) differ += p->rgb[i] != last.rgb[i];
        if (differ < 200 * 3) return true;
      }
      last = *p;
    }
    return false;
  }
  bool load(const std::string& png, picture_t* p) {
    const std::string raw = root + "/load.rgb";
    if (tool_run("/usr/bin/convert", {png, "-format", "%w %h", "info:"}, 20000) != 0) return false;
    std::istringstream size(last_out);
    if (!(size >> p->w >> p->h)) return false;
    if (tool_run("/usr/bin/convert", {png, "-depth", "8", "rgb:" + raw}, 20000) != 0) return false;
    const std::string bytes = tw_test::read_file(raw.c_str());
    if (bytes.size() != static_cast<size_t>(p->w) * p->h * 3) return false;
    p->rgb.assign(bytes.begin(), bytes.end());
    return true;
  }

  // Real input: the pointer moved over the widget and clicked; keys and
  // text go where the pointer is (Wine's windows on a server without a
  // window manager take the keyboard under the pointer).
  void click(const std::string& model, const std::string& name) {
    const rect_t r = place(model, name);
    xdo({"mousemove", "--window", window, std::to_string(r.cx()), std::to_string(r.cy()), "click", "1"});
    pause(300);
  }
  void keys(const std::vector<std::string>& names) {
    std::vector<std::string> args = {"key", "--delay", "60"};
    args.insert(args.end(), names.begin(), names.end());
    xdo(args);
    pause(200);
  }
  void type(const std::string& text) {
    xdo({"type", "--delay", "60", text});
    pause(200);
  }
  static void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  // A choice list: clicked open, closed again with Escape once it is up
  // (the list keeps the focus; on a dialog an Escape would close the
  // dialog) and its entry chosen by typing the entry's text.
  void choose(const std::string& model, const std::string& list, const std::string& entry, int settle_ms) {
    const size_t shown = windows_shown();
    click(model, list);
    tw_test::wait_until([&] { return windows_shown() > shown; }, 10000);
    pause(settle_ms);
    keys({"Escape"});
    type(entry);
    pause(500);
  }

  size_t count_of(RequestKind kind) const {
    size_t n = 0;
    for (const auto& r : sim->requests()) n += r.kind == kind;
    return n;
  }
  // Waits for n more requests of a kind than `before`, then for the
  // module's side to stay quiet a moment (the program ends the operation).
  bool wait_requests(RequestKind kind, size_t before, size_t n) {
    const bool came = tw_test::wait_until([&] { return count_of(kind) >= before + n || !program->running(); }, kBoundMs);
    pause(1500);
    return came && program->running();
  }

  // The program's other window on screen (the progress window): whatever
  // its title's language, the visible window of the program's class that
  // is not the main one.
  std::string other_window() {
    std::istringstream ids(xdo({"search", "--onlyvisible", "--class", "tarnwick.exe"}));
    std::string id;
    while (std::getline(ids, id))
      if (!id.empty() && id != window && id.find_first_not_of("0123456789") == std::string::npos) return id;
    return "";
  }

  // The program's windows on screen, popups included.
  size_t windows_shown() {
    std::istringstream ids(xdo({"search", "--onlyvisible", "--class", "tarnwick.exe"}));
    size_t n = 0;
    for (std::string id; std::getline(ids, id);) n += !first_line(id).empty();
    return n;
  }

  // The progress window of the operation that just ended, closed with its
  // OK button's key.
  void close_progress() {
    std::string dialog;
    tw_test::wait_until([&] { return !(dialog = other_window()).empty(); }, 10000);
    ASSERT_FALSE(dialog.empty()) << "no progress window";
    xdo({"mousemove", "--window", dialog, "200", "60"});
    keys({"Return"});
    EXPECT_TRUE(tw_test::wait_until([&] { return other_window().empty(); }, 10000)) << "the progress window stayed";
  }

  // Connect through the window: the model, the port, "连接设备".
  void connect(const std::string& model) {
    choose("QRN151E", "combo_box_ex_dev", model, 300);
    choose(model, "combo_box_ex_serial", com, 2000);
    const bool qrn260f = model == "QRN260F";
    const RequestKind kind = qrn260f ? RequestKind::ReadAll : RequestKind::ProductInfo;
    const size_t before = count_of(kind);
    click(model, "button");
    ASSERT_TRUE(wait_requests(kind, before, 1)) << model << ": the connect did not reach the module on " << com
                                                 << "\n" << log_text();
    close_progress();
  }

  // The Linux command-line tool beside the window, on the module's pty.
  int cli(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--workdir", root + "/bin-linux"};
    all.insert(all.end(), args.begin(), args.end());
    return tool_run(tw_test::bin_path("tarnwick-cli"), all, kBoundMs, {"LANG=C.UTF-8"});
  }

  // The program's processes still running: those whose command line names
  // this test's copy of the package.
  int processes_left() const {
    int n = 0;
    DIR* d = ::opendir("/proc");
    if (d == nullptr) return 0;
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      const std::string cmd = tw_test::read_file((std::string("/proc/") + e->d_name + "/cmdline").c_str());
      if (cmd.find(app + "/bin/tarnwick.exe") != std::string::npos) n++;
    }
    ::closedir(d);
    return n;
  }

  // Ends the window through the user's close; the shutdown sequence's marks.
  void expect_clean_end(const std::function<void()>& end, const char* how) {
    end();
    ASSERT_TRUE(program->wait(30000)) << how << ": the program did not end";
    EXPECT_EQ(program->code(), 0) << how << "\n" << log_text();
    // The shutdown sequence empties the product information, so it is there.
    EXPECT_TRUE(fs::exists(app + "/log/p_v_info.txt")) << how << ": no shutdown sequence";
    EXPECT_EQ(processes_left(), 0) << how;
  }
};

places_t WineWindowTest::places;

std::string with_value(std::string json, const std::string& key, const std::string& value) {
  const std::string k = "\"" + key + "\": ";
  size_t at = json.find(k);
  if (at == std::string::npos) return "";
  at += k.size();
  json.replace(at, json.find_first_of(",\n", at) - at, value);
  return json;
}

std::string number_of(const std::string& json, const std::string& key) {
  const std::string k = "\"" + key + "\": ";
  size_t at = json.find(k);
  if (at == std::string::npos) return "";
  at += k.size();
  return json.substr(at, json.find_first_of(",\n", at) - at);
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The home page under Wine and on Linux: every named widget at the same
// place, told by the two windows' pictures region by region.
TEST_F(WineWindowTest, HomePageHasTheLinuxLayout) {
  // The Linux window on the same display, as the Windows one will be.
  const std::string linux_tree = root + "/linux";
  const std::string placed = tw_test::program_tree(linux_tree, tw_test::bin_path("tarnwick"));
  ASSERT_FALSE(placed.empty());
  picture_t linux_pic, wine_pic;
  {
    tw_test::child_t linux_window(placed, {}, root + "/linux.out", root + "/linux.err",
                                  {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", "TARNWICK_SIM_DIR=" + root + "/no-sim",
                                   // no session bus to look for on this display (libdbus keeps a
                                   // buffer of that search, which a sanitized build reports)
                                   "DBUS_SESSION_BUS_ADDRESS=disabled:"});
    const rect_t b = place("QRN151E", "button");
    ASSERT_TRUE(tw_test::wait_until([&] {
      window = first_line(xdo({"search", "--onlyvisible", "--name", "^Tarnwick$"}));
      return !window.empty() && grab(&linux_pic) && linux_pic.w > b.cx() && near(linux_pic.at(b.cx(), b.y + 3), 47, 111, 214);
    }, kBoundMs)) << "the Linux window was not drawn: " << linux_window.err();
    ASSERT_TRUE(settled(&linux_pic, "linux_home.png"));
    linux_window.signal(SIGTERM);
    EXPECT_TRUE(linux_window.wait(20000));
  }
  start_window();
  ASSERT_TRUE(settled(&wine_pic, "wine-home.png"));
  ASSERT_EQ(wine_pic.w, linux_pic.w);
  ASSERT_EQ(wine_pic.h, linux_pic.h);

  // Each widget's drawing (frame, text, marks) is where the Linux window has
  // it, give or take two pixels: the glyphs' advances differ a little between
  // the two rasterisers, so a line of text ends, or a centred one starts, up
  // to two pixels apart; frames and fills come out at the same place.
  int compared = 0, exact = 0;
  for (const auto& [name, r] : places["QRN151E"]) {
    if (r.w >= linux_pic.w || ink_missing(linux_pic, linux_pic, r) < 0) continue;  // nothing of its own drawn
    const offset_t o = best_offset(linux_pic, wine_pic, r);
    compared++;
    exact += o.dx == 0 && o.dy == 0;
    EXPECT_TRUE(std::abs(o.dx) <= 2 && std::abs(o.dy) <= 2 && o.missing < 0.3)
        << name << " at " << r.x << "," << r.y << " " << r.w << "x" << r.h << " is drawn " << o.dx << "," << o.dy
        << " away under Wine (" << 100 * o.missing << "% of it missing there)";
  }
  EXPECT_GT(compared, 40);
  std::printf("%d widgets compared, %d drawn at exactly the same place\n", compared, exact);
  expect_clean_end([&] { xdo({"key", "--window", window, "alt+F4"}); }, "window closed");
}

// At 150 % (Qt scales by the factor the system gives, here QT_SCALE_FACTOR)
// the window is half as large again, and every control (button, list, spin
// box, field, check box, tab) is drawn whole near its scaled place. Text is
// set in whole pixels (13 px becomes 20, not 19.5), so lines are a little
// longer, two hints take a second line and what stands below them moves
// down by that line (13 pixels of the 100 % picture). Nothing is cut off (see
// build/screenshots/wine-home-150.png).
TEST_F(WineWindowTest, HomePageScalesToOneAndAHalf) {
  picture_t normal, large;
  start_window();
  ASSERT_TRUE(settled(&normal));
  expect_clean_end([&] { xdo({"key", "--window", window, "alt+F4"}); }, "window closed");
  scale = 1.5;
  // Wine keeps the host's QT_ variables from Windows programs; WINEQT_
  // ones reach them without the WINE.
  start_window({}, {"WINEQT_SCALE_FACTOR=1.5"});
  ASSERT_TRUE(settled(&large, "wine-home-150.png"));
  EXPECT_EQ(large.w, 1920);
  EXPECT_EQ(large.h, 1125);
  // The large picture brought back to 100 %, compared widget by widget.
  const std::string png = root + "/large.png";
  ASSERT_EQ(tool_run("/usr/bin/convert", {source("build/screenshots/wine-home-150.png"), "-resize", "1280x750!", png}, 20000), 0);
  picture_t back;
  ASSERT_TRUE(load(png, &back));
  int compared = 0;
  const std::vector<std::string> controls = {"QPushButton", "QComboBox", "tkq::SpinBox", "QLineEdit", "QCheckBox", "tkq::TabButton"};
  for (const auto& [name, r] : places["QRN151E"]) {
    if (std::find(controls.begin(), controls.end(), r.kind) == controls.end()) continue;
    if (ink_missing(normal, normal, r) < 0) continue;
    const offset_t o = best_offset(normal, back, r, 14);
    compared++;
    EXPECT_TRUE(std::abs(o.dx) <= 14 && std::abs(o.dy) <= 14 && o.missing < 0.5)
        << name << " at " << r.x << "," << r.y << " " << r.w << "x" << r.h << " is drawn " << o.dx << "," << o.dy
        << " away at 150 % (" << 100 * o.missing << "% of it missing there)";
  }
  EXPECT_GT(compared, 15);
  expect_clean_end([&] { xdo({"key", "--window", window, "alt+F4"}); }, "window closed at 150 %");
}

// One model of each family: connect, read, change a value on its first page
// by typing, write. The module then holds what the Linux command-line tool
// writes for the configuration read with that one change; a value only the
// read brought (planted on the module before) is still there, so the read
// reached the pages.
struct family_case_t {
  const char* model;
  const char* spin;      // the first page's spin box that is typed into
  const char* key;       // the configuration key it shows
  int offset;            // shown = stored + offset
  const char* uart_key;  // the value planted on the module
};

void PrintTo(const family_case_t& c, std::ostream* os) { *os << c.model; }

class WineWindowFamilyTest : public WineWindowTest, public ::testing::WithParamInterface<family_case_t> {};

TEST_P(WineWindowFamilyTest, ConnectReadWriteThroughTheWindow) {
  const family_case_t c = GetParam();
  start_sim(c.model);
  // The module holds a configuration of its own: the defaults but its UART rate.
  ASSERT_EQ(cli({"read", "--model", c.model, "--port", sim->slave_path(), "-o", root + "/defaults.json"}), 0) << last_out;
  const std::string defaults = tw_test::read_file((root + "/defaults.json").c_str());
  const std::string planted = with_value(defaults, c.uart_key, "3");
  ASSERT_FALSE(planted.empty()) << defaults;
  ASSERT_NE(planted, defaults);
  write_text(root + "/planted.json", planted);
  ASSERT_EQ(cli({"write", "--port", sim->slave_path(), root + "/planted.json"}), 0) << last_out;
  const auto regs0 = sim->regs();
  const auto block0 = sim->block();

  start_window();
  connect(c.model);
  const bool qrn260f = std::string(c.model) == "QRN260F";
  const RequestKind read_kind = qrn260f ? RequestKind::ReadAll : RequestKind::ReadConfig;
  size_t before = count_of(read_kind);
  click(c.model, "button_read");
  ASSERT_TRUE(wait_requests(read_kind, before, 1)) << "the read did not reach the module\n" << log_text();
  close_progress();

  // A value other than the module's, typed into the spin box.
  const int stored = std::atoi(number_of(planted, c.key).c_str());
  const int wanted = stored == 0 ? 1 : 0;
  click(c.model, c.spin);
  keys({"ctrl+a"});
  type(std::to_string(wanted + c.offset));
  keys({"Tab"});
  pause(500);
  picture_t page;
  grab(&page, std::string("wine-") + c.model + ".png");

  const RequestKind write_kind = qrn260f ? RequestKind::RegWrite : RequestKind::WriteConfig;
  before = count_of(write_kind);
  click(c.model, "button_write");
  ASSERT_TRUE(wait_requests(write_kind, before, qrn260f ? 34 : 1)) << "the write did not reach the module\n"
                                                                  << log_text();
  close_progress();
  const auto regs_window = sim->regs();
  const auto block_window = sim->block();

  // What the Linux tool writes for the same configuration.
  const std::string expected = with_value(planted, c.key, std::to_string(wanted));
  write_text(root + "/expected.json", expected);
  sim->set_regs(regs0);
  sim->set_block(block0);
  expect_clean_end([&] { xdo({"key", "--window", window, "alt+F4"}); }, "window closed");
  ASSERT_EQ(cli({"write", "--port", sim->slave_path(), root + "/expected.json"}), 0) << last_out;
  EXPECT_EQ(regs_window, sim->regs()) << c.model;
  EXPECT_EQ(block_window, sim->block()) << c.model;
  EXPECT_TRUE(regs_window != regs0 || block_window != block0) << "the window's write changed nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Families, WineWindowFamilyTest,
    ::testing::Values(family_case_t{"QRN260F", "spin_box_3_qrn260f", "change_can_channel_qrn260f", 1, "uart1_bps_qrn260f"},
                      family_case_t{"QRN120E", "spin_box_qrn120e", "change_can_star_qrn120e", 0, "uart_bps_qrn120e"},
                      family_case_t{"QRN151E", "spin_box", "change_star", 0, "uart_baud_rate"}),
    [](const ::testing::TestParamInfo<family_case_t>& info) { return std::string(info.param.model); });

// The bit-timing calculator of the first CAN FD channel: the clock's
// divider, the nominal and the data rate chosen, the nominal values emptied
// and its sample point typed, the list's first candidate taken. The
// calculator then shows what the Linux window shows for the same input
// (its read-out, edits and list), and once confirmed and written the module
// holds the timing worked out by hand: 200 MHz / 5 is 40 MHz, 500 kbit/s
// is 80 quanta of BRP 1, and 75 % of them is TSEG1 60, TSEG2 20; the data
// phase keeps 1/6/2, which is 5 Mbit/s.
TEST_F(WineWindowTest, CalculatorComputesABitTiming) {
  picture_t linux_pic;
  ASSERT_TRUE(calculator_read("5,500K,75,5M", &linux_pic)) << "tarnwick_driven --calculator: " << last_out;
  start_sim("QRN260F");
  ASSERT_EQ(cli({"read", "--model", "QRN260F", "--port", sim->slave_path(), "-o", root + "/before.json"}), 0) << last_out;
  start_window();
  connect("QRN260F");
  click("QRN260F", "qrn260f_tab_button_canfd");
  pause(500);
  // The custom timing sits below the page's fold: the wheel takes the page
  // to its end, as the Linux places have it.
  const rect_t view = place("QRN260F/canfd", "scroll_view_qrn260f_canfd1");
  xdo({"mousemove", "--window", window, std::to_string(view.cx()), std::to_string(view.cy())});
  for (int i = 0; i < 8; i++) xdo({"click", "5"}), pause(100);
  pause(300);
  click("QRN260F/canfd", "bps_do_button_qrn260f_canfd1");
  click("QRN260F/canfd", "canfd1_button_bp_calculate");
  // Found by its title (in either language): a tooltip may be up beside it.
  std::string calculator;
  ASSERT_TRUE(tw_test::wait_until([&] {
    return !(calculator = first_line(xdo({"search", "--onlyvisible", "--name", "^CANFD1"}))).empty();
  }, 10000)) << "no calculator\n" << log_text();

  const std::string main_window = window;
  window = calculator;  // clicks, keys and grabs go to the calculator now
  choose("bps_canfd1", "canfd1_div_z", "5", 300);
  choose("bps_canfd1", "combo_box_ex_bps_z_qrn260f_canfd1", "500K", 300);
  choose("bps_canfd1", "combo_box_ex_bps_c_qrn260f_canfd1", "5M", 300);
  for (const char* edit : {"canfd1_brp_z", "canfd1_tseg1_z", "canfd1_tseg2_z"}) {
    click("bps_canfd1", edit);
    keys({"ctrl+a", "BackSpace"});
  }
  click("bps_canfd1", "canfd1_edit_smp_z_qrn260f");
  keys({"ctrl+a"});
  type("75");
  picture_t typed, computed;
  ASSERT_TRUE(settled(&typed));
  const rect_t list = place("bps_canfd1", "canfd1_list_z");
  xdo({"mousemove", "--window", window, std::to_string(list.cx()), std::to_string(list.y + 15), "click", "1"});
  // The pointer off the entry, which it would show hovered.
  const rect_t tip = place("bps_canfd1", "canfd1_tip");
  xdo({"mousemove", "--window", window, std::to_string(tip.x + 2), std::to_string(tip.cy())});
  ASSERT_TRUE(settled(&computed, "wine-bit-timing.png"));
  ASSERT_EQ(computed.w, linux_pic.w);
  ASSERT_EQ(computed.h, linux_pic.h);
  for (const char* name : {"canfd1_readout_z", "canfd1_brp_z", "canfd1_tseg1_z", "canfd1_tseg2_z",
                           "canfd1_edit_smp_z_qrn260f", "canfd1_list_z", "canfd1_readout_c"}) {
    const rect_t r = place("bps_canfd1", name);
    const offset_t o = best_offset(linux_pic, computed, r);
    EXPECT_TRUE(std::abs(o.dx) <= 2 && std::abs(o.dy) <= 2 && o.missing < 0.3)
        << name << " is not what the Linux window shows: " << 100 * o.missing << "% of its drawing missing at "
        << o.dx << "," << o.dy;
  }
  // The comparison tells read-outs apart: the one before the entry was taken
  // is not the Linux window's.
  EXPECT_GT(best_offset(linux_pic, typed, place("bps_canfd1", "canfd1_readout_z")).missing, 0.3);

  click("bps_canfd1", "canfd1_ok");
  EXPECT_TRUE(tw_test::wait_until([&] { return first_line(xdo({"search", "--onlyvisible", "--name", "^CANFD1"})).empty(); }, 10000))
      << "the calculator stayed open (a warning?)";
  window = main_window;
  const size_t before = count_of(RequestKind::RegWrite);
  click("QRN260F", "button_write");
  ASSERT_TRUE(wait_requests(RequestKind::RegWrite, before, 34)) << "the write did not reach the module\n" << log_text();
  close_progress();
  expect_clean_end([&] { xdo({"key", "--window", window, "alt+F4"}); }, "window closed");

  ASSERT_EQ(cli({"read", "--model", "QRN260F", "--port", sim->slave_path(), "-o", root + "/after.json"}), 0) << last_out;
  const std::string was = tw_test::read_file((root + "/before.json").c_str());
  const std::string now = tw_test::read_file((root + "/after.json").c_str());
  // Channel 1 in the low halves (divider code 3 is D 5); channel 2's stay.
  const struct {
    const char* key;
    unsigned long low;
  } timing[] = {{"canfd_bps_do_div_qrn260f", 3},  {"canfd_bps_do_brp_z_qrn260f", 1},  {"canfd_bps_do_tseg1_z_qrn260f", 60},
                {"canfd_bps_do_tseg2_z_qrn260f", 20}, {"canfd_bps_do_brp_c_qrn260f", 1}, {"canfd_bps_do_tseg1_c_qrn260f", 6},
                {"canfd_bps_do_tseg2_c_qrn260f", 2}};
  for (const auto& t : timing) {
    const unsigned long v = std::stoul(number_of(now, t.key), nullptr, 0);
    const unsigned long v0 = std::stoul(number_of(was, t.key), nullptr, 0);
    EXPECT_EQ(v & 0xFFFF, t.low) << t.key;
    EXPECT_EQ(v >> 16, v0 >> 16) << t.key << ": channel 2 changed";
  }
  // The rate presets follow the chosen rates: 500K is 8, 5M is 6.
  EXPECT_EQ(number_of(now, "canfd1_speed_zc_qrn260f"), "8");
  EXPECT_EQ(number_of(now, "canfd1_speed_data_qrn260f"), "6");
}

// The data page: a QRN260F module in transfer mode floods it with frames,
// every one reaches the record file, and each end of the program goes
// through the shutdown sequence, which tells the module "config": the window
// closed, Ctrl+C in the console the console flag opened, and the end of the
// Windows session (wineboot sends WM_QUERYENDSESSION and WM_ENDSESSION to
// every window of the prefix, then ends the process; --shutdown alone sends
// nothing).
struct end_case_t {
  const char* name;
  bool console;          // started with the console flag
  std::vector<std::string> wineboot;  // the session ended by wineboot with these options
};

void PrintTo(const end_case_t& c, std::ostream* os) { *os << c.name; }

class WineWindowDataPageTest : public WineWindowTest, public ::testing::WithParamInterface<end_case_t> {};

TEST_P(WineWindowDataPageTest, FloodIsRecordedAndTheEndTellsTheModule) {
  const end_case_t c = GetParam();
  start_sim("QRN260F");
  if (c.console)
    start_window({"1280", "750", "1"});
  else
    start_window();
  connect("QRN260F");
  // The data button reads first; its progress window's OK opens the page,
  // which sends "transfer".
  const size_t before = count_of(RequestKind::ReadAll);
  click("QRN260F", "button_data");
  ASSERT_TRUE(wait_requests(RequestKind::ReadAll, before, 1)) << log_text();
  close_progress();
  ASSERT_TRUE(tw_test::wait_until([&] { return sim->transfer_mode(); }, 20000)) << "no \"transfer\"\n" << log_text();

  constexpr uint64_t kFrames = 3000;
  sim->set_flood(true, kFrames);
  const std::string record = app + "/bin/can_record_data.csv";
  auto lines = [&] {
    const std::string text = tw_test::read_file(record.c_str());
    return static_cast<uint64_t>(std::count(text.begin(), text.end(), '\n'));
  };
  EXPECT_TRUE(tw_test::wait_until([&] { return lines() >= kFrames; }, kBoundMs))
      << lines() << " of " << kFrames << " frames recorded";
  pause(1000);
  EXPECT_EQ(lines(), kFrames);
  picture_t page;
  grab(&page, c.console || !c.wineboot.empty() ? "" : "wine-data-page.png");

  sim->clear_requests();
  expect_clean_end([&] {
    std::vector<std::string> wineboot = {"wineboot"};
    wineboot.insert(wineboot.end(), c.wineboot.begin(), c.wineboot.end());
    if (!c.wineboot.empty())
      EXPECT_EQ(tool_run(wine, wineboot, kBoundMs), 0) << "wineboot: " << last_out;
    else if (c.console)
      program->signal(SIGINT);  // Wine makes it CTRL_C_EVENT
    else
      xdo({"key", "--window", window, "alt+F4"});
  }, c.name);
  EXPECT_TRUE(tw_test::wait_until([&] { return !sim->transfer_mode(); }, 10000)) << "the module got no \"config\"";
  const auto requests = sim->requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().kind, RequestKind::ModeConfig);
}

INSTANTIATE_TEST_SUITE_P(Ends, WineWindowDataPageTest,
                         ::testing::Values(end_case_t{"WindowClosed", false, {}}, end_case_t{"ConsoleCtrlC", true, {}},
                                           end_case_t{"SessionEnded", false, {"--end-session"}},
                                           end_case_t{"ShutDown", false, {"--end-session", "--shutdown"}},
                                           end_case_t{"ShutDownWithAConsole", true, {"--end-session", "--shutdown"}}),
                         [](const ::testing::TestParamInfo<end_case_t>& info) { return std::string(info.param.name); });

}  // namespace
