// The idle queue on the Qt loop: a worker queues steps in bursts (as a
// worker's progress steps or the data link's refreshes come), the GUI
// thread drains them. Prints the events posted to the loop per burst, the
// time from the first call queued to the last one run, and the longest gap
// a 1 ms timer saw meanwhile. Never fails on a time.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "toolkit/tk_gui.h"

namespace {

std::atomic<uint64_t> g_ran{0};

ret_t step(void*) {
  g_ran.fetch_add(1, std::memory_order_relaxed);
  return RET_OK;
}

void measure(int bursts, int per_burst, int pause_us) {
  const tk_idle_stats_t before = tk_idle_stats();
  g_ran = 0;
  const uint64_t total = uint64_t(bursts) * per_burst;
  qint64 worst_gap_ns = 0;
  QElapsedTimer gap;
  gap.start();
  QTimer tick;
  tick.setInterval(1);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    worst_gap_ns = std::max(worst_gap_ns, gap.nsecsElapsed());
    gap.restart();
  });
  tick.start();
  QElapsedTimer all;
  all.start();
  std::thread worker([=] {
    for (int b = 0; b < bursts; b++) {
      for (int i = 0; i < per_burst; i++) idle_queue(step, nullptr);
      if (pause_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(pause_us));
    }
  });
  while (g_ran.load() < total) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  const double ms = all.nsecsElapsed() / 1e6;
  worker.join();
  tick.stop();
  const tk_idle_stats_t after = tk_idle_stats();
  std::printf("%6d bursts of %5d, %5d us apart: %8.1f events posted/burst, %8.2f ms for all, %7.3f us/call, "
              "longest 1 ms tick gap %6.2f ms\n",
              bursts, per_burst, pause_us, double(after.posts - before.posts) / bursts, ms, ms * 1000.0 / total,
              worst_gap_ns / 1e6);
}

// For comparison: one queued Qt call per step, as the queue did before.
void measure_one_event_per_call(int calls) {
  QObject receiver;
  g_ran = 0;
  QElapsedTimer all;
  all.start();
  std::thread worker([&] {
    for (int i = 0; i < calls; i++) QMetaObject::invokeMethod(&receiver, [] { step(nullptr); }, Qt::QueuedConnection);
  });
  while (g_ran.load() < uint64_t(calls)) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  const double ms = all.nsecsElapsed() / 1e6;
  worker.join();
  std::printf("one Qt event per call, %d calls:%*s%8.2f ms for all, %7.3f us/call\n", calls, 38, "", ms,
              ms * 1000.0 / calls);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  tk_app_config_t config;
  config.res_root = TARNWICK_SOURCE_DIR "/res";
  tk_init(config, &argc, argv);
  measure_one_event_per_call(100000);
  measure(1, 100000, 0);
  measure(1000, 100, 200);
  measure(10000, 8, 100);
  return 0;
}
