// The texts a window shows a user, widget by widget: button and label
// texts, group titles, window titles, tooltips, placeholders, every option
// of a combo box (and its tooltip), table headers, list entries; each with
// the source text the adapter keeps for it.
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QWidget>

#include <algorithm>
#include <string>
#include <vector>

#include "toolkit/tk_lang_gui.h"
#include "toolkit/tk_qt_gui.h"

namespace i18n_test {

struct text_entry_t {
  std::string window;  // the layout the widget belongs to
  std::string name;    // objectName
  std::string cls;     // class
  std::string what;    // "text", "tooltip", "item 3", ...
  std::string text;    // as shown
  std::string source;  // what the program reads (the source text)
  QWidget* widget = nullptr;
  std::string clipped;  // how it does not fit, when it does not

  std::string key() const { return window + "/" + name + "/" + cls + "/" + what + "=" + text; }
  std::string line() const { return window + " " + name + " (" + cls + ") " + what + ": " + text; }
  // The language list names each language in its own: 中文 stays 中文.
  bool allowed_cjk() const { return name == "combo_box_lang" && text == "中文"; }
};

inline std::string s(const QString& q) { return q.toStdString(); }

inline std::string window_of(QWidget* w) {
  const QByteArray context = tkq::layout_context(w);
  return context.isEmpty() ? "?" : context.toStdString();
}

// The width a widget's text gets: its contents, inside the theme's padding,
// the indicator of a check box, the arrow of a combo box. -1: not checked.
inline int text_room(QWidget* w) {
  if (auto* b = qobject_cast<QPushButton*>(w)) {
    QStyleOptionButton o;
    o.initFrom(b);
    o.text = b->text();
    return w->style()->subElementRect(QStyle::SE_PushButtonContents, &o, w).width();
  }
  if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
    QStyleOptionButton o;
    o.initFrom(w);
    o.text = static_cast<QAbstractButton*>(w)->text();
    const auto e = qobject_cast<QCheckBox*>(w) ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents;
    return w->style()->subElementRect(e, &o, w).width();
  }
  if (auto* c = qobject_cast<QComboBox*>(w)) {
    QStyleOptionComboBox o;
    o.initFrom(c);
    o.editable = c->isEditable();
    return w->style()->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, w).width();
  }
  if (auto* l = qobject_cast<QLabel*>(w)) {
    if (l->wordWrap() || dynamic_cast<tkq::HScrollLabel*>(w)) return -1;  // wraps, or scrolls on purpose
    return l->contentsRect().width() - 2 * l->margin() - std::max(0, l->indent());
  }
  return -1;
}

// How `text` does not fit into `w`, or "".
inline std::string clip_of(QWidget* w, const QString& shown) {
  // Qt's own dialogs (the file dialog) are laid out by Qt, for its own texts.
  if (w->width() <= 1 || shown.isEmpty() || tkq::layout_context(w).isEmpty()) return "";
  // A mnemonic's "&" is not drawn.
  QString text = shown;
  if (qobject_cast<QAbstractButton*>(w)) text.replace(QLatin1String("&&"), QLatin1String("\x01")).remove('&').replace('\x01', '&');
  if (auto* l = qobject_cast<QLabel*>(w); l != nullptr && l->wordWrap()) {
    const int need = l->heightForWidth(l->width());
    if (need > l->height())
      return "needs " + std::to_string(need) + " px of height, has " + std::to_string(l->height());
    return "";
  }
  const int room = text_room(w);
  if (room < 0) return "";
  // The ink of the text; a tab is measured as the selected one, in bold.
  QFont font = w->font();
  if (dynamic_cast<tkq::TabButton*>(w)) font.setBold(true);
  const QFontMetrics fm(font);
  int need = 0;
  for (const QString& line : text.split('\n')) need = std::max(need, fm.boundingRect(line).width());
  // A glyph's side bearings may stand over the edge without a pixel of ink lost.
  constexpr int kBearings = 4;
  if (need <= room + kBearings) return "";
  return "needs " + std::to_string(need) + " px, has " + std::to_string(room);
}

inline std::vector<text_entry_t> shown_texts(QWidget* top, bool visible_only = true) {
  std::vector<text_entry_t> out;
  QList<QWidget*> all = top->findChildren<QWidget*>();
  all.prepend(top);
  for (QWidget* w : all) {
    if (visible_only && !w->isVisible()) continue;
    if (w->objectName().startsWith(QLatin1String("qt_"))) continue;  // Qt's own parts
    const std::string window = window_of(w);
    auto add = [&](const std::string& what, const QString& shown, const QString& source) {
      if (shown.trimmed().isEmpty()) return;
      out.push_back({window, s(w->objectName()), w->metaObject()->className(), what, s(shown), s(source), w, ""});
      // What is drawn in the widget itself must fit it (not tooltips, not a list's popup).
      if (w->isVisible() && (what == "text" || (what.rfind("item ", 0) == 0 && what.rfind("item tooltip", 0) != 0)) && !qobject_cast<QTableView*>(w))
        out.back().clipped = clip_of(w, shown);
    };
    if (w->isWindow()) add("window title", w->windowTitle(), tkq::source_text(w, w->windowTitle()));
    if (!w->toolTip().isEmpty()) add("tooltip", w->toolTip(), w->toolTip());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      add("text", b->text(), tkq::source_text(w, b->text()));
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
      add("text", l->text(), tkq::source_text(w, l->text()));
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
      add("title", g->title(), tkq::source_text(w, g->title()));
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
      for (int i = 0; i < c->count(); i++) {
        add("item " + std::to_string(i), c->itemText(i), tkq::combo_source_text(c, i));
        const QString tip = c->itemData(i, Qt::ToolTipRole).toString();
        add("item tooltip " + std::to_string(i), tip, tip);
      }
      add("placeholder", c->placeholderText(), c->placeholderText());
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
      add("placeholder", e->placeholderText(), e->placeholderText());
    } else if (auto* t = qobject_cast<QTableView*>(w)) {
      if (QAbstractItemModel* m = t->model()) {
        for (int col = 0; col < m->columnCount(); col++) {
          const QString h = m->headerData(col, Qt::Horizontal).toString();
          add("header " + std::to_string(col), h, h);
        }
        // The first rows' cells, as the view shows them.
        for (int row = 0; row < std::min(m->rowCount(), 8); row++)
          for (int col = 0; col < m->columnCount(); col++) {
            const QString c = m->index(row, col).data().toString();
            add("cell " + std::to_string(col), c, c);
          }
      }
    } else if (auto* item = dynamic_cast<tkq::ListItem*>(w)) {
      add("text", item->text(), tkq::source_text(w, item->text()));
    }
  }
  return out;
}

}  // namespace i18n_test
