// The data page open on a simulated QRN260F module that floods the link
// with frames: the longest stall of the GUI thread's event loop (the gap
// between two ticks of a 1 ms timer), the frames listed per second, and the
// table's repaint time per refresh with 5000 rows. Prints figures; never
// fails on a time. Offscreen unless a platform is chosen.
#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>
#include <QTimer>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "data_assistant/data_assistant_gui.h"
#include "data_assistant/data_link.h"
#include "device/dev_info.h"
#include "module_sim.h"
#include "serial/serial_port.h"
#include "toolkit/navigator.h"
#include "toolkit/tk_gui.h"

namespace {

struct stats_t {
  std::vector<double> ms;
  void print(const char* what) {
    if (ms.empty()) {
      std::printf("%-44s no samples\n", what);
      return;
    }
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms) sum += v;
    std::printf("%-44s n %6zu  mean %7.3f ms  median %7.3f ms  p99 %7.3f ms  max %7.3f ms\n", what, ms.size(),
                sum / double(ms.size()), ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back());
  }
};

// Runs the loop for ms milliseconds while a 1 ms timer notes the gaps between its ticks.
stats_t loop_gaps(int ms) {
  stats_t gaps;
  QElapsedTimer clock;
  clock.start();
  qint64 last = clock.nsecsElapsed();
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(1);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    gaps.ms.push_back(double(now - last) / 1e6);
    last = now;
  });
  tick.start();
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
  return gaps;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  int seconds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
  // The page writes its settings and the record file into the working folder.
  char tmpl[] = "/tmp/tw-data-page-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr || chdir(tmpl) != 0) {
    std::perror("working folder");
    return 1;
  }
  QApplication app(argc, argv);
  tk_app_config_t config;
  config.res_root = TARNWICK_SOURCE_DIR "/res";
  tk_init(config, &argc, argv);
  data_assistant_register();

  module_sim::Simulator sim("QRN260F");
  if (!sim.start()) {
    std::fprintf(stderr, "simulator: %s\n", sim.error().c_str());
    return 1;
  }
  sim.set_record_limit(4096);
  current_model_set("QRN260F");
  family_record(FAMILY_QRN260F) = dev_open("QRN260F");
  int err = 0;
  serial_port_t* port = serial_backend()->open(sim.slave_path().c_str(), &err);
  if (port == nullptr) {
    std::fprintf(stderr, "port: errno %d\n", err);
    return 1;
  }
  port->configure(serial_line_t{});
  family_record(FAMILY_QRN260F)->com_handle = port;
  family_record(FAMILY_QRN260F)->port_open = 1;

  navigator_to("data_page");
  widget_t* page = widget_child(window_manager(), "data_page");
  widget_t* table = page ? widget_lookup(page, "table_client", true) : nullptr;
  if (table == nullptr) {
    std::fprintf(stderr, "no data page\n");
    return 1;
  }
  auto* view = reinterpret_cast<QTableView*>(table);
  data_link_t* link = data_link();
  loop_gaps(300);  // "transfer" reaches the module

  std::printf("flood of 8-byte CAN frames for %d s, data page open, table %dx%d px\n", seconds,
              view->viewport()->width(), view->viewport()->height());
  const data_link_counters_t before = data_link_counters(link);
  sim.set_flood(true);
  QElapsedTimer wall;
  wall.start();
  stats_t gaps = loop_gaps(seconds * 1000);
  const double elapsed = double(wall.elapsed()) / 1000.0;
  const data_link_counters_t during = data_link_counters(link);
  sim.set_flood(false);
  loop_gaps(300);  // what is still queued arrives

  gaps.print("event-loop gap between 1 ms ticks");
  std::printf("%-44s %.0f frames/s listed, %.0f refreshes/s queued, %llu dropped by the bound\n",
              "under the flood", double(during.received - before.received) / elapsed,
              double(during.refreshes_queued - before.refreshes_queued) / elapsed,
              static_cast<unsigned long long>(during.dropped - before.dropped));

  // One refresh as the link's hook runs it, and the repaint it causes, at 5000 rows.
  const int32_t rows = static_cast<int32_t>(data_link_record_count(link));
  stats_t repaint;
  for (int i = 0; i < 300; ++i) {
    QElapsedTimer t;
    t.start();
    table_client_set_rows(table, rows);
    view->viewport()->repaint();
    repaint.ms.push_back(double(t.nsecsElapsed()) / 1e6);
  }
  std::printf("table rows %d\n", rows);
  repaint.print("table refresh and repaint");

  // The same while the flood goes on (the row loader shares the list's lock).
  sim.set_flood(true);
  stats_t busy;
  for (int i = 0; i < 100; ++i) {
    loop_gaps(10);
    QElapsedTimer t;
    t.start();
    table_client_set_rows(table, static_cast<int32_t>(data_link_record_count(link)));
    view->viewport()->repaint();
    busy.ms.push_back(double(t.nsecsElapsed()) / 1e6);
  }
  sim.set_flood(false);
  busy.print("table refresh and repaint under the flood");

  // The per-identifier view with a filter and the rate chart, under the
  // same flood: the figures are counted on the GUI thread at every refresh.
  widget_set_text_utf8(widget_lookup(page, "edit_filter", true), "000:000");
  widget_set_value_int(widget_lookup(page, "check_button_per_id", true), 1);
  loop_gaps(300);
  const data_link_counters_t id_before = data_link_counters(link);
  sim.set_flood(true);
  QElapsedTimer id_wall;
  id_wall.start();
  stats_t id_gaps = loop_gaps(seconds * 1000);
  const double id_elapsed = double(id_wall.elapsed()) / 1000.0;
  const data_link_counters_t id_during = data_link_counters(link);
  sim.set_flood(false);
  loop_gaps(300);
  std::printf("per-identifier view (filter 000:000, %d identifiers) and rate chart:\n",
              table_client_get_rows(table));
  id_gaps.print("event-loop gap between 1 ms ticks");
  std::printf("%-44s %.0f frames/s listed, %llu dropped by the bound\n", "under the flood",
              double(id_during.received - id_before.received) / id_elapsed,
              static_cast<unsigned long long>(id_during.dropped - id_before.dropped));

  // The process ends here: the link's workers run to the end of the program.
  std::fflush(stdout);
  _exit(0);
}
