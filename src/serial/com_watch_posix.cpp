// Device watcher on Linux: inotify on the folders where ports appear.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "serial/com_discovery.h"

namespace {

// A burst of changes (udev makes the node, then its links, then sets its
// mode) ends in one scan: asked once nothing has changed for this long, or
// this long after the first change at the latest.
constexpr int kSettleMs = 100;
constexpr int kLatestMs = 400;

constexpr uint32_t kDirEvents = IN_CREATE | IN_DELETE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                IN_MOVE_SELF | IN_ONLYDIR;
constexpr uint32_t kParentEvents = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;

struct folder_t {
  std::string path;
  std::string parent;  // watched while `path` does not exist
  std::string name;    // its last element, as the parent's events name it
  int wd = -1;         // on `path`
  int parent_wd = -1;  // on `parent`
};

// Never freed: a watcher released at shutdown may still be running.
struct watcher_t {
  std::mutex m;
  std::thread thread;
  bool live = false;
  int wake[2] = {-1, -1};  // written to end the thread
};

watcher_t& watcher() {
  static auto* w = new watcher_t;
  return *w;
}

void split(folder_t& f) {
  const size_t slash = f.path.find_last_of('/');
  f.parent = slash == 0 ? "/" : f.path.substr(0, slash);
  f.name = f.path.substr(slash + 1);
}

// Watches each folder, or its parent while it is missing.
void rewatch(int fd, std::vector<folder_t>& folders) {
  for (folder_t& f : folders) {
    if (f.wd < 0) f.wd = inotify_add_watch(fd, f.path.c_str(), kDirEvents);
    if (f.wd >= 0 && f.parent_wd >= 0) {
      // The parent may be another folder's own watch (/dev for by-id's
      // /dev/serial): the same descriptor, so it is left in place.
      bool shared = false;
      for (const folder_t& o : folders) shared = shared || o.wd == f.parent_wd;
      if (!shared) inotify_rm_watch(fd, f.parent_wd);
      f.parent_wd = -1;
    }
    if (f.wd < 0 && f.parent_wd < 0) f.parent_wd = inotify_add_watch(fd, f.parent.c_str(), kParentEvents);
  }
}

// Whether an event may mean a port came or went, noting folders that went.
bool relevant(const inotify_event& e, std::vector<folder_t>& folders) {
  bool hit = false;
  for (folder_t& f : folders) {
    if (e.wd == f.wd) {
      hit = true;
      if (e.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) f.wd = -1;
    }
    if (e.wd == f.parent_wd && e.len > 0 && f.name == e.name) hit = true;
  }
  return hit;
}

void run(int fd, int wake, std::vector<folder_t> folders) {
  pthread_setname_np(pthread_self(), "com_watch");
  using clock = std::chrono::steady_clock;
  bool pending = false;
  clock::time_point first, last;
  alignas(inotify_event) char buf[8192];
  for (;;) {
    int timeout = -1;
    if (pending) {
      const auto now = clock::now();
      const auto settle = last + std::chrono::milliseconds(kSettleMs);
      const auto latest = first + std::chrono::milliseconds(kLatestMs);
      const auto due = std::min(settle, latest);
      timeout = due <= now ? 0 : int(std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count()) + 1;
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    const int n = poll(fds, 2, timeout);
    if (n < 0 && errno != EINTR) break;
    if (fds[1].revents) break;
    if (n > 0 && (fds[0].revents & POLLIN)) {
      const ssize_t len = read(fd, buf, sizeof(buf));
      bool hit = false;
      for (ssize_t off = 0; len > 0 && off < len;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + off);
        hit = relevant(*e, folders) || hit;
        // The queue overflowed: whatever was lost, a scan sees it.
        hit = hit || (e->mask & IN_Q_OVERFLOW);
        off += ssize_t(sizeof(inotify_event) + e->len);
      }
      if (hit) {
        last = clock::now();
        if (!pending) first = last;
        pending = true;
      }
    }
    const auto now = clock::now();
    if (pending && (now - last >= std::chrono::milliseconds(kSettleMs) ||
                    now - first >= std::chrono::milliseconds(kLatestMs))) {
      pending = false;
      rewatch(fd, folders);  // a folder made or removed meanwhile
      com_periodic_scan_now();
    }
  }
  close(fd);
  close(wake);
}

}  // namespace

ret_t com_watch_start(const std::string& root) {
  watcher_t& w = watcher();
  std::lock_guard<std::mutex> guard(w.m);
  if (w.live) return RET_OK;
  if (w.thread.joinable()) w.thread.detach();  // released by a stop without waiting
  std::vector<folder_t> folders;
  for (const std::string& path : {root + "/dev", root + "/dev/serial/by-id", com_sim_dir()}) {
    folder_t f;
    f.path = path;
    split(f);
    folders.push_back(f);
  }
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return RET_FAIL;
  // Watched before the start returns: a port that comes right after is seen.
  rewatch(fd, folders);
  int wake[2];
  if (pipe2(wake, O_CLOEXEC) != 0) {
    close(fd);
    return RET_FAIL;
  }
  try {
    w.thread = std::thread(run, fd, wake[0], std::move(folders));
  } catch (...) {
    close(fd);
    close(wake[0]);
    close(wake[1]);
    return RET_FAIL;
  }
  w.wake[1] = wake[1];
  w.live = true;
  return RET_OK;
}

bool com_watch_running() {
  watcher_t& w = watcher();
  std::lock_guard<std::mutex> guard(w.m);
  return w.live;
}

void com_watch_stop(bool wait) {
  watcher_t& w = watcher();
  std::thread t;
  {
    std::lock_guard<std::mutex> guard(w.m);
    if (!w.live) return;
    w.live = false;
    // Closing the write end wakes the thread's poll (end of file).
    close(w.wake[1]);
    w.wake[1] = -1;
    t = std::move(w.thread);
  }
  if (wait)
    t.join();
  else
    t.detach();
}
