// The main window with its stack of program windows, dialogs over it, the
// idle queue and timers on the Qt loop, and bringing the adapter up.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QImageReader>
#include <QRegularExpression>
#include <QStackedLayout>
#include <QStyleFactory>
#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "toolkit/font_config.h"
#include "toolkit/read_ahead.h"
#include "toolkit/tk_qt_gui.h"

namespace tkq {
namespace {

struct state_t {
  MainWindow* main = nullptr;
  // The program windows, one shown at a time. A plain widget with a stacked
  // layout, not a QStackedWidget: the layout loader builds a window inside
  // a plain parent, but builds it outside a stacked widget and moves it in
  // afterwards, which under the theme styles the whole tree a second time.
  QWidget* stack = nullptr;
  QStackedLayout* stack_layout = nullptr;
  std::vector<QPointer<QWidget>> open;  // open order; the top is last
  QPointer<QWidget> last_top;           // the top window after the last change of the list
  QPointer<QWidget> last_delivered;     // heard "to foreground" last, with no change since
  QString res_root = QStringLiteral("../res");
  QString ui_root;                      // empty: the program's layouts
  QString title = QStringLiteral("Tarnwick");
  int width = 1280;
  int height = 750;
};

state_t& S() {
  static auto* s = new state_t();
  return *s;
}

// GUI-thread object that runs queued calls and owns the timers. Leaked on
// purpose: threads released without waiting may still queue at exit.
std::atomic<QObject*> g_host{nullptr};

QObject* host() {
  QObject* h = g_host.load(std::memory_order_acquire);
  if (h == nullptr && QCoreApplication::instance() != nullptr) {
    h = new QObject();
    h->moveToThread(QCoreApplication::instance()->thread());
    g_host.store(h, std::memory_order_release);
  }
  return h;
}

// The idle queue: one FIFO for every thread, drained by one queued call into
// the Qt loop per burst, so a worker that queues a hundred steps costs the
// loop one event, not a hundred. Leaked like the host.
struct idle_fifo_t {
  std::mutex m;
  std::deque<std::pair<idle_func_t, void*>> calls;
  bool posted = false;  // a drain is queued and has not started yet
  uint64_t posts = 0, runs = 0;
};

idle_fifo_t& fifo() {
  static auto* f = new idle_fifo_t();
  return *f;
}

// Runs what was queued when it started; what is queued meanwhile has a drain
// of its own queued behind it, so a flood never holds the loop here. A call
// that runs a nested loop (a modal dialog) lets that loop drain the rest:
// calls are always taken from the front, so the order stays.
void drain_idle() {
  idle_fifo_t& f = fifo();
  size_t n;
  {
    std::lock_guard<std::mutex> g(f.m);
    f.posted = false;
    n = f.calls.size();
  }
  for (; n > 0; n--) {
    std::pair<idle_func_t, void*> call;
    {
      std::lock_guard<std::mutex> g(f.m);
      if (f.calls.empty()) break;
      call = f.calls.front();
      f.calls.pop_front();
      f.runs++;
    }
    call.first(call.second);
  }
}

void qt_dispatch(idle_func_t fn, void* ctx) {
  QObject* h = g_host.load(std::memory_order_acquire);
  if (h == nullptr) return;
  idle_fifo_t& f = fifo();
  {
    std::lock_guard<std::mutex> g(f.m);
    f.calls.emplace_back(fn, ctx);
    if (f.posted) return;
    f.posted = true;
    f.posts++;
  }
  QMetaObject::invokeMethod(h, drain_idle, Qt::QueuedConnection);
}

void prune() {
  auto& o = S().open;
  o.erase(std::remove_if(o.begin(), o.end(), [](const QPointer<QWidget>& w) { return w.isNull(); }), o.end());
}

bool is_open(QWidget* w) {
  const auto& o = S().open;
  return std::find(o.begin(), o.end(), w) != o.end();
}

void remove_open(QWidget* w) {
  auto& o = S().open;
  o.erase(std::remove(o.begin(), o.end(), w), o.end());
}

MainWindow* ensure_main() {
  state_t& s = S();
  if (s.main == nullptr) {
    s.main = new MainWindow();
    s.main->setObjectName(QStringLiteral("window_manager"));
    s.main->setWindowTitle(s.title);
    s.stack = new QWidget(s.main);
    s.stack->setObjectName(QStringLiteral("window_stack"));
    s.stack_layout = new QStackedLayout(s.stack);
    s.main->setCentralWidget(s.stack);
    s.main->resize(s.width, s.height);
  }
  return s.main;
}

void show_main() {
  MainWindow* m = ensure_main();
  if (!m->isVisible()) m->show();
}

void deliver_foreground(QWidget* win) {
  // One event per time a window comes up, whether the list or the window
  // system (activation of the main window) brought it.
  if (S().last_delivered == win) return;
  S().last_delivered = win;
  event_t e{EVT_WINDOW_TO_FOREGROUND, tw(win), 0, 0, 0};
  dispatch(win, &e);
  // Widgets inside the window that asked for it hear it too (the code view).
  for (const QPointer<QWidget>& w : widgets_with_handlers(EVT_WINDOW_TO_FOREGROUND)) {
    if (!w || w == win || window_of(w) != win) continue;
    event_t ev{EVT_WINDOW_TO_FOREGROUND, tw(w), 0, 0, 0};
    dispatch(w, &ev);
  }
}

// After every change of the window list: the stack shows the topmost program
// window, and a new top window hears that it came to the foreground once the
// opener has bound its handlers (next loop pass).
void refresh_top() {
  prune();
  state_t& s = S();
  for (auto it = s.open.rbegin(); it != s.open.rend(); ++it) {
    if (!qobject_cast<QDialog*>(it->data())) {
      s.stack_layout->setCurrentWidget(it->data());
      break;
    }
  }
  QWidget* top = s.open.empty() ? nullptr : s.open.back().data();
  if (top == s.last_top) return;
  s.last_top = top;
  s.last_delivered = nullptr;
  if (top == nullptr) return;
  QPointer<QWidget> p(top);
  QTimer::singleShot(0, host(), [p] {
    if (!p || S().open.empty() || S().open.back() != p) return;
    deliver_foreground(p);
  });
}

ret_t close_window(QWidget* win) {
  if (win == nullptr) return RET_BAD_PARAMS;
  prune();
  if (!is_open(win)) return RET_NOT_FOUND;
  remove_open(win);
  auto* dialog = dynamic_cast<Dialog*>(win);
  if (dialog != nullptr && dialog->in_exec()) {
    dialog->done(0);  // dialog_modal returns and frees it
  } else {
    retire(win);
    win->hide();
    if (dialog == nullptr) S().stack_layout->removeWidget(win);
    // Freed once the event that closed it is over (it may be one of its buttons').
    win->deleteLater();
  }
  refresh_top();
  return RET_OK;
}

struct timer_rec_t {
  QTimer* timer;
  timer_func_t fn;
  void* ctx;
  bool in_callback = false;
  bool removed = false;
};

std::map<uint32_t, timer_rec_t*>& timers() {
  static auto* t = new std::map<uint32_t, timer_rec_t*>();
  return *t;
}
uint32_t g_next_timer = 0;

void timer_destroy(uint32_t id) {
  auto it = timers().find(id);
  if (it == timers().end()) return;
  it->second->timer->stop();
  it->second->timer->deleteLater();
  delete it->second;
  timers().erase(it);
}

void timer_fire(uint32_t id) {
  auto it = timers().find(id);
  if (it == timers().end()) return;
  timer_rec_t* t = it->second;
  if (t->in_callback) return;  // a nested loop inside the callback: no re-entry
  t->in_callback = true;
  const ret_t r = t->fn(t->ctx);
  t->in_callback = false;
  if (t->removed || r != RET_REPEAT) timer_destroy(id);
}

}  // namespace

QMainWindow* main_window() { return S().main; }

namespace {
// Every lookup asks each widget it passes whether it is a window: a set,
// not a property looked up by name.
std::unordered_set<const QWidget*>& tk_windows() {
  static auto* windows = new std::unordered_set<const QWidget*>();
  return *windows;
}
}  // namespace

void mark_tk_window(QWidget* w) {
  if (w == nullptr || !tk_windows().insert(w).second) return;
  QObject::connect(w, &QObject::destroyed, [w] { tk_windows().erase(w); });
}

bool is_tk_window(QWidget* w) { return w != nullptr && tk_windows().count(w) != 0; }

QWidget* window_of(QWidget* w) {
  for (QWidget* a = w; a != nullptr; a = a->parentWidget()) {
    if (is_tk_window(a)) return a;
  }
  return nullptr;
}

const std::vector<QPointer<QWidget>>& open_windows() {
  prune();
  return S().open;
}

std::string ui_root_set() { return S().ui_root.toStdString(); }

void main_window_activation(bool active) {
  state_t& s = S();
  if (!active) {
    s.last_delivered = nullptr;
    return;
  }
  // Back on the main window: its top program window faces the user again.
  QWidget* program = nullptr;
  for (auto it = s.open.rbegin(); it != s.open.rend() && program == nullptr; ++it)
    if (*it && !qobject_cast<QDialog*>(it->data())) program = it->data();
  if (program == nullptr) return;
  QPointer<QWidget> p(program);
  QTimer::singleShot(0, host(), [p] {
    // Still what the user faces: the main window active, nothing above it.
    const state_t& st = S();
    if (!p || st.main == nullptr || !st.main->isActiveWindow()) return;
    if (st.open.empty() || st.open.back() != p) return;
    deliver_foreground(p);
  });
}

void dialog_closed(QDialog* dialog) {
  if (!is_open(dialog)) return;
  remove_open(dialog);
  retire(dialog);
  dialog->deleteLater();
  refresh_top();
}

}  // namespace tkq

using namespace tkq;

// ---------------------------------------------------------------- windows

widget_t* window_open(const char* name, bool show) {
  if (name == nullptr || *name == '\0') return nullptr;
  state_t& s = S();
  ensure_main();
  // Built inside the stack, where it stays; a dialog leaves it for a window
  // of its own below.
  QWidget* win = load_ui(QString::fromUtf8(name), s.stack, true);
  if (win == nullptr) return nullptr;
  win->setObjectName(QString::fromUtf8(name));
  mark_tk_window(win);
  if (qobject_cast<QDialog*>(win) != nullptr) {
    const QString title = win->windowTitle();
    win->setParent(s.main, Qt::Dialog);
    win->setWindowTitle(title.isEmpty() ? s.title : title);
    s.open.emplace_back(win);
    show_main();
    win->show();  // modal or not is decided by whoever runs it (dialog_modal)
    win->raise();
    win->activateWindow();
  } else {
    s.stack_layout->addWidget(win);
    s.open.emplace_back(win);
    if (show) show_main();
  }
  refresh_top();
  return tw(win);
}

widget_t* window_open_and_close(const char* name, widget_t* to_close, bool show) {
  widget_t* win = window_open(name, show);
  if (win != nullptr && to_close != nullptr && to_close != win) close_window(qw(to_close));
  return win;
}

ret_t window_manager_show() {
  if (QCoreApplication::instance() == nullptr) return RET_FAIL;
  show_main();
  return RET_OK;
}

ret_t window_close(widget_t* win) { return close_window(qw(win)); }

ret_t window_manager_close_window_force(widget_t* /*wm*/, widget_t* win) { return close_window(qw(win)); }

ret_t window_manager_switch_to(widget_t* /*wm*/, widget_t* from, widget_t* to, bool close) {
  return_value_if_fail(to != nullptr, RET_BAD_PARAMS);
  QWidget* target = qw(to);
  prune();
  if (!is_open(target)) return RET_NOT_FOUND;
  remove_open(target);
  S().open.emplace_back(target);
  if (qobject_cast<QDialog*>(target) != nullptr) {
    target->show();
    target->raise();
    target->activateWindow();
  }
  if (close && from != nullptr && from != to) close_window(qw(from));
  refresh_top();
  return RET_OK;
}

ret_t window_manager_back(widget_t* /*wm*/) {
  prune();
  if (S().open.empty()) return RET_NOT_FOUND;
  return close_window(S().open.back().data());
}

widget_t* window_manager_get_top_window(widget_t* /*wm*/) {
  prune();
  return S().open.empty() ? nullptr : tw(S().open.back().data());
}

bool widget_is_dialog(widget_t* win) { return win != nullptr && qobject_cast<QDialog*>(qw(win)) != nullptr; }

int32_t dialog_modal(widget_t* dialog) {
  auto* d = dialog ? dynamic_cast<Dialog*>(qw(dialog)) : nullptr;
  if (d == nullptr || d->in_exec()) return -1;
  // Quit (or closed) before it ever ran.
  if (!is_open(d)) return d->property("_tk_quit_code").toInt();
  // exec() makes a dialog modal only when it shows it.
  d->hide();
  QPointer<Dialog> alive(d);
  const int code = d->run_modal();
  if (alive) {
    remove_open(alive);
    retire(alive);
    alive->deleteLater();
  }
  refresh_top();
  return code;
}

ret_t dialog_quit(widget_t* dialog, int32_t code) {
  auto* d = dialog ? dynamic_cast<Dialog*>(qw(dialog)) : nullptr;
  return_value_if_fail(d != nullptr, RET_BAD_PARAMS);
  d->setProperty("_tk_quit_code", code);
  if (d->in_exec()) {
    d->done(code);
    return RET_OK;
  }
  close_window(d);
  return RET_OK;
}

// ---------------------------------------------------------------- idle and timers

ret_t idle_add(idle_func_t fn, void* ctx) { return idle_queue(fn, ctx); }

tk_idle_stats_t tk_idle_stats() {
  idle_fifo_t& f = fifo();
  std::lock_guard<std::mutex> g(f.m);
  return {f.posts, f.runs, static_cast<uint64_t>(f.calls.size())};
}

uint32_t timer_add(timer_func_t fn, void* ctx, uint32_t duration_ms) {
  if (fn == nullptr || host() == nullptr) return 0;
  const uint32_t id = ++g_next_timer;
  auto* t = new timer_rec_t{new QTimer(host()), fn, ctx};
  timers()[id] = t;
  t->timer->setInterval(static_cast<int>(std::min<uint32_t>(duration_ms, INT32_MAX)));
  QObject::connect(t->timer, &QTimer::timeout, host(), [id] { timer_fire(id); });
  t->timer->start();
  return id;
}

ret_t timer_remove(uint32_t timer_id) {
  auto it = timers().find(timer_id);
  if (it == timers().end()) return RET_NOT_FOUND;
  if (it->second->in_callback) {
    it->second->removed = true;
    it->second->timer->stop();
    return RET_OK;
  }
  timer_destroy(timer_id);
  return RET_OK;
}

ret_t timer_suspend(uint32_t timer_id) {
  auto it = timers().find(timer_id);
  if (it == timers().end()) return RET_NOT_FOUND;
  it->second->timer->stop();
  return RET_OK;
}

ret_t timer_resume(uint32_t timer_id) {
  auto it = timers().find(timer_id);
  if (it == timers().end() || it->second->removed) return RET_NOT_FOUND;
  it->second->timer->start();
  return RET_OK;
}

// ---------------------------------------------------------------- application

ret_t tk_set_ui_root(const char* dir) {
  S().ui_root = dir ? QString::fromUtf8(dir) : QString();
  return RET_OK;
}

namespace {

// Reads each picture a style sheet names (url(...)) and drops it: the first
// picture read loads every image plugin, which the first frame then finds.
read_ahead_t& pictures_ahead() {
  static read_ahead_t a;  // its state is never freed: the thread may outlive it
  return a;
}

void read_pictures_ahead(const QString& sheet) {
  QStringList files;
  static const QRegularExpression url(QStringLiteral("url\\(\\s*[\"']?([^\"')]+)"));
  for (auto it = url.globalMatch(sheet); it.hasNext();) {
    const QString file = it.next().captured(1).trimmed();
    if (!files.contains(file)) files.append(file);
  }
  if (files.isEmpty()) return;
  // A program that destroys its Qt application (the test programs do) must
  // not have the thread in Qt's image loading while Qt is torn down.
  static bool waited_at_the_end = false;
  if (!waited_at_the_end) {
    waited_at_the_end = true;
    qAddPostRoutine([] { pictures_ahead().wait(1000); });
  }
  pictures_ahead().start([files] {
    for (const QString& file : files) (void)QImageReader(file).read();
  });
}

}  // namespace

ret_t tk_init(const tk_app_config_t& config, int* argc, char** argv) {
  static int s_argc = 1;
  static char s_arg0[] = "tarnwick";
  static char* s_argv[] = {s_arg0, nullptr};
  if (QCoreApplication::instance() == nullptr) {
    if (argc == nullptr || argv == nullptr) {
      argc = &s_argc;
      argv = s_argv;
    }
    new QApplication(*argc, argv);  // lives for the whole process
  }
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  return_value_if_fail(app != nullptr, RET_FAIL);

  state_t& s = S();
  if (config.app_name) {
    QApplication::setApplicationName(QString::fromUtf8(config.app_name));
    s.title = QString::fromUtf8(config.app_name);
  }
  if (config.res_root) s.res_root = QString::fromUtf8(config.res_root);
  s.width = config.width;
  s.height = config.height;

  // The theme first: the pictures it names are read on a thread of their
  // own meanwhile, so that the image plugins Qt loads for the first of them
  // are there when the first frame draws it.
  const QString theme = QString::fromUtf8(config.theme ? config.theme : "default");
  QFile qss(s.res_root + QStringLiteral("/styles/") + theme + QStringLiteral(".qss"));
  QString sheet;
  const bool themed = qss.open(QIODevice::ReadOnly);
  if (themed) {
    // Qt takes url() paths from the working folder; the theme means its own.
    sheet = QString::fromUtf8(qss.readAll());
    const QString dir = QFileInfo(qss).absolutePath();
    sheet.replace(QRegularExpression(QStringLiteral("url\\(\\s*([\"']?)(?![/:])")),
                  QStringLiteral("url(\\1") + dir + QLatin1Char('/'));
    read_pictures_ahead(sheet);
  }

  // Chinese texts need a CJK font; Noto Sans CJK covers Latin as well. The
  // theme names the families Windows has; the size is the same everywhere,
  // so the layouts are too.
  font_config_wait(1000);
  QFont font = QApplication::font();
  const QStringList families = QFontDatabase::families();
  for (const char* f : {"Noto Sans CJK SC", "Noto Sans SC", "WenQuanYi Micro Hei", "Droid Sans Fallback"}) {
    if (families.contains(QString::fromLatin1(f))) {
      font = QFont(QString::fromLatin1(f));
      break;
    }
  }
  font.setPixelSize(13);
  QApplication::setFont(font);
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(fusion);
  if (themed) {
    app->setStyleSheet(sheet);
  } else {
    log_warn("theme %s not found under %s/styles\n", theme.toUtf8().constData(), s.res_root.toUtf8().constData());
  }

  host();
  idle_set_dispatcher(qt_dispatch);

  MainWindow* m = ensure_main();
  m->setWindowTitle(s.title);
  m->resize(s.width, s.height);
  return RET_OK;
}

ret_t tk_run() {
  return_value_if_fail(QCoreApplication::instance() != nullptr, RET_FAIL);
  show_main();
  QApplication::exec();
  return RET_OK;
}

ret_t tk_quit() {
  // exit() ends every running loop, nested dialogs included, and asks no window.
  QCoreApplication::exit(0);
  return RET_OK;
}

ret_t tk_exit() {
  // Nothing of Qt's image loading runs on that thread while the program ends.
  pictures_ahead().wait(1000);
  // Calls queued from here on are dropped (idle_queue reports RET_FAIL).
  idle_set_dispatcher(nullptr);
  std::vector<uint32_t> ids;
  for (const auto& [id, t] : timers()) ids.push_back(id);
  for (uint32_t id : ids) timer_destroy(id);
  state_t& s = S();
  s.open.clear();
  s.last_top = nullptr;
  if (s.main != nullptr) retire(s.main);
  delete s.main;
  s.main = nullptr;
  s.stack = nullptr;
  s.stack_layout = nullptr;
  return RET_OK;
}
