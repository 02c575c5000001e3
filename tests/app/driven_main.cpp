// tarnwick_driven: the program's own run (application_main, then
// application_end_process, exactly as bin/tarnwick's main), with a user's
// actions played on the GUI thread once the main loop runs. The shutdown
// test starts it as a separate process, so the run, its exit code and its
// sanitizer output are those of the real program; nothing in the shipped
// program is there for tests.
//
//   --model M       choose the model M in the model list
//   --port P        choose the port P once the port list shows it
//   --connect       then press the connect button ("button")
//   --time-scale S  the program started with the serial time-outs times S
//                   (a silent module then keeps a read blocked S times longer)
//   --show-home     once the home page shows its controls (or after 10 s
//                   without), print "driven: home: " and what it shows (its
//                   named widgets on screen with their texts, sorted), then
//                   close the main window
//   --answer-messages  print "driven: message: <text>" for each message
//                   box and close it with its default button
//   --lang L        hand "--lang L" to the program's own command line
//   --places M,M..  once the home page shows its controls, for each model M
//                   in turn: choose it, then print "driven: place: M NAME
//                   CLASS X Y W H ENABLED" for each named widget on screen
//                   (its rectangle in the main window's own coordinates);
//                   then close the main window. The Wine tests click there.
//   --calculator D,RATE,SMP,DATA  the QRN260F CAN FD page's bit-timing
//                   calculator: the CAN FD tab, custom timing switched on,
//                   the page scrolled to its end, then "driven: place:
//                   QRN260F/canfd ..." for the main window's widgets; the
//                   calculator opened, then "driven: place: bps_canfd1 ..."
//                   for its widgets in its own coordinates; the divider D,
//                   the nominal rate RATE and the data rate DATA chosen by
//                   their texts, the nominal BRP, TSEG1 and TSEG2 emptied and
//                   SMP typed as its sample point, the nominal list's first
//                   entry clicked; then "driven: readout: TEXT", the
//                   calculator's picture saved to --grab FILE, and both
//                   windows closed
//   --data-page     after the connect: its progress window's OK, the data
//                   button, the read's OK, then on the data page one frame
//                   sent ("button_write"); a second later the main window
//                   is closed ("driven: frame sent" once it was pressed)
//
// SIGUSR1 closes the main window as a user closes it (a QCloseEvent on the
// top-level window). "driven: connect pressed" on stdout says the button
// was pressed; "driven: no ..." says an action could not be played.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "app/application_gui.h"
#include "scaled_timing.h"
#include "serial/com_channel.h"

namespace {

struct script_t {
  std::string model, port, lang;
  bool lang_given = false;
  bool connect = false;
  bool show_home = false;
  std::vector<std::string> places;  // models still to print
  bool place_chosen = false;
  bool answer_messages = false;
  bool data_page = false;
  int data_step = 0;  // of the data page's steps, the next one
  std::vector<std::string> calculator;  // divider, rate, sample point, data rate
  std::string grab;
  int calc_step = 0;
  int calc_ticks = 0;        // steps the calculator has not shown since its press
  int sent_ms = 0;    // since the frame was sent
  bool model_chosen = false;
  bool connect_pressed = false;
  int waited_ms = 0;
  double time_scale = 1.0;  // of the time-outs the program's start-up is given
};

int g_close_pipe[2] = {-1, -1};

void on_close_signal(int) {
  const char c = 1;
  ssize_t n = write(g_close_pipe[1], &c, 1);
  (void)n;
}

template <typename T>
T* find_widget(const char* name) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() == QLatin1String(name))
      if (auto* w = qobject_cast<T*>(top)) return w;
    if (auto* w = top->findChild<T*>(QString::fromLatin1(name))) return w;
  }
  return nullptr;
}

// Chooses the entry with this text.
bool choose(const char* combo_name, const std::string& text) {
  auto* combo = find_widget<QComboBox>(combo_name);
  if (combo == nullptr || !combo->isEnabled()) return false;
  const int i = combo->findText(QString::fromStdString(text));
  if (i < 0) return false;
  combo->setCurrentIndex(i);  // the value-changed event, as a pick raises it
  return true;
}

void say(const char* text) {
  std::printf("driven: %s\n", text);
  std::fflush(stdout);
}

// The home page as a user sees it: each named widget on screen, with the
// text it shows, one per line, sorted; "none" without a home page.
std::string home_shown() {
  auto* home = find_widget<QWidget>("home_page");
  if (home == nullptr || !home->isVisible()) return "none";
  std::vector<std::string> lines;
  for (QWidget* w : home->findChildren<QWidget*>()) {
    if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")) || !w->isVisible()) continue;
    QString text;
    if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
    else if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
    else if (auto* c = qobject_cast<QComboBox*>(w)) text = c->currentText();
    lines.push_back(w->objectName().toStdString() + "=" + text.toStdString());
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& l : lines) out += "\n  " + l;
  return out.empty() ? "empty" : out;
}

// Every named widget of the window (the main one by default) on screen,
// where it is in that window.
void print_places(const std::string& model, QWidget* top = nullptr) {
  QWidget* main = top != nullptr ? top : find_widget<QMainWindow>("window_manager");
  if (main == nullptr) return;
  std::vector<std::string> lines;
  for (QWidget* w : main->findChildren<QWidget*>()) {
    if (w->objectName().isEmpty() || w->objectName().startsWith(QLatin1String("qt_")) || !w->isVisible()) continue;
    const QPoint at = w->mapTo(main, QPoint(0, 0));
    char line[256];
    std::snprintf(line, sizeof line, "driven: place: %s %s %s %d %d %d %d %d\n", model.c_str(),
                  w->objectName().toStdString().c_str(), w->metaObject()->className(), at.x(), at.y(), w->width(),
                  w->height(), w->isEnabled() ? 1 : 0);
    lines.emplace_back(line);
  }
  std::sort(lines.begin(), lines.end());
  for (const std::string& l : lines) std::fputs(l.c_str(), stdout);
  std::fflush(stdout);
}

void close_main_window() {
  if (auto* main = find_widget<QMainWindow>("window_manager"))
    main->close();
  else
    say("no main window to close");
}

// A message box up: its text said, then closed as a user closes it.
void answer_message() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (box == nullptr || !box->isVisible()) return;
  std::printf("driven: message: %s\n", box->text().toStdString().c_str());
  std::fflush(stdout);
  QAbstractButton* button = box->defaultButton();
  if (button == nullptr) button = box->escapeButton();
  if (button != nullptr)
    button->click();
  else
    box->reject();
}

// Presses the visible, enabled button of that name; false while there is none.
bool press(const char* name) {
  for (QWidget* top : QApplication::topLevelWidgets())
    for (auto* b : top->findChildren<QAbstractButton*>(QString::fromLatin1(name)))
      if (b->isVisible() && b->isEnabled()) {
        b->click();
        return true;
      }
  return false;
}

// The data page's steps, one a call; true when the last is done.
bool play_data_page(script_t& s) {
  switch (s.data_step) {
    case 0:  // the connect's progress window
    case 2:  // the read's
      if (press("ok")) s.data_step++;
      return false;
    case 1:
      if (press("button_data")) s.data_step++;
      return false;
    case 3:
      if (find_widget<QWidget>("data_page") == nullptr || !press("button_write")) return false;
      say("frame sent");
      s.data_step++;
      return false;
    default:
      s.sent_ms += 50;
      if (s.sent_ms < 1000) return false;
      close_main_window();
      return true;
  }
}

// The text typed into an edit, as keys would (the edit's "changing").
void retype(const char* name, const std::string& text) {
  auto* e = find_widget<QLineEdit>(name);
  if (e == nullptr) return;
  e->setFocus();
  e->selectAll();
  e->backspace();
  e->insert(QString::fromStdString(text));
}

// A press and a release of the left button at the widget's middle. Qt
// gives the focus on a click only for the system's own (spontaneous)
// events: here the nearest widget under the pointer that takes it, as a
// real click would.
void click_widget(QWidget* w) {
  for (QWidget* f = w; f != nullptr; f = f->isWindow() ? nullptr : f->parentWidget()) {
    if ((f->focusPolicy() & Qt::ClickFocus) == Qt::ClickFocus) {
      f->setFocus(Qt::MouseFocusReason);
      break;
    }
  }
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  const QPointF global = w->mapToGlobal(at);
  QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

// The calculator's steps, one a call; true when the last is done.
bool play_calculator(script_t& s) {
  auto* dialog = find_widget<QDialog>("page_qrn260f_bps_canfd1");
  switch (s.calc_step) {
    case 0:
      if (choose("combo_box_ex_dev", "QRN260F")) s.calc_step++;
      return false;
    case 1:
      if (press("qrn260f_tab_button_canfd")) s.calc_step++;
      return false;
    case 2: {
      // Again until the calculator's button shows: a page initialiser that
      // runs after the click sets the switch back from the configuration.
      auto* on = find_widget<QAbstractButton>("bps_do_button_qrn260f_canfd1");
      auto* calculate = find_widget<QAbstractButton>("canfd1_button_bp_calculate");
      if (on == nullptr || !on->isVisible() || calculate == nullptr) return false;
      if (calculate->isVisible() && calculate->isEnabled()) {
        s.calc_step++;
      } else if (!on->isChecked()) {
        on->click();
      }
      return false;
    }
    case 3: {
      auto* bar = find_widget<QScrollBar>("scroll_bar_d_can_qrn260f_canfd1");
      if (bar == nullptr) return false;
      bar->setValue(bar->maximum());
      s.calc_step++;
      return false;  // laid out by the next step
    }
    case 4:
      // Its modal loop runs outside this step.
      QTimer::singleShot(0, [] { press("canfd1_button_bp_calculate"); });
      s.calc_ticks = 0;
      s.calc_step++;
      return false;
    case 5:
      if (dialog == nullptr || !dialog->isVisible()) {
        // The page's initialiser may have set the switch back after the
        // click (seen on a loaded machine): the press found no button.
        if (++s.calc_ticks >= 20) s.calc_step = 2;
        return false;
      }
      // The page as it was when the calculator opened, then the calculator.
      print_places("QRN260F/canfd");
      print_places("bps_canfd1", dialog);
      choose("canfd1_div_z", s.calculator[0]);
      choose("combo_box_ex_bps_z_qrn260f_canfd1", s.calculator[1]);
      choose("combo_box_ex_bps_c_qrn260f_canfd1", s.calculator[3]);
      for (const char* edit : {"canfd1_brp_z", "canfd1_tseg1_z", "canfd1_tseg2_z"}) retype(edit, "");
      retype("canfd1_edit_smp_z_qrn260f", s.calculator[2]);
      s.calc_step++;
      return false;
    case 6: {
      QWidget* list = dialog != nullptr ? dialog->findChild<QWidget*>(QStringLiteral("canfd1_list_z")) : nullptr;
      QWidget* first = nullptr;
      if (list != nullptr)
        for (QWidget* item : list->findChildren<QWidget*>())
          if (item->inherits("tkq::ListItem") && item->isVisible() && (first == nullptr || item->y() < first->y()))
            first = item;
      if (first == nullptr) {
        say("no entry in the nominal list");
      } else {
        click_widget(first);
      }
      s.calc_step++;
      return false;
    }
    case 7: {
      auto* readout = find_widget<QLabel>("canfd1_readout_z");
      std::printf("driven: readout: %s\n", readout != nullptr ? readout->text().toStdString().c_str() : "none");
      std::fflush(stdout);
      if (dialog != nullptr && !s.grab.empty() && !dialog->grab().save(QString::fromStdString(s.grab)))
        say("no picture saved");
      press("canfd1_back");
      s.calc_step++;
      return false;
    }
    default:
      if (dialog != nullptr && dialog->isVisible()) return false;
      close_main_window();
      return true;
  }
}

// One step every 50 ms until the script is played; true when done.
bool play(script_t& s) {
  if (!s.calculator.empty()) {
    auto* models = find_widget<QComboBox>("combo_box_ex_dev");
    return models != nullptr && models->count() > 0 && play_calculator(s);
  }
  if (!s.places.empty()) {
    auto* models = find_widget<QComboBox>("combo_box_ex_dev");
    if (models == nullptr || models->count() == 0) return false;
    if (!s.place_chosen) {
      if (!choose("combo_box_ex_dev", s.places.front())) {
        say("no such model to show");
        close_main_window();
        return true;
      }
      s.place_chosen = true;
      return false;  // laid out by the next step
    }
    print_places(s.places.front());
    s.places.erase(s.places.begin());
    s.place_chosen = false;
    if (!s.places.empty()) return false;
    close_main_window();
    return true;
  }
  if (s.show_home) {
    // The model list filled is the home page at work.
    auto* models = find_widget<QComboBox>("combo_box_ex_dev");
    if ((models == nullptr || models->count() == 0) && s.waited_ms < 10000) return false;
    std::printf("driven: home: %s\n", home_shown().c_str());
    std::fflush(stdout);
    close_main_window();
    return true;
  }
  if (find_widget<QWidget>("home_page") == nullptr) return false;
  if (!s.model.empty() && !s.model_chosen) {
    if (!choose("combo_box_ex_dev", s.model)) return false;
    s.model_chosen = true;
    return false;  // the model switch refills the home page first
  }
  // The lists are locked once connected.
  if (!s.connect_pressed && !s.port.empty() && !choose("combo_box_ex_serial", s.port)) return false;
  if (s.connect && !s.connect_pressed) {
    auto* button = find_widget<QAbstractButton>("button");
    if (button == nullptr || !button->isEnabled()) return false;
    button->click();
    say("connect pressed");
    s.connect_pressed = true;
  }
  return !s.data_page || play_data_page(s);
}

bool parse(int argc, char** argv, script_t* s) {
  for (int i = 1; i < argc; i++) {
    const bool has_value = i + 1 < argc;
    if (std::strcmp(argv[i], "--model") == 0 && has_value) {
      s->model = argv[++i];
    } else if (std::strcmp(argv[i], "--port") == 0 && has_value) {
      s->port = argv[++i];
    } else if (std::strcmp(argv[i], "--connect") == 0) {
      s->connect = true;
    } else if (std::strcmp(argv[i], "--places") == 0 && has_value) {
      for (const char* m = argv[++i]; *m != '\0';) {
        const char* comma = std::strchr(m, ',');
        const size_t n = comma ? static_cast<size_t>(comma - m) : std::strlen(m);
        if (n > 0) s->places.emplace_back(m, n);
        m += comma ? n + 1 : n;
      }
    } else if (std::strcmp(argv[i], "--show-home") == 0) {
      s->show_home = true;
    } else if (std::strcmp(argv[i], "--calculator") == 0 && has_value) {
      std::string entries = argv[++i];
      for (size_t at = 0; at <= entries.size();) {
        const size_t comma = std::min(entries.find(',', at), entries.size());
        s->calculator.push_back(entries.substr(at, comma - at));
        at = comma + 1;
      }
      if (s->calculator.size() != 4) {
        std::fprintf(stderr, "tarnwick_driven: --calculator D,RATE,SMP,DATA\n");
        return false;
      }
    } else if (std::strcmp(argv[i], "--grab") == 0 && has_value) {
      s->grab = argv[++i];
    } else if (std::strcmp(argv[i], "--data-page") == 0) {
      s->data_page = true;
    } else if (std::strcmp(argv[i], "--lang") == 0 && has_value) {
      s->lang = argv[++i];
      s->lang_given = true;
    } else if (std::strcmp(argv[i], "--answer-messages") == 0) {
      s->answer_messages = true;
    } else if (std::strcmp(argv[i], "--time-scale") == 0 && has_value) {
      s->time_scale = std::atof(argv[++i]);
      if (!(s->time_scale > 0)) {
        std::fprintf(stderr, "tarnwick_driven: bad time scale %s\n", argv[i]);
        return false;
      }
    } else {
      std::fprintf(stderr, "tarnwick_driven: bad argument %s\n", argv[i]);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  static script_t script;
  if (!parse(argc, argv, &script)) return 2;

  // The program sees a command line without the script's options (but
  // the language).
  static char lang_option[] = "--lang";
  static char* qt_argv[] = {argv[0], lang_option, script.lang.data(), nullptr};
  static int qt_argc = script.lang_given ? 3 : 1;
  if (!script.lang_given) qt_argv[1] = nullptr;
  new QApplication(qt_argc, qt_argv);  // application_main takes this one

  if (pipe2(g_close_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return 2;
  auto* notifier = new QSocketNotifier(g_close_pipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, [] {
    char c;
    while (read(g_close_pipe[0], &c, 1) > 0) {
    }
    close_main_window();
  });
  struct sigaction action {};
  action.sa_handler = on_close_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGUSR1, &action, nullptr);

  auto* player = new QTimer(qApp);
  QObject::connect(player, &QTimer::timeout, [player] {
    if (script.answer_messages) answer_message();
    if (play(script)) {
      player->stop();
      return;
    }
    script.waited_ms += 50;
    if (script.waited_ms == 30000) say("no home page controls to play the script on");
  });
  player->start(50);

  app_options_t options;
  options.timing = tw_test::timing_scaled(script.time_scale);
  application_end_process(application_main(qt_argc, qt_argv, options));
}
