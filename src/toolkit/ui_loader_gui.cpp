// Builds the layouts compiled in from the Designer files, where the custom
// kinds are promoted widgets:
//   TabButton    extends QPushButton  properties load_ui, pages (dynamic)
//   Pages        extends QWidget
//   Switch       extends QAbstractButton (promote a QCheckBox)
//   HScrollLabel extends QLabel
//   TableClient  extends QTableView   properties columns, headers (dynamic)
//   BitTimingView extends QWidget     a bit-timing diagram
//   SpinBox      extends QSpinBox
// and a QDialog top is made as our Dialog.
#include <map>

#include "toolkit/tk_qt_gui.h"
#include "toolkit/ui_layouts_gui.h"

namespace tkq {
namespace {

std::map<std::string, std::vector<layout_t>>& registered() {
  static std::map<std::string, std::vector<layout_t>> sets;
  return sets;
}

}  // namespace

const layout_t* find_layout(const layout_set_t& set, const QString& name) {
  const QByteArray key = name.toUtf8();
  for (size_t i = 0; i < set.count; ++i)
    if (key == set.items[i].name) return &set.items[i];
  return nullptr;
}

void register_layouts(const std::string& root, std::vector<layout_t> layouts) {
  registered()[root] = std::move(layouts);
}

const layout_t* current_layout(const QString& name) {
  const std::string root = ui_root_set();
  if (root.empty()) return find_layout(program_layouts(), name);
  const auto it = registered().find(root);
  if (it == registered().end()) return nullptr;
  return find_layout(layout_set_t{it->second.data(), it->second.size()}, name);
}

QWidget* load_ui(const QString& name, QWidget* parent, bool window) {
  const layout_t* layout = current_layout(name);
  if (layout == nullptr) {
    log_error("no layout %s\n", name.toUtf8().constData());
    return nullptr;
  }
  QWidget* top = layout->build(parent);
  if (window) mark_tk_window(top);
  // Now that every container exists, the tabs marked checked build their
  // pages (each page load does the same for the tabs inside it).
  const QList<TabButton*> tabs = top->findChildren<TabButton*>();
  for (TabButton* t : tabs) t->end_loading();
  for (const QPointer<TabButton>& t : QList<QPointer<TabButton>>(tabs.begin(), tabs.end())) {
    if (!t || !t->isChecked()) continue;
    // Inside a part the layout hides (a family's view that is not chosen),
    // the page waits until it is shown or its tab is selected.
    Pages* pages = t->find_container();
    if (pages != nullptr && !pages->isVisibleTo(top))
      pages->defer_page(t->property("load_ui").toString());
    else
      t->build_page();
  }
  return top;
}

}  // namespace tkq
