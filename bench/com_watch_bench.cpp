// Plug latency of the device watcher: a port's node made in (or removed
// from) a folder the watcher watches, until the port list's steps see the
// port come (or go). The folder is the simulator's, made by the benchmark,
// and the node a link to a pseudo-terminal, as the simulator publishes one;
// a scan reads /dev and /sys as well, as the program's does. Prints figures;
// never fails on a time.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "bench_clock.h"
#include "serial/com_discovery.h"

namespace {

constexpr const char* kName = "ttyPLUG0";

// Each scan as the port list's steps saw it: its reset, then one item per
// port, all on the scanner's thread within a moment.
struct scan_t {
  double reset = 0, last_step = 0;
  std::set<std::string> names;
};
struct seen_t {
  std::mutex m;
  std::vector<scan_t> scans;
} g_seen;

// A scan's steps come within microseconds of each other, and the watcher
// asks for scans at least 100 ms apart: this much quiet ends one.
constexpr double kScanDoneS = 0.02;

// Runs each step at once on the scanner's thread: what is timed ends where
// the window's loop would be handed the step.
void dispatch_now(idle_func_t fn, void* ctx) { fn(ctx); }

ret_t on_reset(void*) {
  std::lock_guard<std::mutex> g(g_seen.m);
  const double t = now_s();
  g_seen.scans.push_back({t, t, {}});
  return RET_OK;
}

ret_t on_add_item(void* ctx) {
  auto* item = static_cast<tk_object_t*>(ctx);
  {
    std::lock_guard<std::mutex> g(g_seen.m);
    if (!g_seen.scans.empty()) {
      g_seen.scans.back().names.insert(tk_object_get_prop_string(item, "com_name"));
      g_seen.scans.back().last_step = now_s();
    }
  }
  tk_object_unref(item);
  return RET_OK;
}

// Milliseconds from since until the end of the first scan after it whose
// list holds the port (want) or not; < 0 after 5 s.
double wait_listed(bool want, double since) {
  while (now_s() - since < 5.0) {
    {
      std::lock_guard<std::mutex> g(g_seen.m);
      for (const scan_t& s : g_seen.scans) {
        if (s.reset < since || now_s() - s.last_step < kScanDoneS) continue;
        if ((s.names.count(kName) > 0) == want) return (s.last_step - since) * 1000.0;
      }
    }
    ::usleep(500);
  }
  return -1.0;
}

size_t scans_seen() {
  std::lock_guard<std::mutex> g(g_seen.m);
  return g_seen.scans.size();
}

struct figures_t {
  std::vector<double> ms;
  int missed = 0;
  void add(double v) {
    if (v < 0) missed++;
    else ms.push_back(v);
  }
  void print(const char* what) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) {
      std::printf("%-8s no run seen (%d missed)\n", what, missed);
      return;
    }
    std::printf("%-8s %3zu runs  min %6.1f  median %6.1f  p90 %6.1f  max %6.1f ms%s\n", what, ms.size(), ms.front(),
                ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back(), missed ? "  (some missed)" : "");
  }
};

}  // namespace

int main(int argc, char** argv) {
  const int asked = argc > 1 ? std::atoi(argv[1]) : 0;
  const int runs = asked > 0 ? asked : 20;
  char tmpl[] = "/tmp/tw-watch-bench-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) return 1;
  const std::string dir = std::string(tmpl) + "/sim";
  const std::string work = std::string(tmpl) + "/work";
  std::filesystem::create_directories(dir);
  std::filesystem::create_directories(work);
  setenv("TARNWICK_SIM_DIR", dir.c_str(), 1);
  // com_list.txt goes here, not into the watched folder, whose every change
  // would ask for one more scan.
  if (::chdir(work.c_str()) != 0) return 1;

  // The node's target: a pseudo-terminal's slave, as the simulator's link.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return 1;
  const std::string slave = ::ptsname(master);

  idle_set_dispatcher(dispatch_now);
  com_discovery_steps_t steps;
  steps.reset = on_reset;
  steps.add_item = on_add_item;
  com_discovery_set_steps(steps);
  com_periodic_start(nullptr);
  if (com_watch_start() != RET_OK) {
    std::printf("no device watcher on this system\n");
    return 1;
  }
  // The first scan, then quiet before the first plug.
  while (scans_seen() == 0) ::usleep(1000);
  ::usleep(300000);

  const std::string link = dir + "/" + kName;
  figures_t plug, unplug;
  for (int i = 0; i < runs; i++) {
    double t = now_s();
    if (::symlink(slave.c_str(), link.c_str()) != 0) return 1;
    plug.add(wait_listed(true, t));
    ::usleep(200000);  // the scan's own burst settles first
    t = now_s();
    ::unlink(link.c_str());
    unplug.add(wait_listed(false, t));
    ::usleep(200000);
  }
  com_watch_stop(true);
  com_periodic_stop(true);
  std::printf("device watcher (inotify; 100 ms of quiet, 400 ms at most, then one scan):\n");
  plug.print("plug");
  unplug.print("unplug");
  std::printf("scans: %zu (the periodic one alone: every %u s)\n", scans_seen(), COM_SCAN_PERIOD_MS / 1000);
  ::close(master);
  std::error_code ec;
  std::filesystem::remove_all(tmpl, ec);
  return 0;
}
