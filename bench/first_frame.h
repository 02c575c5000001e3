// The moment a program's first window frame is on the display, for the
// start-up benchmark: the first expose of a top-level window is painted and
// flushed by Qt while it handles the event; a round trip to the window
// system afterwards makes sure the display has taken it. Children report
// CLOCK_MONOTONIC stamps through a pipe and end at once.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>

namespace bench {

inline uint64_t monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

// Calls `on_frame` once, when the first top-level window's first frame is
// on the display.
class FirstFrame : public QObject {
 public:
  explicit FirstFrame(std::function<void()> on_frame) : on_frame_(std::move(on_frame)) {
    QCoreApplication::instance()->installEventFilter(this);
  }

  bool eventFilter(QObject* o, QEvent* e) override {
    if (!seen_ && e->type() == QEvent::Expose) {
      auto* w = qobject_cast<QWindow*>(o);
      if (w != nullptr && w->isTopLevel() && w->isExposed()) {
        seen_ = true;
        // Runs after this expose was painted and flushed.
        QTimer::singleShot(0, [this] {
          QGuiApplication::sync();
          on_frame_();
        });
      }
    }
    return false;
  }

 private:
  std::function<void()> on_frame_;
  bool seen_ = false;
};

// What a child sends back: the monotonic stamps of its steps (0: not
// reached) and figures it measured itself.
struct child_report_t {
  static constexpr int kStamps = 8;
  static constexpr int kFigures = 8;
  uint64_t stamps[kStamps] = {};
  double figures_ms[kFigures] = {};
};

// The report goes to the pipe named by TW_BENCH_FD; the process ends at once.
[[noreturn]] inline void send_and_exit(const child_report_t& r) {
  const char* fd = getenv("TW_BENCH_FD");
  if (fd != nullptr) {
    ssize_t n = write(atoi(fd), &r, sizeof r);
    (void)n;
  }
  _exit(0);
}

}  // namespace bench
