#include "tw_test.h"

#include "toolkit/tk_core.h"

#include <dirent.h>
#include <ftw.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#ifndef TARNWICK_SOURCE_DIR
#error "TARNWICK_SOURCE_DIR must name the source tree"
#endif

namespace tw_test {
namespace {

// Leaked on purpose: threads released without waiting may log at exit.
struct capture_t {
  std::mutex lock;
  std::string text;
  bool verbose = false;
  std::string root;
  pid_t owner = 0;
};

capture_t& cap() {
  static capture_t* c = new capture_t();
  return *c;
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  ::remove(path);
  return 0;
}

bool keep_trees() {
  const char* keep = std::getenv("TW_KEEP_TREE");
  return keep != nullptr && std::strcmp(keep, "1") == 0;
}

void remove_tree() {
  capture_t& c = cap();
  std::string root;
  {
    std::lock_guard<std::mutex> g(c.lock);
    // A forked child (death test) must not take its parent's tree.
    if (c.root.empty() || c.owner != ::getpid()) return;
    root = c.root;
  }
  if (keep_trees()) {
    std::fprintf(stderr, "tw_test: kept %s\n", root.c_str());
    return;
  }
  if (::chdir("/") != 0) return;
  // FTW_PHYS: remove the res and tools links, never what they point to.
  ::nftw(root.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// Trees carry their process id ("tw-test-<pid>-XXXXXX"): those of processes
// that died without running their exit handlers (killed at a time-out, a
// crash) are swept by the next test program.
void sweep_dead_trees() {
  DIR* dir = ::opendir("/tmp");
  if (dir == nullptr) return;
  std::vector<std::string> dead;
  while (struct dirent* e = ::readdir(dir)) {
    long pid = 0;
    int used = 0;
    if (std::sscanf(e->d_name, "tw-test-%ld-%n", &pid, &used) != 1 || used == 0 || pid <= 0) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    dead.push_back(std::string("/tmp/") + e->d_name);
  }
  ::closedir(dir);
  for (const std::string& d : dead) ::nftw(d.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void fail(const char* what, const std::string& path) {
  std::fprintf(stderr, "tw_test: %s %s: %s\n", what, path.c_str(), std::strerror(errno));
  std::exit(2);
}

}  // namespace

void log_capture_sink(int /*level*/, const char* text) {
  capture_t& c = cap();
  std::lock_guard<std::mutex> g(c.lock);
  c.text += text;
  if (c.verbose) {
    std::fputs(text, stdout);
    std::fflush(stdout);
  }
}

void setup_tree() {
  capture_t& c = cap();
  {
    std::lock_guard<std::mutex> g(c.lock);
    if (!c.root.empty()) return;
    const char* verbose = std::getenv("TW_VERBOSE");
    c.verbose = verbose != nullptr && std::strcmp(verbose, "1") == 0;
  }
  if (!keep_trees()) sweep_dead_trees();
  // The tests expect today's Chinese texts, also from the programs they
  // start: a machine whose locale names another language must not turn them
  // English. Tests of the choice set the locale of their own runs.
  ::setenv("LC_ALL", "C.UTF-8", 1);
  std::string tmpl = "/tmp/tw-test-" + std::to_string(::getpid()) + "-XXXXXX";
  if (::mkdtemp(tmpl.data()) == nullptr) fail("cannot create", tmpl);
  std::string root = tmpl;
  {
    std::lock_guard<std::mutex> g(c.lock);
    c.root = root;
    c.owner = ::getpid();
  }
  std::atexit(remove_tree);
  const std::string src = TARNWICK_SOURCE_DIR;
  if (::mkdir((root + "/bin").c_str(), 0777) != 0) fail("cannot create", root + "/bin");
  if (::symlink((src + "/res").c_str(), (root + "/res").c_str()) != 0) fail("cannot link", root + "/res");
  if (::symlink((src + "/tools").c_str(), (root + "/tools").c_str()) != 0) fail("cannot link", root + "/tools");
  if (::chdir((root + "/bin").c_str()) != 0) fail("cannot enter", root + "/bin");
  log_set_sink(log_capture_sink);
  idle_manual_install();
}

std::string tree_root() {
  capture_t& c = cap();
  std::lock_guard<std::mutex> g(c.lock);
  return c.root;
}

std::string log_text() {
  capture_t& c = cap();
  std::lock_guard<std::mutex> g(c.lock);
  return c.text;
}

void log_clear() {
  capture_t& c = cap();
  std::lock_guard<std::mutex> g(c.lock);
  c.text.clear();
}

bool log_contains(const std::string& text) {
  capture_t& c = cap();
  std::lock_guard<std::mutex> g(c.lock);
  return c.text.find(text) != std::string::npos;
}

bool wait_until(std::function<bool()> pred, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return pred();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::string read_file(const char* path) {
  std::string out;
  fs_file_t* f = fs_open_file(os_fs(), path, "rb");
  if (f == nullptr) return "<missing>";
  char buf[256];
  int32_t n;
  while ((n = fs_file_read(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  fs_file_close(f);
  return out;
}

int threads_named(const char* name) {
  int n = 0;
  DIR* d = opendir("/proc/self/task");
  if (!d) return -1;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string c;
    std::getline(comm, c);
    if (c == name) n++;
  }
  closedir(d);
  return n;
}

}  // namespace tw_test
