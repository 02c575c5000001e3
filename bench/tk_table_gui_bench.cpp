// The table client with 5000 records: paint time per scroll step (page
// steps over the whole table and wheel-sized steps), loader calls per step,
// and the cost of a refresh while new records arrive; once with a loader
// asked per cell, once with one asked per row.
// Prints figures; never fails on a time. Offscreen unless a platform is chosen.
#include <QApplication>
#include <QScrollBar>
#include <QTableView>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "toolkit/tk_gui.h"
#include "toolkit/ui_layouts_gui.h"

namespace {

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point t0) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

struct stats_t {
  std::vector<double> ms;
  void print(const char* what, long calls, int steps) {
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms) sum += v;
    std::printf("%-34s steps %5d  mean %6.3f ms  median %6.3f ms  p99 %6.3f ms  max %6.3f ms  calls/step %6.1f\n",
                what, steps, sum / ms.size(), ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back(),
                double(calls) / steps);
  }
};

long g_calls = 0;
constexpr int kColumns = 6;

// Formats like a frame record: number, time, direction, identifier, data.
std::string cell_text(int32_t row, int32_t col) {
  char buf[64];
  switch (col) {
    case 0: snprintf(buf, sizeof(buf), "%d", row + 1); break;
    case 1: snprintf(buf, sizeof(buf), "%02d:%02d:%02d.%03d", (row / 3600) % 24, (row / 60) % 60, row % 60, row % 1000); break;
    case 2: snprintf(buf, sizeof(buf), "%s", row % 2 ? "接收" : "发送"); break;
    case 3: snprintf(buf, sizeof(buf), "0x%08X", 0x18FF0000u + unsigned(row)); break;
    case 4: snprintf(buf, sizeof(buf), "%s", row % 3 ? "CAN FD" : "CAN"); break;
    default:
      snprintf(buf, sizeof(buf), "%02X %02X %02X %02X %02X %02X %02X %02X", row & 0xFF, (row >> 8) & 0xFF, 0x11, 0x22,
               0x33, 0x44, 0x55, 0x66);
  }
  return buf;
}

std::string load_cell(void*, int32_t row, int32_t col) {
  ++g_calls;
  return cell_text(row, col);
}

void load_row(void*, int32_t row, std::vector<std::string>* cells) {
  ++g_calls;
  for (int col = 0; col < kColumns; col++) cells->push_back(cell_text(row, col));
}

void scenarios(widget_t* table, QTableView* view);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  tk_app_config_t config;
  config.res_root = TARNWICK_SOURCE_DIR "/res";
  tk_init(config, &argc, argv);
  const tkq::layout_set_t& fixtures = tkq::fixture_layouts();
  tkq::register_layouts("fixtures", std::vector<tkq::layout_t>(fixtures.items, fixtures.items + fixtures.count));
  tk_set_ui_root("fixtures");

  widget_t* win = window_open("tk_events");
  widget_t* table = win ? widget_lookup(win, "table", true) : nullptr;
  if (table == nullptr) {
    std::fprintf(stderr, "no table client in the fixture window\n");
    return 1;
  }
  auto* view = reinterpret_cast<QTableView*>(table);
  view->setMinimumSize(900, 600);
  table_client_set_columns(table, kColumns);
  std::printf("-- loader asked per cell\n");
  table_client_set_loader(table, load_cell, nullptr);
  scenarios(table, view);
  std::printf("-- loader asked per row\n");
  table_client_set_row_loader(table, load_row, nullptr);
  scenarios(table, view);
  return 0;
}

namespace {

void scenarios(widget_t* table, QTableView* view) {
  table_client_set_rows(table, 5000);
  QApplication::processEvents();
  view->viewport()->repaint();

  QScrollBar* bar = view->verticalScrollBar();
  const int page = std::max(1, bar->pageStep());
  std::printf("table %dx%d px, 5000 rows, scroll range %d px, page %d px\n", view->viewport()->width(),
              view->viewport()->height(), bar->maximum(), page);

  // Page by page to the end and back: every step paints a whole new screen.
  stats_t pages;
  g_calls = 0;
  int steps = 0;
  for (int pass = 0; pass < 2; ++pass) {
    for (int y = 0; y <= bar->maximum(); y += page) {
      const auto t0 = clock_type::now();
      bar->setValue(pass == 0 ? y : bar->maximum() - y);
      view->viewport()->repaint();
      pages.ms.push_back(ms_since(t0));
      ++steps;
    }
  }
  pages.print("page steps, whole table twice", g_calls, steps);

  // Wheel-sized steps (three rows) over the first thousand rows.
  stats_t wheel;
  g_calls = 0;
  steps = 0;
  bar->setValue(0);
  const int row_h = 24;
  for (int y = 0; y < 1000 * row_h; y += 3 * row_h) {
    const auto t0 = clock_type::now();
    bar->setValue(y);
    view->viewport()->repaint();
    wheel.ms.push_back(ms_since(t0));
    ++steps;
  }
  wheel.print("wheel steps (3 rows)", g_calls, steps);

  // Records arriving while the view sits at the end: the count stays at the
  // bound, the content shifts, the screen is asked again.
  stats_t refresh;
  g_calls = 0;
  steps = 0;
  bar->setValue(bar->maximum());
  for (int i = 0; i < 300; ++i) {
    const auto t0 = clock_type::now();
    table_client_set_rows(table, 5000);
    view->viewport()->repaint();
    refresh.ms.push_back(ms_since(t0));
    ++steps;
  }
  refresh.print("refresh at the bound (5000 rows)", g_calls, steps);

  // Growing from 0 to 5000 in batches of 50, as a flood fills the table.
  stats_t grow;
  g_calls = 0;
  steps = 0;
  table_client_set_rows(table, 0);
  for (int n = 50; n <= 5000; n += 50) {
    const auto t0 = clock_type::now();
    table_client_set_rows(table, n);
    bar->setValue(bar->maximum());
    view->viewport()->repaint();
    grow.ms.push_back(ms_since(t0));
    ++steps;
  }
  grow.print("growing by 50 rows, kept at the end", g_calls, steps);
}

}  // namespace
