// The baseline of the start-up benchmark: a minimal Qt Widgets window (a
// label and a button, the program's window size) from exec to its first
// frame on the display. Started by startup_gui_bench, never on its own.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "first_frame.h"

int main(int argc, char** argv) {
  bench::child_report_t r;
  r.stamps[0] = bench::monotonic_ns();
  QApplication app(argc, argv);
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(new QLabel(QStringLiteral("Tarnwick")));
  layout->addWidget(new QPushButton(QStringLiteral("OK")));
  window.resize(1280, 750);
  bench::FirstFrame frame([&r] {
    r.stamps[1] = bench::monotonic_ns();
    bench::send_and_exit(r);
  });
  window.show();
  return app.exec();
}
