/*
 * Drives Qt widgets from test code with synthetic mouse, key and wheel events, and short bursts of
 * event processing in place of a running application loop. pump() and wait_gui() share
 * process_once(), and helpers such as focus() and wheel() end with one of them so that the effect
 * has arrived on return. The dialog answerer instead works from a timer that fires inside the
 * dialog's own loop. The last part swaps the set of layouts and closes open windows.
 */
#include "tw_gui_test.h"
#include "toolkit/ui_layouts_gui.h"

#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QDir>
#include <cstdio>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTest>
#include <QWheelEvent>
#include <QThread>
#include <QWidget>
#include <cstdlib>
#include <memory>

namespace tw_test {
namespace {

QWidget* qw(widget_t* w) { return reinterpret_cast<QWidget*>(w); }

void process_once() {
  QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // deleteLater() is not served by processEvents() outside a running loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

// The loop body runs before the clock is checked, so pump(0) still handles one round of events.
void pump(int ms) {
  QElapsedTimer t;
  t.start();
  do {
    process_once();
    if (t.elapsed() < ms) QThread::msleep(1);
  } while (t.elapsed() < ms);
}

bool wait_gui(std::function<bool()> pred, int timeout_ms) {
  QElapsedTimer t;
  t.start();
  for (;;) {
    if (pred()) return true;
    // Asked once more at the deadline, as another thread may have made it true since the check
    // above. With a timeout of 0 no event is processed at all.
    if (t.elapsed() >= timeout_ms) return pred();
    process_once();
    QThread::msleep(1);
  }
}

bool click(widget_t* widget) {
  if (widget == nullptr) return false;
  QWidget* w = qw(widget);
  // For a check box or radio button only x moves: a width of 100 gives min(8, 50) = 8, and a width
  // of 10 gives min(8, 5) = 5, still inside the widget.
  QPoint at = w->rect().center();
  // A check box takes clicks on its box and text only, which sit on the left.
  if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) at.setX(qMin(8, w->width() / 2));
  QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
  return true;
}

bool click(widget_t* parent, const char* name) { return click(widget_lookup(parent, name, true)); }

void type_text(widget_t* widget, const std::string& text) {
  QTest::keyClicks(qw(widget), QString::fromStdString(text));
}

void press_enter(widget_t* widget) { QTest::keyClick(qw(widget), Qt::Key_Return); }

// A timer is not run again while its own tick runs: the typing goes out from
// the dialog's loop instead, so the tick can still answer the question a
// confirmed name may raise.
struct file_dialog_answerer::watch_t {
  QTimer timer;
  // Clears itself when the dialog is destroyed, so a later dialog allocated at the same address
  // still counts as new.
  QPointer<QFileDialog> answered;
};

file_dialog_answerer::file_dialog_answerer() : watch_(new watch_t) {
  QObject::connect(&watch_->timer, &QTimer::timeout, [this] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal); box != nullptr && box->parent() == watch_->answered) {
      if (QAbstractButton* yes = box->button(QMessageBox::Yes)) QTest::mouseClick(yes, Qt::LeftButton);
      return;
    }
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (dialog == nullptr || dialog == watch_->answered) return;
    // Marked before the typing is queued, so that ticks arriving while the dialog is still open do
    // not answer it a second time.
    watch_->answered = dialog;
    asked++;
    saving = dialog->acceptMode() == QFileDialog::AcceptSave;
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    suggested = edit != nullptr ? edit->text().toStdString() : std::string();
    const QString typed = QString::fromStdString(answer);
    // The dialog is the context object, so Qt drops the queued call if the dialog is destroyed
    // first, and edit, its child, is then not touched.
    QMetaObject::invokeMethod(
        dialog,
        [dialog, edit, typed] {
          if (edit == nullptr || typed.isEmpty()) {
            QTest::keyClick(dialog, Qt::Key_Escape);
            return;
          }
          edit->setFocus(Qt::OtherFocusReason);
          edit->selectAll();
          QTest::keyClicks(edit, typed);
          QTest::keyClick(edit, Qt::Key_Return);
        },
        Qt::QueuedConnection);
  });
  watch_->timer.start(10);
}

// Deleting the timer also ends its connection, so no tick can reach this object afterwards.
file_dialog_answerer::~file_dialog_answerer() { delete watch_; }

// A widget has focus only in the active window, so the window is activated first, and the events
// get up to two seconds to take effect.
bool focus(widget_t* widget) {
  QWidget* w = qw(widget);
  w->window()->activateWindow();
  QApplication::setActiveWindow(w->window());
  w->setFocus(Qt::OtherFocusReason);
  return wait_gui([w] { return w->hasFocus(); }, 2000);
}

void unfocus(widget_t* widget) {
  qw(widget)->clearFocus();
  pump(2);
}

void select_all(widget_t* widget) { QTest::keyClick(qw(widget), Qt::Key_A, Qt::ControlModifier); }

void erase_selection(widget_t* widget) { QTest::keyClick(qw(widget), Qt::Key_Delete); }

void wheel(widget_t* widget, int dy) {
  QWidget* w = qw(widget);
  const QPointF at = QPointF(w->rect().center());
  QWheelEvent ev(at, w->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                 false);
  QApplication::sendEvent(w, &ev);
  pump(2);
}

std::string save_screenshot(widget_t* widget, const std::string& name) {
  if (widget == nullptr) return std::string();
  const char* env = std::getenv("TARNWICK_SCREENSHOT_DIR");
  const QString dir = env && *env ? QString::fromLocal8Bit(env) : QStringLiteral(TARNWICK_SOURCE_DIR "/build/screenshots");
  if (!QDir().mkpath(dir)) return std::string();
  const QString path = dir + QLatin1Char('/') + QString::fromStdString(name) + QStringLiteral(".png");
  // Written beside and renamed, so a reader never sees half a file when two
  // test programs save the same picture at once.
  const QString tmp = path + QStringLiteral(".%1.tmp").arg(QCoreApplication::applicationPid());
  // The format is named because the temporary file's .tmp ending does not tell Qt which one to
  // write.
  if (!qw(widget)->grab().save(tmp, "PNG", -1)) return std::string();
  return std::rename(tmp.toLocal8Bit().constData(), path.toLocal8Bit().constData()) == 0 ? path.toStdString()
                                                                                            : std::string();
}

std::string fixture_ui_dir() { return TARNWICK_SOURCE_DIR "/tests/fixtures/ui"; }

void close_all_windows() {
  // Bounded, so a window that stays open on back cannot hang the test.
  for (int i = 0; i < 100 && window_manager_get_top_window(window_manager()) != nullptr; ++i)
    window_manager_back(window_manager());
  process_once();
}

void register_ui_root(const std::string& root, const std::vector<std::pair<std::string, std::string>>& picks) {
  std::vector<tkq::layout_t> set;
  for (const auto& [name, fixture] : picks) {
    const tkq::layout_t* l = fixture.empty() ? tkq::find_layout(tkq::program_layouts(), QString::fromStdString(name))
                                             : tkq::find_layout(tkq::fixture_layouts(), QString::fromStdString(fixture));
    if (l == nullptr) {
      std::fprintf(stderr, "no layout %s\n", (fixture.empty() ? name : fixture).c_str());
      std::abort();
    }
    // The name is the one asked for; the table entry outlives the set.
    static std::vector<std::unique_ptr<std::string>> names;
    // Each string sits in its own allocation: growing the vector moves the pointers, not the text,
    // so c_str() values handed out earlier stay valid.
    names.push_back(std::make_unique<std::string>(name));
    set.push_back(tkq::layout_t{names.back()->c_str(), l->build});
  }
  tkq::register_layouts(root, std::move(set));
}

fixture_ui_scope::fixture_ui_scope() {
  const tkq::layout_set_t& fixtures = tkq::fixture_layouts();
  tkq::register_layouts(fixture_ui_dir(), std::vector<tkq::layout_t>(fixtures.items, fixtures.items + fixtures.count));
  tk_set_ui_root(fixture_ui_dir().c_str());
}

fixture_ui_scope::~fixture_ui_scope() {
  // Windows go first, while the fixture root is still set.
  close_all_windows();
  tk_set_ui_root(nullptr);
}

}  // namespace tw_test
