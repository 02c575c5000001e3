// What the code uic generates from a layout sees: the custom kinds by the
// plain class names the Designer files declare, and the one way a layout's
// top widget is made.
#pragma once

#include "toolkit/tk_lang_gui.h"
#include "toolkit/tk_qt_gui.h"

// uic's translation call (-tr): the layouts are built with their source
// texts, and translate_layout shows them in the chosen language.
QString tw_layout_source(const char* text, const char* disambiguation);

using tkq::BitTimingView;
using tkq::HScrollLabel;
using tkq::Pages;
using tkq::SpinBox;
using tkq::Switch;
using tkq::TableClient;
using tkq::TabButton;

namespace tkq {

// A dialog layout is one of ours: its close requests reach the program.
template <class Top>
struct top_kind {
  using type = Top;
};
template <>
struct top_kind<QDialog> {
  using type = Dialog;
};

template <class Top, class Ui>
QWidget* build_layout(QWidget* parent, const char* context) {
  auto* top = new typename top_kind<Top>::type(parent);
  Ui ui;
  ui.setupUi(top);
  translate_layout(top, context);
  return top;
}

}  // namespace tkq
