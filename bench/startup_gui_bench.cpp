// Start-up to the home page shown, and a home tab switch (the new page built
// and its initialiser run). Each start-up runs in a fresh child process, from
// before the Qt application exists until the home page is on screen. Prints
// medians; never fails on a time. Offscreen unless a platform is chosen.
#include <QApplication>
#include <QWidget>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/application_gui.h"
#include "app/page_refresh.h"
#include "app/tk_gui.h"
#include "device/dev_info.h"
#include "serial/com_discovery.h"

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

widget_t* home_page() { return widget_child(window_manager(), "home_page"); }

bool home_shown() {
  widget_t* h = home_page();
  if (h == nullptr) return false;
  QWidget* w = reinterpret_cast<QWidget*>(h);
  return w->isVisible() && w->window()->isVisible();
}

// In a child: the whole start-up, then one painted frame of the home page.
double child_startup_ms(int argc, char** argv) {
  const auto t0 = clock_type::now();
  start_params_t params;
  if (application_start(params, &argc, argv) != RET_OK) return -1;
  const auto deadline = clock_type::now() + std::chrono::seconds(10);
  while (!home_shown() && clock_type::now() < deadline) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  if (!home_shown()) return -1;
  QCoreApplication::processEvents();  // the queued first page set-up
  reinterpret_cast<QWidget*>(home_page())->window()->grab();  // one frame drawn
  return ms_since(t0);
}

std::vector<double> startup_runs(int runs, int argc, char** argv) {
  std::vector<double> out;
  for (int i = 0; i < runs; i++) {
    int fds[2];
    if (pipe(fds) != 0) break;
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      log_set_sink(quiet);
      double ms = child_startup_ms(argc, argv);
      ssize_t n = write(fds[1], &ms, sizeof(ms));
      (void)n;
      _exit(0);  // the scanner thread and Qt are left as they are
    }
    close(fds[1]);
    double ms = -1;
    if (pid > 0) {
      if (read(fds[0], &ms, sizeof(ms)) != sizeof(ms)) ms = -1;
      waitpid(pid, nullptr, 0);
    }
    close(fds[0]);
    if (ms >= 0) out.push_back(ms);
  }
  return out;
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
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  const std::string tree = make_tree();
  if (tree.empty()) {
    printf("cannot make a working tree\n");
    return 1;
  }

  std::vector<double> startup = startup_runs(9, argc, argv);
  print("start-up to home page shown", startup, 500, "");

  // Tab switches in this process, on a family whose pages are registered.
  log_set_sink(quiet);
  start_params_t params;
  application_start(params, &argc, argv);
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
