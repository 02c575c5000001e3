// The bit-timing calculator under typing, and the candidate list generator.
// One keystroke in a calculator edit: its handler filters and searches the
// phase's list file and rebuilds the list view; timed up to the end of the
// next event pass (the old list freed, the new one laid out). The longest
// generated list is used (nominal, divider 2, 40 kbit/s). Then the time to
// write all 144 list files with bps_gen. Prints median and worst; never fails
// on a time. Offscreen unless a platform is chosen.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bit_timing/bps_dialog.h"
#include "bit_timing/bps_list.h"
#include "device/dev_info.h"
#include "family_qrn260f/qrn260f_regs.h"
#include "toolkit/tk_gui.h"

namespace fs = std::filesystem;

namespace {

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point t0) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

struct figures_t {
  double median, worst;
};

figures_t figures(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  if (n == 0) return {0, 0};
  return {n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2, v.back()};
}

void quiet(int, const char*) {}

// <tmp>/bin as the working folder, res/ and tools/ beside it.
std::string make_tree() {
  char tmpl[] = "/tmp/tw-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return "";
  fs::path root(tmpl);
  fs::create_directories(root / "bin");
  fs::create_symlink(fs::path(TARNWICK_SOURCE_DIR) / "res", root / "res");
  fs::create_symlink(fs::path(TARNWICK_SOURCE_DIR) / "tools", root / "tools");
  fs::current_path(root / "bin");
  return root.string();
}

void key(QWidget* w, int k, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
  QApplication::sendEvent(w, &release);
}

size_t entries(widget_t* win) {
  widget_t* list = widget_lookup(win, "canfd1_list_z", true);
  size_t n = 0;
  widget_foreach(
      list,
      [](void* c, const void* data) {
        if (!widget_get_prop_string(static_cast<widget_t*>(const_cast<void*>(data)), "tips").empty())
          ++*static_cast<size_t*>(c);
        return RET_OK;
      },
      &n);
  return n;
}

// Keystrokes in the empty BRP edit: "1" (no line of this file has BRP 1),
// "0" (BRP 10), backspace twice (back to the whole list).
void keystrokes(widget_t* win, int rounds) {
  auto* brp = reinterpret_cast<QLineEdit*>(widget_lookup(win, "canfd1_brp_z", true));
  brp->setFocus();
  struct stroke_t {
    int key;
    const char* text;
    const char* what;
    std::vector<double> ms;
    size_t entries;
  } strokes[] = {{Qt::Key_1, "1", "\"1\" (nothing matches)", {}, 0},
                 {Qt::Key_0, "0", "\"10\"", {}, 0},
                 {Qt::Key_Backspace, "", "back to \"1\"", {}, 0},
                 {Qt::Key_Backspace, "", "back to the whole list", {}, 0}};
  for (int i = 0; i < rounds; i++) {
    for (stroke_t& s : strokes) {
      const auto t0 = clock_type::now();
      key(brp, s.key, s.text);
      QCoreApplication::processEvents();
      s.ms.push_back(ms_since(t0));
      s.entries = entries(win);
    }
  }
  for (const stroke_t& s : strokes) {
    const figures_t f = figures(s.ms);
    printf("keystroke %-26s -> %4zu entries: median %6.2f ms, worst %6.2f ms over %d\n", s.what, s.entries, f.median,
           f.worst, rounds);
  }
}

// bps_gen beside this program's folder, run into a fresh folder each time.
void generation(const std::string& self, const std::string& root, int runs) {
  const std::string gen = (fs::path(self).parent_path() / ".." / "bps_gen").lexically_normal().string();
  if (!fs::exists(gen)) {
    printf("generate 144 lists: %s not built\n", gen.c_str());
    return;
  }
  std::vector<double> times;
  for (int i = 0; i < runs; i++) {
    const std::string out = root + "/gen" + std::to_string(i);
    fs::create_directories(out);
    const auto t0 = clock_type::now();
    fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
      freopen("/dev/null", "w", stdout);
      execl(gen.c_str(), gen.c_str(), out.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      printf("generate 144 lists: bps_gen failed\n");
      return;
    }
    times.push_back(ms_since(t0));
    size_t files = 0;
    for (const auto& e : fs::directory_iterator(out)) files += e.is_regular_file();
    if (files != 144) printf("generate: %zu files, not 144\n", files);
  }
  const figures_t f = figures(times);
  printf("generate 144 lists (bps_gen): median %.1f ms, worst %.1f ms over %d\n", f.median, f.worst, runs);
}

}  // namespace

int main(int argc, char** argv) {
  if (getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string self = fs::absolute(argv[0]).string();
  const std::string root = make_tree();
  if (root.empty()) return 1;
  log_set_sink(quiet);
  tk_app_config_t config;
  if (tk_init(config, &argc, argv) != RET_OK) return 1;
  family_record(FAMILY_QRN260F) = dev_open("QRN260F");
  qrn260f_write_defaults(family_record(FAMILY_QRN260F)->props, true);

  widget_t* win = window_open("page_qrn260f_bps_canfd1");
  if (win == nullptr || page_qrn260f_bps_canfd1_init(win, nullptr) != RET_OK) return 1;
  widget_set_value_int(widget_lookup(win, "canfd1_div_z", true), 0);
  widget_set_value_int(widget_lookup(win, "combo_box_ex_bps_z_qrn260f_canfd1", true), 40);
  for (const char* e : {"canfd1_brp_z", "canfd1_tseg1_z", "canfd1_tseg2_z", "canfd1_edit_smp_z_qrn260f"})
    widget_set_text_utf8(widget_lookup(win, e, true), "");
  QCoreApplication::processEvents();
  printf("list file: %s\n", bt_list_path(1, BT_NOMINAL, 2, 40).c_str());
  keystrokes(win, 30);
  generation(self, root, 5);
  fs::current_path("/");
  fs::remove_all(root);
  fflush(stdout);
  _exit(0);
}
