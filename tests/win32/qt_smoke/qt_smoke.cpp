// Shows a window with Chinese text through the Windows platform plugin,
// saves what it drew, and fails if Chinese would show as empty boxes.
//   qt_smoke.exe OUT.png
#include <QApplication>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

QTextStream& out() {
  static QFile f;
  static QTextStream s;
  if (!f.isOpen()) {
    f.open(stdout, QIODevice::WriteOnly);
    s.setDevice(&f);
  }
  return s;
}

// One character drawn on white in the given font.
QImage glyph(const QFont& font, QChar c) {
  const QFontMetrics fm(font);
  QImage img(fm.height() * 2, fm.height() * 2, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setFont(font);
  p.setPen(Qt::black);
  p.drawText(img.rect(), Qt::AlignCenter, QString(c));
  return img;
}

bool has_ink(const QImage& img) {
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qGray(img.pixel(x, y)) < 128) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 2) {
    out() << "usage: qt_smoke OUT.png\n";
    return 2;
  }
  const QString png = args.at(1);

  QWidget w;
  w.setWindowTitle(QStringLiteral("Tarnwick Qt 检查"));
  auto* layout = new QVBoxLayout(&w);
  auto* label = new QLabel(QStringLiteral("连接模块，读取、写入配置"));
  QFont big = label->font();
  big.setPointSize(16);
  label->setFont(big);
  layout->addWidget(label);
  layout->addWidget(new QLineEdit(QStringLiteral("波特率 500000")));
  layout->addWidget(new QPushButton(QStringLiteral("确定")));
  w.resize(420, 180);
  w.show();

  int rc = 1;
  // Grab once the window is up; quit on our own if it never comes up.
  QTimer::singleShot(1500, &w, [&] {
    QStringList faults;
    if (QGuiApplication::platformName() != QLatin1String("windows"))
      faults << "platform plugin is " + QGuiApplication::platformName() + ", not windows";
    // Two different characters that draw as the same image (or as nothing)
    // are the missing-glyph box: no font for Chinese.
    const QImage a = glyph(big, QChar(0x8FDE)), b = glyph(big, QChar(0x5199));
    if (!has_ink(a) || !has_ink(b)) faults << "a Chinese character draws nothing";
    else if (a == b) faults << "Chinese characters draw as the same box (no font for them)";
    const QImage shot = w.grab().toImage();
    if (!has_ink(shot)) faults << "the window drew nothing";
    if (!shot.save(png, "PNG")) faults << "cannot save " + png;
    out() << "platform " << QGuiApplication::platformName() << ", font " << QFontInfo(big).family()
          << ", window " << shot.width() << "x" << shot.height() << "\n";
    for (const QString& f : faults) out() << "FAULT: " << f << "\n";
    out().flush();
    rc = faults.isEmpty() ? 0 : 1;
    // Up a little longer, for a picture of the whole screen.
    QTimer::singleShot(3000, &app, &QApplication::quit);
  });
  QTimer::singleShot(30000, &app, [&] {
    out() << "FAULT: timed out\n";
    app.exit(1);
  });
  app.exec();
  return rc;
}
