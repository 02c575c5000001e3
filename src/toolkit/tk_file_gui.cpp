// The standard file dialog.
#include <QFileDialog>

#include "toolkit/tk_lang_gui.h"
#include "toolkit/tk_qt_gui.h"

// Blocks until the user closes the dialog, as the static QFileDialog calls run it modally; null
// texts count as empty.
std::string file_dialog_choose(widget_t* parent, bool save, const char* title, const char* filter,
                               const char* suggested) {
  QWidget* p = parent != nullptr ? tkq::qw(parent) : tkq::main_window();
  const QString caption = tkq::shown_text(p, QString::fromUtf8(title != nullptr ? title : ""));
  const QString filters = tkq::shown_text(p, QString::fromUtf8(filter != nullptr ? filter : ""));
  const QString start = QString::fromUtf8(suggested != nullptr ? suggested : "");
  const QString path = save ? QFileDialog::getSaveFileName(p, caption, start, filters)
                            : QFileDialog::getOpenFileName(p, caption, start, filters);
  // Cancelling gives a null QString, which converts to an empty std::string; a chosen path comes
  // back as UTF-8.
  return path.toStdString();
}
