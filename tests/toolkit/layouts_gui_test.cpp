// The layouts compiled in from res/ui build the same trees as the run-time
// Designer loader built from the same files: every file has a builder, and
// each tree has the same kinds, names, order, and the properties the
// adapter and the style sheet read.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QVBoxLayout>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <algorithm>

#include <QBoxLayout>
#include <QGridLayout>
#include <QLayout>
#include <QMetaProperty>
#include <QUiLoader>
#include <QWidget>

#include "toolkit/tk_qt_gui.h"
#include "toolkit/ui_layouts_gui.h"

namespace {

// The run-time loader as the program had it, for the comparison.
class KindsLoader : public QUiLoader {
 public:
  QWidget* createWidget(const QString& class_name, QWidget* parent, const QString& name) override {
    QWidget* w = nullptr;
    if (class_name == QLatin1String("TabButton"))
      w = new tkq::TabButton(parent);
    else if (class_name == QLatin1String("Pages"))
      w = new tkq::Pages(parent);
    else if (class_name == QLatin1String("Switch"))
      w = new tkq::Switch(parent);
    else if (class_name == QLatin1String("HScrollLabel"))
      w = new tkq::HScrollLabel(parent);
    else if (class_name == QLatin1String("TableClient"))
      w = new tkq::TableClient(parent);
    else if (class_name == QLatin1String("BitTimingView"))
      w = new tkq::BitTimingView(parent);
    else if (class_name == QLatin1String("SpinBox") || class_name == QLatin1String("QSpinBox"))
      w = new tkq::SpinBox(parent);
    else if (class_name == QLatin1String("QDialog"))
      w = new tkq::Dialog(parent);
    else
      return QUiLoader::createWidget(class_name, parent, name);
    w->setObjectName(name);
    return w;
  }
};

QString value_text(const QVariant& v) {
  if (v.metaType().id() == QMetaType::QStringList) return v.toStringList().join(QLatin1Char('|'));
  if (v.metaType().id() == QMetaType::QSize) return QStringLiteral("%1x%2").arg(v.toSize().width()).arg(v.toSize().height());
  if (v.metaType().id() == QMetaType::QSizePolicy) {
    const QSizePolicy p = v.value<QSizePolicy>();
    return QStringLiteral("%1/%2/%3/%4")
        .arg(int(p.horizontalPolicy()))
        .arg(int(p.verticalPolicy()))
        .arg(p.horizontalStretch())
        .arg(p.verticalStretch());
  }
  if (v.metaType().id() == QMetaType::QFont) return v.value<QFont>().toString();
  return v.toString();
}

void dump_layout(const QLayout* l, const QString& indent, QStringList& out) {
  const QMargins m = l->contentsMargins();
  QString line = indent + QStringLiteral("layout %1 %2 spacing %3 margins %4,%5,%6,%7")
                              .arg(QString::fromLatin1(l->metaObject()->className()), l->objectName())
                              .arg(l->spacing())
                              .arg(m.left())
                              .arg(m.top())
                              .arg(m.right())
                              .arg(m.bottom());
  if (const auto* box = qobject_cast<const QBoxLayout*>(l)) {
    line += QStringLiteral(" stretch");
    for (int i = 0; i < box->count(); ++i) line += QStringLiteral(" %1").arg(box->stretch(i));
  }
  out << line;
  for (int i = 0; i < l->count(); ++i) {
    QLayoutItem* item = l->itemAt(i);
    QString where;
    if (const auto* grid = qobject_cast<const QGridLayout*>(l)) {
      int r, c, rs, cs;
      grid->getItemPosition(i, &r, &c, &rs, &cs);
      where = QStringLiteral(" at %1,%2 %3x%4").arg(r).arg(c).arg(rs).arg(cs);
    }
    if (item->widget() != nullptr)
      out << indent + QStringLiteral(" item widget ") + item->widget()->objectName() + where;
    else if (item->layout() != nullptr) {
      out << indent + QStringLiteral(" item layout") + where;
      dump_layout(item->layout(), indent + QStringLiteral("  "), out);
    } else if (item->spacerItem() != nullptr) {
      const QSize s = item->spacerItem()->sizeHint();
      out << indent + QStringLiteral(" item spacer %1x%2").arg(s.width()).arg(s.height()) + where;
    }
  }
}

void dump(const QWidget* w, const QString& indent, QStringList& out) {
  out << indent + QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
  // Every property the class declares that differs from a fresh widget of
  // the same kind (so what the layout set), and every dynamic one.
  const QMetaObject* mo = w->metaObject();
  for (int i = 0; i < mo->propertyCount(); ++i) {
    const QMetaProperty p = mo->property(i);
    const char* n = p.name();
    // Which of the two shown windows is active and has the focus is not the
    // layout's doing.
    if (!p.isReadable() || qstrcmp(n, "isActiveWindow") == 0 || qstrcmp(n, "focus") == 0 || qstrcmp(n, "pos") == 0 || qstrcmp(n, "x") == 0 || qstrcmp(n, "y") == 0 ||
        qstrcmp(n, "frameGeometry") == 0 || qstrcmp(n, "normalGeometry") == 0 ||
        qstrcmp(n, "childrenRect") == 0 || qstrcmp(n, "childrenRegion") == 0)
      continue;
    out << indent + QStringLiteral("  .") + QString::fromLatin1(n) + QLatin1Char('=') + value_text(p.read(w));
  }
  // Qt's own dynamic properties (the style sheet's) come in the order it
  // polished the widgets.
  QList<QByteArray> names = w->dynamicPropertyNames();
  std::sort(names.begin(), names.end());
  for (const QByteArray& n : names)
    out << indent + QStringLiteral("  :") + QString::fromLatin1(n) + QLatin1Char('=') + value_text(w->property(n));
  if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
    for (int i = 0; i < combo->count(); ++i) out << indent + QStringLiteral("  item ") + combo->itemText(i);
  }
  if (w->layout() != nullptr) dump_layout(w->layout(), indent + QStringLiteral("  "), out);
  for (const QObject* c : w->children()) {
    const auto* cw = qobject_cast<const QWidget*>(c);
    if (cw == nullptr) continue;
    // The combo box's popup is made when first needed; the scroll bar
    // holders of a scroll area are sized at each layout pass, hidden.
    if (qstrcmp(cw->metaObject()->className(), "QComboBoxPrivateContainer") == 0) continue;
    if (cw->objectName() == QLatin1String("qt_scrollarea_hcontainer") ||
        cw->objectName() == QLatin1String("qt_scrollarea_vcontainer"))
      continue;
    dump(cw, indent + QStringLiteral("  "), out);
  }
}

QStringList tree_of(QWidget* top) {
  QStringList out;
  dump(top, QString(), out);
  return out;
}

QStringList ui_files() {
  return QDir(QStringLiteral(TARNWICK_SOURCE_DIR "/res/ui")).entryList({QStringLiteral("*.ui")}, QDir::Files, QDir::Name);
}

TEST(CompiledLayouts, EveryDesignerFileHasABuilderAndNoBuilderLacksAFile) {
  const tkq::layout_set_t& set = tkq::program_layouts();
  QStringList built;
  for (size_t i = 0; i < set.count; ++i) built << QString::fromUtf8(set.items[i].name) + QStringLiteral(".ui");
  built.sort();
  ASSERT_FALSE(ui_files().isEmpty());
  EXPECT_EQ(built, ui_files());
}

TEST(CompiledLayouts, EachBuildsTheTreeTheDesignerLoaderBuiltFromItsFile) {
  // Made without the library paths, as the program made its loader: the
  // Designer plugins it would look for there load Qt Quick into the process,
  // which the other tests of this program check is never there.
  const QStringList paths = QCoreApplication::libraryPaths();
  QCoreApplication::setLibraryPaths({});
  KindsLoader loader;
  QCoreApplication::setLibraryPaths(paths);
  for (const QString& file : ui_files()) {
    SCOPED_TRACE(file.toStdString());
    const QString name = file.chopped(3);
    const tkq::layout_t* layout = tkq::find_layout(tkq::program_layouts(), name);
    ASSERT_NE(layout, nullptr);
    QWidget holder_a, holder_b;
    QWidget* built = layout->build(&holder_a);
    ASSERT_NE(built, nullptr);
    QFile f(QStringLiteral(TARNWICK_SOURCE_DIR "/res/ui/") + file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QWidget* loaded = loader.load(&f, &holder_b);
    ASSERT_NE(loaded, nullptr) << loader.errorString().toStdString();
    // Shown at one size, so the style sheet, the fonts and the layouts have
    // done their work: the same widgets at the same places.
    for (QWidget* top : {built, loaded}) {
      if (top->isWindow()) {
        top->resize(1280, 800);
        top->show();
      } else {
        auto* box = new QVBoxLayout(top->parentWidget());
        box->addWidget(top);
        top->parentWidget()->resize(1280, 800);
        top->parentWidget()->show();
      }
    }
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    const QStringList a = tree_of(built), b = tree_of(loaded);
    ASSERT_GT(a.size(), 3);
    // Every line that differs, compiled first, then the loader's.
    QStringList diff;
    for (qsizetype i = 0; i < qMax(a.size(), b.size()); ++i) {
      const QString x = i < a.size() ? a[i] : QString(), y = i < b.size() ? b[i] : QString();
      if (x != y) diff << QStringLiteral("%1: %2\n%1: %3").arg(i).arg(x, y);
    }
    EXPECT_TRUE(diff.isEmpty()) << diff.mid(0, 20).join(QLatin1Char('\n')).toStdString();
  }
}

}  // namespace
