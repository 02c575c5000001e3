// Loads the Qt Designer descriptions with our custom kinds. In Designer they
// are promoted widgets (or plain class names in the XML):
//   TabButton    extends QPushButton  properties load_ui, pages (dynamic)
//   Pages        extends QWidget
//   Switch       extends QAbstractButton (promote a QCheckBox)
//   HScrollLabel extends QLabel
//   TableClient  extends QTableView   properties columns, headers (dynamic)
//   BitTimingView extends QWidget     a bit-timing diagram
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUiLoader>

#include "app/tk_qt_gui.h"

namespace tkq {
namespace {

class UiLoader : public QUiLoader {
 public:
  QWidget* createWidget(const QString& class_name, QWidget* parent, const QString& name) override {
    QWidget* w = nullptr;
    if (class_name == QLatin1String("TabButton"))
      w = new TabButton(parent);
    else if (class_name == QLatin1String("Pages"))
      w = new Pages(parent);
    else if (class_name == QLatin1String("Switch"))
      w = new Switch(parent);
    else if (class_name == QLatin1String("HScrollLabel"))
      w = new HScrollLabel(parent);
    else if (class_name == QLatin1String("TableClient"))
      w = new TableClient(parent);
    else if (class_name == QLatin1String("BitTimingView"))
      w = new BitTimingView(parent);
    else if (class_name == QLatin1String("QSpinBox"))
      w = new SpinBox(parent);
    else if (class_name == QLatin1String("QDialog"))
      w = new Dialog(parent);
    else
      return QUiLoader::createWidget(class_name, parent, name);
    w->setObjectName(name);
    return w;
  }
};

// One loader for the process. Every kind our layouts name is built in or
// made above, so it looks for no Designer plugins: a loader looks for them
// in the library paths as it is made, and loading the ones installed pulls
// in Qt Quick, a fair part of the start-up.
UiLoader& ui_loader() {
  static UiLoader* loader = [] {
    const QStringList paths = QCoreApplication::libraryPaths();
    QCoreApplication::setLibraryPaths({});
    auto* l = new UiLoader;
    QCoreApplication::setLibraryPaths(paths);
    return l;
  }();
  return *loader;
}

}  // namespace

QWidget* load_ui(const QString& path, QWidget* parent, bool window) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    log_error("cannot open %s\n", path.toUtf8().constData());
    return nullptr;
  }
  UiLoader& loader = ui_loader();
  loader.setWorkingDirectory(QFileInfo(path).absoluteDir());
  QWidget* top = loader.load(&file, parent);
  if (top == nullptr) {
    log_error("cannot load %s: %s\n", path.toUtf8().constData(), loader.errorString().toUtf8().constData());
    return nullptr;
  }
  if (window) top->setProperty("_tk_window", true);
  // Now that every container exists, the tabs marked checked build their
  // pages (each page load does the same for the tabs inside it).
  const QList<TabButton*> tabs = top->findChildren<TabButton*>();
  for (TabButton* t : tabs) t->end_loading();
  for (const QPointer<TabButton>& t : QList<QPointer<TabButton>>(tabs.begin(), tabs.end())) {
    if (t && t->isChecked()) t->build_page();
  }
  return top;
}

}  // namespace tkq
