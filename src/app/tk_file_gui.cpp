// The standard file dialog, and the hook tests answer it with.
#include <QFileDialog>

#include "app/tk_qt_gui.h"

namespace {
file_dialog_hook_t g_hook = nullptr;
}  // namespace

void file_dialog_set_hook(file_dialog_hook_t hook) { g_hook = hook; }

std::string file_dialog_choose(widget_t* parent, bool save, const char* title, const char* filter,
                               const char* suggested) {
  // An installed hook replaces the dialog completely: it gets just the save flag and the suggested
  // name, a null one as "", and its answer is returned unchanged.
  if (g_hook != nullptr) return g_hook(save, suggested != nullptr ? suggested : "");
  QWidget* p = parent != nullptr ? tkq::qw(parent) : tkq::main_window();
  const QString caption = QString::fromUtf8(title != nullptr ? title : "");
  const QString filters = QString::fromUtf8(filter != nullptr ? filter : "");
  const QString start = QString::fromUtf8(suggested != nullptr ? suggested : "");
  const QString path = save ? QFileDialog::getSaveFileName(p, caption, start, filters)
                            : QFileDialog::getOpenFileName(p, caption, start, filters);
  // Qt returns a null string when the user cancels, so the caller sees an empty path for it.
  return path.toStdString();
}
