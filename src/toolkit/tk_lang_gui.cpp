/*
 * Swaps the Chinese source texts of built widgets for English ones while keeping the sources
 * readable. lang_gui_install sets up the Qt catalogues; it has to run before translate_layout,
 * which records a tree's context and then asks for each text once, on the spot. That walk and
 * later single writes both go through shown_text and lookup. The source of a translated button,
 * label, group or window title stays in dynamic properties of the widget, that of a combo item in
 * an item role, and source_text and combo_source_text read them back. Contexts sit in one
 * process-wide map without a lock, so calls belong on the GUI thread.
 */
#include "toolkit/tk_lang_gui.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTranslator>

#include <unordered_map>

#include "toolkit/tk_core.h"

// The window's English catalogue, i18n/tarnwick_en.ts compiled by lrelease
// and embedded at build time (cmake/translations.cmake).
extern const unsigned char tw_qm_tarnwick_en[];
extern const unsigned int tw_qm_tarnwick_en_size;

namespace tkq {
namespace {

// Item roles of a combo box: Qt::UserRole holds the option's value.
constexpr int kSourceRole = Qt::UserRole + 7;
// These two properties are written and cleared as a pair: the source, and the translation it was
// shown as. The second lets source_text notice that the widget's text has changed since.
constexpr const char* kSrcProp = "_tk_src";
constexpr const char* kShownProp = "_tk_shown";
constexpr const char* kCodeContext = "tarnwick";

// True for the empty string too. One character above 0x7F is enough to make a text a candidate for
// translation, so "CAN 1" passes through lookup unchanged.
bool is_ascii(const QString& s) {
  for (QChar c : s)
    if (c.unicode() > 0x7F) return false;
  return true;
}

// Each built layout's top and its context, kept beside the widgets (a
// dynamic property would show in the layout itself).
std::unordered_map<const QObject*, QByteArray>& contexts() {
  // Never freed, so the destroyed handlers that translate_layout connects still find the map when
  // widgets die late in the program's exit.
  static auto* m = new std::unordered_map<const QObject*, QByteArray>();
  return *m;
}

QString lookup(const QByteArray& context, const QString& src) {
  // Under Chinese, and for the texts that were English already, the source is what shows.
  if (src.isEmpty() || lang_current() == ui_lang_t::zh || is_ascii(src)) return src;
  // QCoreApplication::translate hands back the source when it finds nothing, so a result equal to
  // `src` means "not here" and the search moves on: layout context, then code context, then
  // lang_text.
  const QByteArray utf8 = src.toUtf8();
  if (!context.isEmpty()) {
    const QString t = QCoreApplication::translate(context.constData(), utf8.constData());
    if (t != src) return t;
  }
  const QString t = QCoreApplication::translate(kCodeContext, utf8.constData());
  if (t != src) return t;
  return QString::fromUtf8(lang_text(utf8.constData()));
}

// These setters cast without a check, so each must be paired with a widget of its class;
// translate_layout picks them after a qobject_cast. Their common signature lets show_source_text
// take any of them as `apply`.
void set_button_text(QWidget* w, const QString& t) { static_cast<QAbstractButton*>(w)->setText(t); }
void set_label_text(QWidget* w, const QString& t) { static_cast<QLabel*>(w)->setText(t); }
void set_group_title(QWidget* w, const QString& t) { static_cast<QGroupBox*>(w)->setTitle(t); }
void set_window_title(QWidget* w, const QString& t) { w->setWindowTitle(t); }

}  // namespace

void lang_gui_install(ui_lang_t lang) {
  // Both translators are made on first need and kept for later calls, which only remove and
  // reinstall them. A failed load is therefore warned about once and not tried again.
  static QTranslator* window_catalogue = nullptr;
  static QTranslator* qt_catalogue = nullptr;
  if (QCoreApplication::instance() == nullptr) return;
  // Both come out first, so a change of language never leaves the former catalogue answering.
  if (window_catalogue != nullptr) QCoreApplication::removeTranslator(window_catalogue);
  if (qt_catalogue != nullptr) QCoreApplication::removeTranslator(qt_catalogue);
  if (lang == ui_lang_t::en) {
    if (window_catalogue == nullptr) {
      window_catalogue = new QTranslator();
      if (!window_catalogue->load(tw_qm_tarnwick_en, static_cast<int>(tw_qm_tarnwick_en_size)))
        log_warn("the window's English catalogue does not load\n");
    }
    QCoreApplication::installTranslator(window_catalogue);
    return;
  }
  // Qt's own dialogs (the file dialog) in Chinese among Chinese pages: from
  // Qt's translations folder, else translations/ beside the program (the
  // Windows folder).
  if (qt_catalogue == nullptr) {
    qt_catalogue = new QTranslator();
    const QString name = QStringLiteral("qtbase_zh_CN");
    if (!qt_catalogue->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        !qt_catalogue->load(name, QCoreApplication::applicationDirPath() + QStringLiteral("/translations")))
      log_warn("Qt's Chinese catalogue qtbase_zh_CN.qm was not found\n");
  }
  if (!qt_catalogue->isEmpty()) QCoreApplication::installTranslator(qt_catalogue);
}

QByteArray layout_context(const QWidget* w) {
  // The layout the widget was built from: its nearest top that has a context.
  for (const QObject* o = w; o != nullptr; o = o->parent()) {
    // Climbing from the widget itself makes the innermost layout win when one built layout sits
    // inside another.
    const auto it = contexts().find(o);
    if (it != contexts().end()) return it->second;
  }
  return QByteArray();
}

QString shown_text(const QWidget* w, const QString& src) { return lookup(w ? layout_context(w) : QByteArray(), src); }


void show_source_text(QWidget* w, const QString& src, void (*apply)(QWidget*, const QString&)) {
  const QString shown = shown_text(w, src);
  if (shown == src) {
    // Shown as it is, the text needs no record; an invalid QVariant removes a dynamic property, so
    // a source left from an earlier translated text cannot be reported for this one.
    if (w->property(kSrcProp).isValid()) {
      w->setProperty(kSrcProp, QVariant());
      w->setProperty(kShownProp, QVariant());
    }
  } else {
    w->setProperty(kSrcProp, src);
    w->setProperty(kShownProp, shown);
  }
  apply(w, shown);
}

QString source_text(const QWidget* w, const QString& shown) {
  const QVariant src = w->property(kSrcProp);
  // A text set directly on the widget after show_source_text no longer matches the recorded
  // translation, and is then its own source.
  if (!src.isValid() || w->property(kShownProp).toString() != shown) return shown;
  return src.toString();
}

QString combo_source_text(const QComboBox* c, int index) {
  const QVariant src = c->itemData(index, kSourceRole);
  return src.isValid() ? src.toString() : c->itemText(index);
}

// Compares sources, not what is shown, so a stored Chinese value finds its item under English too.
// The first of equal sources wins; -1 when there is none.
int combo_find_source(const QComboBox* c, const QString& src) {
  for (int i = 0; i < c->count(); ++i)
    if (combo_source_text(c, i) == src) return i;
  return -1;
}

void combo_add_source_item(QComboBox* c, const QString& src, const QVariant& value) {
  const QString shown = shown_text(c, src);
  c->addItem(shown, value);
  // The item was just appended, so count() - 1 is its index. `value` went to Qt::UserRole through
  // addItem and is not touched by the source's role.
  if (shown != src) c->setItemData(c->count() - 1, src, kSourceRole);
}

// The context is recorded before the language check and before the walk, because shown_text finds
// it by climbing to `top`. A second call for the same `top` keeps the first context and connects
// no second handler. The handler drops the entry on destruction, or a later widget at the same
// address would inherit it.
void translate_layout(QWidget* top, const char* context) {
  if (contexts().emplace(top, QByteArray(context)).second)
    QObject::connect(top, &QObject::destroyed, [top] { contexts().erase(top); });
  if (lang_current() == ui_lang_t::zh) return;
  QList<QWidget*> all = top->findChildren<QWidget*>();
  all.prepend(top);
  for (QWidget* w : all) {
    if (!w->toolTip().isEmpty()) w->setToolTip(shown_text(w, w->toolTip()));
    if (w->isWindow() && !w->windowTitle().isEmpty()) show_source_text(w, w->windowTitle(), set_window_title);
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      show_source_text(w, b->text(), set_button_text);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
      show_source_text(w, l->text(), set_label_text);
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
      show_source_text(w, g->title(), set_group_title);
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
      if (!c->placeholderText().isEmpty()) c->setPlaceholderText(shown_text(w, c->placeholderText()));
      for (int i = 0; i < c->count(); ++i) {
        // An item with a source role already shows a translation, for instance one from
        // combo_add_source_item; taking its text as a source would lose the Chinese one.
        if (c->itemData(i, kSourceRole).isValid()) continue;
        const QString src = c->itemText(i);
        const QString shown = shown_text(w, src);
        if (shown == src) continue;
        c->setItemData(i, src, kSourceRole);
        c->setItemText(i, shown);
      }
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
      if (!e->placeholderText().isEmpty()) e->setPlaceholderText(shown_text(w, e->placeholderText()));
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
      if (!p->placeholderText().isEmpty()) p->setPlaceholderText(shown_text(w, p->placeholderText()));
    } else if (auto* t = qobject_cast<QTextEdit*>(w)) {
      if (!t->placeholderText().isEmpty()) t->setPlaceholderText(shown_text(w, t->placeholderText()));
    }
  }
}

}  // namespace tkq

// Returns the text untranslated, so that a layout built through it starts out with the sources
// translate_layout works from.
QString tw_layout_source(const char* text, const char* /*disambiguation*/) { return QString::fromUtf8(text); }
