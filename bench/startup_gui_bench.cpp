// Start-up, from exec to the first frame on the display, of this program's
// window and of a minimal Qt Widgets window (startup_minimal_window), in one
// run, several times each, alternating; then where our start-up goes, and a
// home tab switch (the new page built and its initialiser run). Each
// start-up is a fresh process. Under the xcb platform on an Xvfb the
// benchmark starts itself (the offscreen platform draws into memory only and
// skips the window system), and under offscreen too. Prints figures; never
// fails on a time.
#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QImageReader>
#include <QLocale>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/application_gui.h"
#include "device/dev_info.h"
#include "device/page_refresh.h"
#include "first_frame.h"
#include "serial/com_discovery.h"
#include "toolkit/font_config.h"
#include "toolkit/tk_gui.h"
#include "toolkit/tk_qt_gui.h"

namespace fs = std::filesystem;

namespace {

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point t0) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void quiet(int, const char*) {}

// A working tree like the program's: <tmp>/bin as the working folder, with
// res/ beside it; the simulator folder is private so no stray link is listed.
std::string make_tree() {
  char tmpl[] = "/tmp/tw-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return "";
  fs::path root(tmpl);
  fs::create_directories(root / "bin");
  fs::create_directories(root / "sim");
  fs::create_symlink(fs::path(TARNWICK_SOURCE_DIR) / "res", root / "res");
  setenv("TARNWICK_SIM_DIR", (root / "sim").c_str(), 1);
  fs::current_path(root / "bin");
  return root.string();
}

// ---------------------------------------------------------------- children

double ms_between(uint64_t a, uint64_t b) { return a && b ? double(b - a) / 1e6 : -1; }

// Where a child saves its first frame (TW_BENCH_SHOT), empty for none: the
// window as the display shows it, for a comparison pixel by pixel.
void save_first_frame() {
  const char* path = getenv("TW_BENCH_SHOT");
  QWidget* top = reinterpret_cast<QWidget*>(window_manager());
  if (path == nullptr || *path == '\0' || top == nullptr) return;
  QPixmap shot;
  if (QScreen* screen = QGuiApplication::primaryScreen()) shot = screen->grabWindow(top->winId());
  if (shot.isNull()) shot = top->grab();
  shot.save(QString::fromUtf8(path), "PNG");
}

// The program as bin/tarnwick runs it: application_main with no arguments,
// which makes the Qt application itself.
[[noreturn]] void child_real(char* argv0) {
  static bench::child_report_t r;
  r.stamps[0] = bench::monotonic_ns();
  static int argc = 1;
  static char* argv[] = {argv0, nullptr};
  // Called while the Qt application is made, before any window exists.
  qAddPreRoutine([] {
    new bench::FirstFrame([] {
      r.stamps[1] = bench::monotonic_ns();
      // Only the home page counts (not, say, a message that files are missing).
      if (widget_child(window_manager(), "home_page") == nullptr) r.stamps[1] = 0;
      save_first_frame();
      bench::send_and_exit(r);
    });
  });
  application_main(argc, argv, app_options_t{com_timing_base()});
  _exit(1);
}

// The same start-up in steps: the Qt application (fontconfig read meanwhile
// on a thread, as the program does), what was left to wait of that reading,
// the font list (the first thing the toolkit's set-up asks for), the CJK faces the home page draws
// with (the theme's font plain and bold, the code view's monospaced one),
// the image plugins (Qt loads every one of them for the first picture the
// style sheet names; the program reads those pictures on a thread of its
// own, here they are measured on this one), the rest of the set-up (style sheet, main window,
// every family's registration, the home page's layout built, bound and
// styled), then the first frame. After it, costs that have no step of their
// own, measured here on their own: the home page's layout built again with
// the style sheet and without it, the style sheet set and taken off, one
// port scan, and the change pages of the two families the home page does
// not show at start (built only once a family is chosen).
[[noreturn]] void child_split(char* argv0) {
  static bench::child_report_t r;
  r.stamps[0] = bench::monotonic_ns();
  static int argc = 1;
  static char* argv[] = {argv0, nullptr};
  font_config_read_ahead();  // as application_main does
  new QApplication(argc, argv);
  r.stamps[1] = bench::monotonic_ns();
  font_config_wait(1000);
  r.stamps[7] = bench::monotonic_ns();
  (void)QFontDatabase::families();
  r.stamps[2] = bench::monotonic_ns();
  struct face_t {
    const char* family;
    bool bold;
  };
  for (const face_t& f : {face_t{"Noto Sans CJK SC", false}, face_t{"Noto Sans CJK SC", true},
                          face_t{"Noto Sans Mono CJK SC", false}}) {
    QFont font(QString::fromLatin1(f.family));
    font.setPixelSize(13);
    font.setBold(f.bold);
    (void)QFontMetrics(font).horizontalAdvance(QStringLiteral("Tarnwick 连接"));
  }
  r.stamps[3] = bench::monotonic_ns();
  (void)QImageReader(QStringLiteral(TARNWICK_SOURCE_DIR "/res/styles/images/arrow_down.png")).format();
  r.stamps[4] = bench::monotonic_ns();
  start_params_t params;
  if (application_start(params, app_options_t{com_timing_base()}, &argc, argv) != RET_OK) _exit(1);
  r.stamps[5] = bench::monotonic_ns();
  new bench::FirstFrame([] {
    r.stamps[6] = bench::monotonic_ns();
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // Built, styled and laid out, as a window shows it.
    auto load_ms = [](std::initializer_list<const char*> names) {
      const auto t0 = clock_type::now();
      QWidget holder;
      for (const char* name : names) {
        QWidget* w = tkq::load_ui(QString::fromLatin1(name), &holder);
        if (w != nullptr) {
          w->ensurePolished();
          (void)w->sizeHint();
        }
      }
      return ms_since(t0);
    };
    r.figures_ms[0] = load_ms({"home_page"});
    const QString sheet = app->styleSheet();
    auto t0 = clock_type::now();
    app->setStyleSheet(QString());
    r.figures_ms[3] = ms_since(t0);  // taking it off restyles the window
    r.figures_ms[1] = load_ms({"home_page"});
    t0 = clock_type::now();
    app->setStyleSheet(sheet);
    r.figures_ms[2] = ms_since(t0);  // and putting it back
    t0 = clock_type::now();
    std::vector<com_port_found_t> ports = com_ports_find();
    r.figures_ms[4] = ms_since(t0);
    r.figures_ms[5] = double(ports.size());
    r.figures_ms[6] = load_ms({"page_qrn260f_change", "page_qrn120e_change"});
    bench::send_and_exit(r);
  });
  tk_run();
  _exit(1);
}

// ---------------------------------------------------------------- the parent

struct platform_t {
  const char* name;
  std::string display;  // for xcb
};

std::string self_dir() {
  std::error_code ec;
  return fs::read_symlink("/proc/self/exe", ec).parent_path().string();
}

// Starts `path` (this program for the children of ours) under `platform`;
// the report, or stamps[0] == 0 when it did not come.
bench::child_report_t run_child(const std::string& path, const char* mode, const platform_t& platform,
                                uint64_t* t0, double* cpu_ms = nullptr, const std::string& shot = "") {
  bench::child_report_t r;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return r;
  fflush(stdout);
  *t0 = bench::monotonic_ns();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 3);
    setenv("TW_BENCH_FD", "3", 1);
    setenv("TW_BENCH_CHILD", mode, 1);
    setenv("QT_QPA_PLATFORM", platform.name, 1);
    if (!shot.empty()) setenv("TW_BENCH_SHOT", shot.c_str(), 1);
    if (!platform.display.empty()) setenv("DISPLAY", platform.display.c_str(), 1);
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    char* args[] = {const_cast<char*>(path.c_str()), nullptr};
    execv(path.c_str(), args);
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return r;
  }
  // Bounded: a child that never shows a frame is killed.
  pollfd p{fds[0], POLLIN, 0};
  size_t got = 0;
  const auto deadline = clock_type::now() + std::chrono::seconds(20);
  while (got < sizeof r && clock_type::now() < deadline) {
    if (poll(&p, 1, 200) <= 0) continue;
    ssize_t n = read(fds[0], reinterpret_cast<char*>(&r) + got, sizeof r - got);
    if (n <= 0) break;
    got += size_t(n);
  }
  close(fds[0]);
  if (got != sizeof r) {
    kill(pid, SIGKILL);
    r = bench::child_report_t{};
  }
  rusage ru{};
  wait4(pid, nullptr, 0, &ru);
  if (cpu_ms != nullptr) {
    *cpu_ms = r.stamps[0] == 0 ? -1
                               : (double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
                                  double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3);
  }
  return r;
}

// An Xvfb of our own on a free display; its pid, or -1 without one.
pid_t start_xvfb(std::string* display) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlives the benchmark
    int devnull = open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      dup2(devnull, 0);
      dup2(devnull, 1);
      dup2(devnull, 2);
    }
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return -1;
  }
  char buf[16] = {};
  size_t got = 0;
  pollfd p{fds[0], POLLIN, 0};
  while (got < sizeof buf - 1 && poll(&p, 1, 10000) > 0) {
    ssize_t n = read(fds[0], buf + got, sizeof buf - 1 - got);
    if (n <= 0) break;
    got += size_t(n);
    if (memchr(buf, '\n', got) != nullptr) break;
  }
  close(fds[0]);
  if (got == 0 || buf[0] < '0' || buf[0] > '9') {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  *display = std::string(":") + std::to_string(atoi(buf));
  return pid;
}

struct range_t {
  std::vector<double> v;
  void add(double x) {
    if (x >= 0) v.push_back(x);
  }
};

void print_range(const char* what, const range_t& r) {
  if (r.v.empty()) {
    printf("  %-44s no runs completed\n", what);
    return;
  }
  printf("  %-44s %7.1f – %7.1f ms, median %7.1f  (%zu runs)\n", what, *std::min_element(r.v.begin(), r.v.end()),
         *std::max_element(r.v.begin(), r.v.end()), median(r.v), r.v.size());
}

// `self`: this program's copy in the working tree's bin/, so that the
// program finds res/ beside its own folder as from an installed bin/.
// The first frame saved as `shot` is compared with the one of the same name
// in `reference` (a run of another build, `--shots` there), pixel by pixel.
std::string compare_first_frame(const std::string& shot, const std::string& reference) {
  const QImage a = QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_ARGB32);
  const QImage b = QImage(QString::fromStdString(reference)).convertToFormat(QImage::Format_ARGB32);
  char line[512];
  if (a.isNull() || b.isNull()) {
    snprintf(line, sizeof line, "  first frame: cannot compare %s with %s\n", shot.c_str(), reference.c_str());
    return line;
  }
  if (a.size() != b.size()) {
    snprintf(line, sizeof line, "  first frame: %dx%d here, %dx%d in the reference\n", a.width(), a.height(),
             b.width(), b.height());
    return line;
  }
  long differ = 0;
  for (int y = 0; y < a.height(); y++) {
    const QRgb* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const QRgb* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); x++) differ += pa[x] != pb[x];
  }
  snprintf(line, sizeof line, "  first frame against %s: %ld of %d pixels differ\n", reference.c_str(), differ,
           a.width() * a.height());
  return line;
}

struct shots_t {
  std::string dir;        // --shots: where the first frames go
  std::string reference;  // --reference: the folder of another run's
};

void startup_figures(const platform_t& platform, int runs, const std::string& self, const shots_t& shots) {
  const std::string minimal = self_dir() + "/startup_minimal_window";
  range_t ours, base, ratio, ours_cpu, base_cpu, base_to_main;
  range_t to_main, qt_app, fc_wait, fonts, faces, plugins, setup, frame, total;
  range_t load_styled, load_plain, sheet_on, sheet_off, scan, hidden_pages;
  double ports = 0;
  std::string compared;
  for (int i = 0; i < runs; i++) {
    uint64_t t0 = 0;
    double cpu = 0;
    bench::child_report_t m = run_child(minimal, "minimal", platform, &t0, &cpu);
    const double base_ms = ms_between(t0, m.stamps[1]);
    base.add(base_ms);
    base_cpu.add(cpu);
    base_to_main.add(ms_between(t0, m.stamps[0]));
    const std::string shot =
        i == 0 && !shots.dir.empty() ? shots.dir + "/first_frame_" + platform.name + ".png" : std::string();
    bench::child_report_t o = run_child(self, "real", platform, &t0, &cpu, shot);
    if (!shot.empty() && !shots.reference.empty())
      compared = compare_first_frame(shot, shots.reference + "/first_frame_" + platform.name + ".png");
    const double ours_ms = ms_between(t0, o.stamps[1]);
    ours.add(ours_ms);
    ours_cpu.add(cpu);
    if (base_ms > 0 && ours_ms > 0) ratio.add(ours_ms / base_ms);
    bench::child_report_t s = run_child(self, "split", platform, &t0);
    if (s.stamps[6] == 0) continue;
    to_main.add(ms_between(t0, s.stamps[0]));
    qt_app.add(ms_between(s.stamps[0], s.stamps[1]));
    fc_wait.add(ms_between(s.stamps[1], s.stamps[7]));
    fonts.add(ms_between(s.stamps[7], s.stamps[2]));
    faces.add(ms_between(s.stamps[2], s.stamps[3]));
    plugins.add(ms_between(s.stamps[3], s.stamps[4]));
    setup.add(ms_between(s.stamps[4], s.stamps[5]));
    frame.add(ms_between(s.stamps[5], s.stamps[6]));
    total.add(ms_between(t0, s.stamps[6]));
    load_styled.add(s.figures_ms[0]);
    load_plain.add(s.figures_ms[1]);
    sheet_on.add(s.figures_ms[2]);
    sheet_off.add(s.figures_ms[3]);
    scan.add(s.figures_ms[4]);
    ports = s.figures_ms[5];
    hidden_pages.add(s.figures_ms[6]);
  }
  printf("start-up to the first frame, platform %s%s:\n", platform.name,
         platform.display.empty() ? "" : (" on Xvfb " + platform.display).c_str());
  print_range("minimal Qt Widgets window", base);
  print_range("this program (application_main)", ours);
  print_range("CPU time of the minimal window", base_cpu);
  print_range("CPU time of this program", ours_cpu);
  printf("%s", compared.c_str());
  if (!ratio.v.empty())
    printf("  %-44s %7.2f – %7.2f, median %.2f  (target at most 1.5)\n", "ratio, run by run", 
           *std::min_element(ratio.v.begin(), ratio.v.end()), *std::max_element(ratio.v.begin(), ratio.v.end()),
           median(ratio.v));
  printf(" where it goes (the same start-up in steps):\n");
  print_range("exec, loading, static set-up, to main", to_main);
  print_range("  the same for the minimal window", base_to_main);
  print_range("the Qt application (platform connection)", qt_app);
  print_range("fontconfig read ahead, what was left to wait", fc_wait);
  print_range("the font list (fontconfig)", fonts);
  print_range("the CJK faces (plain, bold, monospaced)", faces);
  print_range("the image plugins (a PNG read, here)", plugins);
  print_range("style sheet, main window, home page", setup);
  print_range("show to the first frame (layout, polish, paint)", frame);
  print_range("whole, in steps", total);
  printf(" measured alone, after the first frame:\n");
  print_range("home page layout built, style sheet on", load_styled);
  print_range("home page layout built, style sheet off", load_plain);
  print_range("two hidden families' change pages", hidden_pages);
  print_range("style sheet taken off the window", sheet_off);
  print_range("style sheet set on the window", sheet_on);
  char what[64];
  snprintf(what, sizeof what, "one port scan (%.0f ports)", ports);
  print_range(what, scan);
}

widget_t* home_page() { return widget_child(window_manager(), "home_page"); }

bool home_shown() {
  widget_t* h = home_page();
  if (h == nullptr) return false;
  QWidget* w = reinterpret_cast<QWidget*>(h);
  return w->isVisible() && w->window()->isVisible();
}

// Switches between two tabs of a family's view; each switch is timed from
// the selection until the queued page initialiser has run.
std::vector<double> tab_switch_runs(int runs, family_t family, const char* model) {
  std::vector<double> out;
  widget_t* home = home_page();
  widget_t* combo = home ? widget_lookup(home, "combo_box_ex_dev", true) : nullptr;
  if (combo == nullptr) return out;
  for (const model_entry_t& m : MODEL_TABLE)
    if (std::string(m.name) == model) widget_set_value_int(combo, m.option_value);
  QCoreApplication::processEvents();
  const page_family_names_t* names = page_family_names(family);
  widget_t* tabs[2] = {widget_lookup(home, names->tab_buttons[PAGE_TAB_UART], true),
                       widget_lookup(home, names->tab_buttons[PAGE_TAB_CHANGE], true)};
  if (tabs[0] == nullptr || tabs[1] == nullptr) return out;
  for (int i = 0; i < runs; i++) {
    widget_t* tab = tabs[i % 2];
    const auto t0 = clock_type::now();
    widget_set_value_int(tab, 1);
    // The idle step that binds the new page, and what it queues in turn
    // (a parent page binds its inner page on the next pass).
    for (int pass = 0; pass < 3; pass++) QCoreApplication::processEvents();
    out.push_back(ms_since(t0));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the old page, untimed
  }
  return out;
}

void print(const char* what, const std::vector<double>& v, double target_ms, const char* note) {
  if (v.empty()) {
    printf("%-34s no runs completed\n", what);
    return;
  }
  printf("%-34s median %8.2f ms  min %8.2f  max %8.2f  runs %zu  (target %.0f ms)%s\n", what, median(v),
         *std::min_element(v.begin(), v.end()), *std::max_element(v.begin(), v.end()), v.size(), target_ms, note);
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* child = getenv("TW_BENCH_CHILD")) {
    unsetenv("TW_BENCH_CHILD");
    if (strcmp(child, "real") == 0) child_real(argv[0]);
    if (strcmp(child, "split") == 0) child_split(argv[0]);
    _exit(1);
  }
  // startup_gui_bench [--runs N] [--shots DIR] [--reference DIR]
  int runs = 9;
  shots_t shots;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--runs") == 0) runs = std::max(1, atoi(argv[i + 1]));
    if (strcmp(argv[i], "--shots") == 0) shots.dir = fs::absolute(argv[i + 1]).string();
    if (strcmp(argv[i], "--reference") == 0) shots.reference = fs::absolute(argv[i + 1]).string();
  }
  if (!shots.dir.empty()) fs::create_directories(shots.dir);
  const std::string tree = make_tree();
  if (tree.empty()) {
    printf("cannot make a working tree\n");
    return 1;
  }

  const std::string self = tree + "/bin/startup_gui_bench";
  std::error_code copied;
  fs::copy_file("/proc/self/exe", self, copied);
  if (copied) {
    printf("cannot copy this program into %s: %s\n", self.c_str(), copied.message().c_str());
    return 1;
  }
  fs::permissions(self, fs::perms::owner_all, fs::perm_options::add);
  std::string display;
  const pid_t xvfb = start_xvfb(&display);
  if (xvfb > 0) {
    startup_figures({"xcb", display}, runs, self, shots);
  } else {
    printf("start-up under xcb: no Xvfb could be started (Debian xvfb)\n");
  }
  startup_figures({"offscreen", ""}, runs, self, shots);
  if (xvfb > 0) {
    kill(xvfb, SIGTERM);
    waitpid(xvfb, nullptr, 0);
  }

  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Tab switches in this process, on a family whose pages are registered.
  log_set_sink(quiet);
  start_params_t params;
  application_start(params, app_options_t{com_timing_base()}, &argc, argv);
  for (int i = 0; i < 20 && !home_shown(); i++) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  struct family_choice_t {
    family_t family;
    const char* model;
    const char* label;
  };
  const family_choice_t families[] = {
      {FAMILY_QRN260F, "QRN260F", "home tab switch, QRN260F"},
      {FAMILY_QRN120E, "QRN120E", "home tab switch, QRN120E"},
      {FAMILY_QRN151E, "QRN151E", "home tab switch, QRN151E"},
  };
  for (const family_choice_t& f : families) {
    const bool bound = page_refresh_entry(f.family, PAGE_TAB_UART).init != nullptr;
    print(f.label, tab_switch_runs(41, f.family, f.model), 30,
          bound ? "" : "  [no page initialiser registered: build only]");
  }

  com_periodic_stop(false);
  fflush(stdout);
  fs::remove_all(tree);
  _exit(0);
}
