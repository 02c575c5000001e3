// What the window shows in the chosen language, and what it keeps.
//
// Layouts are built with their source texts (the Chinese of the Designer
// files), then every shown text of the built tree is swapped for its
// translation; texts the program sets later through the adapter are shown
// the same way. The adapter's reads (a label's text, a combo box's current
// text, an option's text) keep returning the source text, and a write by
// value (a combo box set from a stored Chinese text) still finds its item,
// so properties, "./setting.json" and configuration files hold the same
// texts whatever the language.
#pragma once

#include <QByteArray>
#include <QString>

#include "toolkit/lang.h"

class QComboBox;
class QWidget;

namespace tkq {

// The window's catalogue (compiled in) and Qt's own for `lang`; once, after
// the QApplication exists and before the first window opens.
void lang_gui_install(ui_lang_t lang);

// The text `w` shows for the source text `src`: the translation in the
// layout `w` was built from, else in the window's code texts (context
// "tarnwick"), else the Qt-free catalogue (lang_text), else `src`.
QString shown_text(const QWidget* w, const QString& src);
// The context of the layout `w` was built from ("" for none).
QByteArray layout_context(const QWidget* w);

// Shows `src` translated through `apply` and keeps `src` as the widget's
// text for source_text.
void show_source_text(QWidget* w, const QString& src, void (*apply)(QWidget*, const QString&));
// The source text of what `w` shows now: `shown` itself unless it is the
// translation show_source_text put there.
QString source_text(const QWidget* w, const QString& shown);

// Combo box items: the source text of item `index` (its shown text when it
// was never translated), and the index of the item whose source is `src`.
QString combo_source_text(const QComboBox* c, int index);
int combo_find_source(const QComboBox* c, const QString& src);
// Appends an item showing `src` translated, keeping `src` (and `value`).
void combo_add_source_item(QComboBox* c, const QString& src, const QVariant& value);

// A built layout's shown texts (texts, titles, window titles, tooltips,
// placeholders, combo items), translated in place; `context` is the
// layout's class, the context of its texts in the catalogue.
void translate_layout(QWidget* top, const char* context);

}  // namespace tkq
