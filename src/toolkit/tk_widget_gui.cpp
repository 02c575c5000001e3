// Widgets by name, kinds, values, texts, properties and event handlers over
// QWidget. A widget_t* is the QWidget* itself.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEnterEvent>
#include <QGroupBox>
#include <QIntValidator>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QProgressBar>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextEdit>
#include <QWheelEvent>
#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

#include "toolkit/tk_lang_gui.h"
#include "toolkit/tk_qt_gui.h"

namespace tkq {
namespace {

// Decides how the calls below treat a widget: which Qt class a static_cast may assume, where its
// value and text come from, and whether its children count as program widgets. Other stands for a
// null widget, and View is the fallback for a class that has no case of its own.
enum class Kind {
  Other, Button, Check, Combo, Spin, Edit, MLEdit, Label, Tab, Pages, Switch, ScrollBar,
  ScrollView, Progress, HScrollLabel, Table, View, Window, Dialog, WindowManager, ListItem,
};

// The kind a widget's class gives it, before what only the instance says
// (the main window, a program window). Every walk by name asks it of each
// widget it passes, so it is worked out once per class.
Kind class_kind(const QMetaObject* mo) {
  static std::unordered_map<const QMetaObject*, Kind> kinds;
  if (auto it = kinds.find(mo); it != kinds.end()) return it->second;
  // inherits() is true for the class itself as well as for classes derived from it. A subclass
  // without Q_OBJECT has its base's meta-object, so the two share one entry and one kind.
  auto is = [mo](const QMetaObject& base) { return mo->inherits(&base); };
  Kind k = Kind::View;
  // A class has to be tested before its bases, since the first match wins. QCheckBox and
  // QRadioButton are QAbstractButtons too, and would come out as Button if that test stood first.
  if (is(TabButton::staticMetaObject)) k = Kind::Tab;
  else if (is(Pages::staticMetaObject)) k = Kind::Pages;
  else if (is(Switch::staticMetaObject)) k = Kind::Switch;
  else if (is(HScrollLabel::staticMetaObject)) k = Kind::HScrollLabel;
  else if (is(TableClient::staticMetaObject)) k = Kind::Table;
  else if (is(ListItem::staticMetaObject)) k = Kind::ListItem;
  else if (is(QDialog::staticMetaObject)) k = Kind::Dialog;
  else if (is(QCheckBox::staticMetaObject) || is(QRadioButton::staticMetaObject)) k = Kind::Check;
  else if (is(QAbstractButton::staticMetaObject)) k = Kind::Button;
  else if (is(QComboBox::staticMetaObject)) k = Kind::Combo;
  else if (is(QAbstractSpinBox::staticMetaObject)) k = Kind::Spin;
  else if (is(QLineEdit::staticMetaObject)) k = Kind::Edit;
  else if (is(QPlainTextEdit::staticMetaObject) || is(QTextEdit::staticMetaObject)) k = Kind::MLEdit;
  else if (is(QLabel::staticMetaObject)) k = Kind::Label;
  else if (is(QScrollBar::staticMetaObject)) k = Kind::ScrollBar;
  else if (is(QScrollArea::staticMetaObject)) k = Kind::ScrollView;
  else if (is(QProgressBar::staticMetaObject)) k = Kind::Progress;
  kinds.emplace(mo, k);
  return k;
}

// The main window is compared before its class is looked at, because that one instance stands for
// the window manager. Then the cached class kind decides, except that a widget is_tk_window()
// accepts becomes Window: a plain QWidget turns from View into Window, while a QDialog stays
// Dialog.
Kind kind_of(QWidget* w) {
  if (w == nullptr) return Kind::Other;
  if (w == main_window()) return Kind::WindowManager;
  const Kind k = class_kind(w->metaObject());
  switch (k) {
    // Our own kinds and dialogs win over being a program window.
    case Kind::Tab: case Kind::Pages: case Kind::Switch: case Kind::HScrollLabel:
    case Kind::Table: case Kind::ListItem: case Kind::Dialog:
      return k;
    default:
      return is_tk_window(w) ? Kind::Window : k;
  }
}

// The switch has no default case, so a compiler can warn when a new kind gets no name here. The
// strings are literals, so what widget_get_type hands out outlives the widget.
const char* kind_name(Kind k) {
  switch (k) {
    case Kind::Button: return "button";
    case Kind::Check: return "check_button";
    case Kind::Combo: return "combo_box";
    case Kind::Spin: return "spin_box";
    case Kind::Edit: return "edit";
    case Kind::MLEdit: return "mledit";
    case Kind::Label: return "label";
    case Kind::Tab: return "tab_button";
    case Kind::Pages: return "pages";
    case Kind::Switch: return "switch";
    case Kind::ScrollBar: return "scroll_bar";
    case Kind::ScrollView: return "scroll_view";
    case Kind::Progress: return "progress_bar";
    case Kind::HScrollLabel: return "hscroll_label";
    case Kind::Table: return "table_client";
    case Kind::Window: return "window";
    case Kind::Dialog: return "dialog";
    case Kind::WindowManager: return "window_manager";
    case Kind::ListItem: return "list_item";
    case Kind::View:
    case Kind::Other: break;
  }
  return "view";
}

// Kinds whose Qt children are their own inner parts, not program widgets.
bool is_leaf(Kind k) {
  switch (k) {
    case Kind::Button: case Kind::Check: case Kind::Combo: case Kind::Spin: case Kind::Edit:
    case Kind::MLEdit: case Kind::Label: case Kind::Tab: case Kind::Switch: case Kind::ScrollBar:
    case Kind::Progress: case Kind::HScrollLabel: case Kind::Table: case Kind::ListItem:
      return true;
    // Containers end up here: pages, scroll views, windows, dialogs and plain views. children_of()
    // walks into these, so a new kind whose Qt children are inner parts must join the list above
    // or those parts show up in lookups by name.
    default:
      return false;
  }
}

// The id finds an entry again after the vector has changed, since positions shift as handlers are
// added and removed. It is what widget_on returns and widget_off takes.
struct handler_t {
  uint32_t id;
  uint32_t type;
  event_func_t fn;
  void* ctx;
};

// Per-widget adapter state; dies with the widget.
struct data_t {
  // In order of registration, which is also the order dispatch() calls them in.
  std::vector<handler_t> handlers;
  bool hooked = false;  // signals and filter in place, values tracked
  int last_int = 0;     // last value reported (committed, for spin boxes)
  QString last_text;    // last text committed (edits)
  // A count and not a flag, because sets nest: widget_set_value_int on an edit opens one scope and
  // widget_set_text_utf8 opens a second inside it, so the depth runs 0, 1, 2, 1, 0.
  int program = 0;      // depth of program sets in progress
  bool retired = false; // out of the tree, waiting to be freed: hears nothing
  // A mouse press landed here and its release has not come yet. Not used for buttons, which have
  // their own clicked signal.
  bool pressed = false;
  // UTF-8 copy of the object name, kept so that widget_get_name can return a plain pointer;
  // name_src is the name it was made from.
  std::string name;
  QString name_src;
  bool name_valid = false;
  // Owns the strings behind combo_box_get_option_text, by option index. A map does not move its
  // entries, so asking for option 5 leaves the pointer given for option 2 good.
  std::map<int, std::string> option_texts;
};

// Allocated once and never destroyed, so a widget that dies during static destruction can still
// reach it from its destroyed signal.
std::unordered_map<QWidget*, data_t*>& table() {
  static auto* t = new std::unordered_map<QWidget*, data_t*>();
  return *t;
}

// Incremented before use, so the first id is 1 and 0 is left for widget_on to report failure.
// Shared by all widgets.
uint32_t g_next_id = 0;
int g_silent = 0;  // option list changes in progress: values follow silently

// Does not create a record. Null means that nothing has yet asked for state on this widget, so it
// has no handlers, and callers treat that as nothing to do.
data_t* find(QWidget* w) {
  auto it = table().find(w);
  return it == table().end() ? nullptr : it->second;
}

// Creates the record on first use and ties it to the widget's destroyed signal. The object is
// already being torn down when that signal fires, so the lambda uses w as a key and nothing more.
// The record stays at one address until then, whatever else enters or leaves the table.
data_t* get(QWidget* w) {
  if (data_t* d = find(w)) return d;
  auto* d = new data_t();
  table()[w] = d;
  QObject::connect(w, &QObject::destroyed, [w] {
    auto it = table().find(w);
    if (it == table().end()) return;
    delete it->second;
    table().erase(it);
  });
  return d;
}

// While one of these is alive, value_signal() and spin_changed() store the new value and raise no
// event. Qt selects the first item added to an empty combo without a placeholder, moving the index
// from -1 to 0, and this keeps that from looking like a choice. The count is global, so it
// silences other widgets as well.
struct silent_scope_t {
  silent_scope_t() { ++g_silent; }
  ~silent_scope_t() { --g_silent; }
};

// Marks a change as the program's own (not typing, not a user step).
struct program_scope_t {
  QPointer<QWidget> w;
  explicit program_scope_t(QWidget* widget) : w(widget) {
    if (data_t* d = find(widget)) ++d->program;
  }
  ~program_scope_t() {
    // A handler run by the set may have deleted the widget, and its record with it; the QPointer
    // is null then and there is no depth left to lower.
    if (!w) return;
    if (data_t* d = find(w)) --d->program;
  }
};

QScrollArea* scroll_area(QWidget* w) { return qobject_cast<QScrollArea*>(w); }

// An option's value is the integer in its item data, or its index when that data is no number:
// data 7 at index 2 gives 7, no data there gives 2. An index out of range, such as -1 for no
// selection, gives 0, which looks the same as an option whose value is 0.
int combo_value(QComboBox* c, int index) {
  if (index < 0 || index >= c->count()) return 0;
  const QVariant v = c->itemData(index);
  bool ok = false;
  const int n = v.toInt(&ok);
  return ok ? n : index;
}

int32_t scroll_offset(QWidget* w, bool vertical) {
  QScrollArea* sa = scroll_area(w);
  if (sa == nullptr) return 0;
  QScrollBar* bar = vertical ? sa->verticalScrollBar() : sa->horizontalScrollBar();
  // With 500 asked for and a range of 0 to 300, the bar stands at 300. Clamping 500 gives 300 as
  // well, so 500 is returned. Once the user scrolls to 120 the two differ and 120 is returned.
  const QVariant req = w->property(vertical ? "_tk_yoffset" : "_tk_xoffset");
  // The offset the program asked for, unless the view moved since (the
  // bars clamp to the content actually there).
  if (req.isValid() && std::clamp(req.toInt(), bar->minimum(), bar->maximum()) == bar->value()) return req.toInt();
  return bar->value();
}

// The single integer that stands for a widget's value. value_signal() and commit() compare it with
// last_int to decide whether there is anything to report, so a kind that gives 0 here can never
// look changed to them.
int current_int(QWidget* w) {
  switch (kind_of(w)) {
    case Kind::Combo: {
      auto* c = static_cast<QComboBox*>(w);
      return combo_value(c, c->currentIndex());
    }
    case Kind::Check:
    case Kind::Tab:
    case Kind::Switch:
    case Kind::Button:
      return static_cast<QAbstractButton*>(w)->isChecked() ? 1 : 0;
    case Kind::Spin:
      if (auto* s = qobject_cast<QSpinBox*>(w)) return s->value();
      // The cast drops the fraction: 2.9 reads as 2.
      if (auto* s = qobject_cast<QDoubleSpinBox*>(w)) return static_cast<int>(s->value());
      return 0;
    case Kind::ScrollBar:
      return static_cast<QScrollBar*>(w)->value();
    case Kind::Progress:
      return static_cast<QProgressBar*>(w)->value();
    case Kind::ScrollView:
      // The value of a scroll view is its vertical offset, matching what widget_set_value_int
      // sets.
      return scroll_offset(w, true);
    case Kind::Edit:
    case Kind::MLEdit:
    case Kind::Label:
    case Kind::HScrollLabel:
    case Kind::ListItem:
      // Kinds that hold text are read as a number, going through the source text and not the shown
      // translation.
      return tk_atoi(widget_get_text_string(tw(w)).c_str());
    default:
      return 0;
  }
}

// What the program reads is the source text of what a widget shows (the
// same in every language), never the translation.
QString current_text(QWidget* w) {
  switch (kind_of(w)) {
    case Kind::Button: case Kind::Check: case Kind::Tab: case Kind::Switch:
      return source_text(w, static_cast<QAbstractButton*>(w)->text());
    case Kind::Combo: {
      auto* c = static_cast<QComboBox*>(w);
      // An editable combo may hold typed text that matches no option, and with no selection there
      // is no item whose source could be looked up. In both cases the text is returned as it
      // stands.
      if (c->isEditable() || c->currentIndex() < 0) return c->currentText();
      return combo_source_text(c, c->currentIndex());
    }
    case Kind::Spin:
      // cleanText() leaves out the prefix and suffix, so a box that shows "5 px" gives "5".
      if (auto* s = qobject_cast<QSpinBox*>(w)) return s->cleanText();
      if (auto* s = qobject_cast<QDoubleSpinBox*>(w)) return s->cleanText();
      return static_cast<QAbstractSpinBox*>(w)->text();
    case Kind::Edit:
      return static_cast<QLineEdit*>(w)->text();
    case Kind::MLEdit:
      if (auto* p = qobject_cast<QPlainTextEdit*>(w)) return p->toPlainText();
      return static_cast<QTextEdit*>(w)->toPlainText();
    case Kind::Label: case Kind::HScrollLabel:
      return source_text(w, static_cast<QLabel*>(w)->text());
    case Kind::ListItem:
      return source_text(w, static_cast<ListItem*>(w)->text());
    case Kind::Progress:
      return QString::number(static_cast<QProgressBar*>(w)->value());
    case Kind::Window: case Kind::Dialog: case Kind::WindowManager:
      return source_text(w, w->windowTitle());
    default:
      if (auto* g = qobject_cast<QGroupBox*>(w)) return source_text(w, g->title());
      // A widget with no text of its own falls back to its "text" property, which gives an empty
      // string when unset.
      return w->property("text").toString();
  }
}

event_t make_event(QWidget* w, uint32_t type) { return event_t{type, tw(w), 0, 0, 0}; }

// A handler may delete w, so it may be gone when this returns. Callers that go on using the widget
// hold a QPointer across the call.
void raise(QWidget* w, uint32_t type) {
  event_t e = make_event(w, type);
  dispatch(w, &e);
}

// Spin boxes and edits: "changed" once the value is committed, and only if
// it differs from the last commit.
void commit(QWidget* w) {
  data_t* d = find(w);
  // last_int and last_text get their starting values in hook(); before that there is nothing to
  // compare with.
  if (d == nullptr || !d->hooked) return;
  if (kind_of(w) == Kind::Spin) {
    const int v = current_int(w);
    if (v == d->last_int) return;
    // Stored before the event goes out. A handler that sets the value again comes back into
    // commit(), and it must be compared with the value being reported now, not with the one before
    // it.
    d->last_int = v;
  } else {
    // Edits compare text and not numbers, so going from "7" to "07" is a change. Typing something
    // and then restoring the old text before leaving the field is none.
    const QString t = current_text(w);
    if (t == d->last_text) return;
    d->last_text = t;
  }
  raise(w, EVT_VALUE_CHANGED);
}

// valueChanged arrives alike for typing, for program sets and for steps, and this sorts them.
// Typing raises only "changing" and leaves the commit to editingFinished or loss of focus. A
// program set commits with no "changing" first. A step does both in turn.
void spin_changed(QWidget* w) {
  data_t* d = find(w);
  if (d == nullptr || !d->hooked) return;
  if (g_silent > 0) {
    d->last_int = current_int(w);
    return;
  }
  // A spin box that is not our SpinBox cannot tell whether it is being typed in, so its changes
  // count as program sets or steps.
  auto* s = dynamic_cast<SpinBox*>(w);
  if (s != nullptr && s->typing()) {
    raise(w, EVT_VALUE_CHANGING);
    return;
  }
  if (d->program > 0) {
    commit(w);
    return;
  }
  // A step (arrow, key, wheel): changing and committed at once.
  QPointer<QWidget> alive(w);
  raise(w, EVT_VALUE_CHANGING);
  if (alive) commit(w);
}

// A QLineEdit sends textEdited and textChanged for one keystroke, but only textChanged for
// setText(). The first comes with the flag set and raises "changing"; the second comes without it
// and matters only during a program set, so a keystroke is reported once. Multi-line edits have a
// single signal, passed with the flag set, and there the program depth alone tells the two apart.
void text_changed(QWidget* w, bool user_typing_signal) {
  data_t* d = find(w);
  if (d == nullptr || !d->hooked) return;
  if (d->program > 0) {
    commit(w);
  } else if (user_typing_signal) {
    raise(w, EVT_VALUE_CHANGING);
  }
}

// Turns the Qt events of hooked widgets into toolkit events. It returns false on every path, so
// the widget still gets the event after the handlers have run.
class WidgetFilter : public QObject {
 public:
  bool eventFilter(QObject* obj, QEvent* ev) override {
    if (!obj->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(obj);
    data_t* d = find(w);
    if (d == nullptr) return false;
    switch (ev->type()) {
      case QEvent::FocusIn:
        raise(w, EVT_FOCUS);
        break;
      case QEvent::FocusOut: {
        QPointer<QWidget> alive(w);
        const Kind k = kind_of(w);
        // The commit comes before the blur, so a blur handler finds the typed value already
        // reported. The commit's handlers may delete the widget, hence the check before the blur
        // is raised.
        if (k == Kind::Spin || k == Kind::Edit || k == Kind::MLEdit) commit(w);
        if (alive) raise(w, EVT_BLUR);
        break;
      }
      case QEvent::Enter: {
        event_t e = make_event(w, EVT_POINTER_ENTER);
        const QPointF p = static_cast<QEnterEvent*>(ev)->position();
        e.x = static_cast<int32_t>(p.x());
        e.y = static_cast<int32_t>(p.y());
        dispatch(w, &e);
        break;
      }
      case QEvent::Leave:
        raise(w, EVT_POINTER_LEAVE);
        break;
      case QEvent::Move:
      case QEvent::Resize:
        raise(w, EVT_MOVE_RESIZE);
        break;
      case QEvent::MouseButtonPress:
        // Remembered so that a click needs both halves on one widget; a release with no press
        // before it raises nothing.
        if (!qobject_cast<QAbstractButton*>(w)) d->pressed = true;
        break;
      case QEvent::MouseButtonRelease:
        // Buttons report clicks through their own signal.
        if (!qobject_cast<QAbstractButton*>(w) && d->pressed) {
          // Cleared before the dispatch, because a handler may delete the widget and d with it. It
          // is cleared even when the release falls outside the widget, where no click is raised.
          d->pressed = false;
          auto* me = static_cast<QMouseEvent*>(ev);
          if (w->rect().contains(me->position().toPoint())) {
            event_t e = make_event(w, EVT_CLICK);
            e.x = static_cast<int32_t>(me->position().x());
            e.y = static_cast<int32_t>(me->position().y());
            dispatch(w, &e);
          }
        }
        break;
      default:
        break;
    }
    return false;
  }
};

// One filter object serves every hooked widget, since eventFilter() is told which widget the event
// is for. It is never freed.
WidgetFilter* widget_filter() {
  static auto* f = new WidgetFilter();
  return f;
}

// Pointer down and wheel reach the handlers of the target and of its
// ancestors, outermost first, before the target itself handles them.
class CaptureFilter : public QObject {
 public:
  bool eventFilter(QObject* obj, QEvent* ev) override {
    if (ev->type() != QEvent::MouseButtonPress && ev->type() != QEvent::Wheel) return false;
    // Qt first delivers a press to the native window object, which is no widget, and then to the
    // widget under the pointer. Only the second delivery counts here.
    if (!obj->isWidgetType()) return false;
    auto* target = static_cast<QWidget*>(obj);
    if (ev->type() == QEvent::MouseButtonPress) {
      pointer_down(target, static_cast<QMouseEvent*>(ev));
      return false;
    }
    // A wheel event can be consumed here, unlike a press, which goes on to the target whatever the
    // handlers return.
    return wheel(target, static_cast<QWheelEvent*>(ev));
  }

 private:
  // Collects upwards from the target and then reverses: for a button in a panel in a window, all
  // listening, the result is window, panel, button. The walk ends at the first window, so a press
  // in a dialog does not reach the handlers of the window that owns it. The entries are QPointers
  // because an outer handler may delete an inner widget.
  static std::vector<QPointer<QWidget>> chain(QWidget* target, uint32_t type) {
    std::vector<QPointer<QWidget>> out;
    for (QWidget* w = target; w != nullptr; w = w->parentWidget()) {
      if (has_handlers(w, type)) out.emplace_back(w);
      if (w->isWindow()) break;
    }
    std::reverse(out.begin(), out.end());
    return out;
  }

  void pointer_down(QWidget* target, QMouseEvent* me) {
    const QPoint gp = me->globalPosition().toPoint();
    // Qt offers an ignored press to the parents again: the same press, not a new one.
    if (last_target_ && last_ts_ == me->timestamp() && last_gp_ == gp && target != last_target_ &&
        target->isAncestorOf(last_target_))
      return;
    // Updated only for a press that counts. An offer skipped above leaves these alone, so when the
    // press climbs on to a grandparent it is still compared with the widget first hit.
    last_target_ = target;
    last_ts_ = me->timestamp();
    last_gp_ = gp;
    for (const QPointer<QWidget>& w : chain(target, EVT_POINTER_DOWN)) {
      if (!w) continue;
      event_t e = make_event(w, EVT_POINTER_DOWN);
      // Each receiver gets the position in its own coordinates, not in those of the target.
      const QPoint p = w->mapFromGlobal(gp);
      e.x = p.x();
      e.y = p.y();
      // RET_STOP keeps the press from the handlers of the widgets further in, but Qt still gives
      // the press itself to the target.
      if (dispatch(w, &e) == RET_STOP) break;
    }
  }

  bool wheel(QWidget* target, QWheelEvent* we) {
    const auto widgets = chain(target, EVT_WHEEL);
    // With nobody listening the event is left alone and Qt scrolls as usual.
    if (widgets.empty()) return false;
    const QPoint gp = we->globalPosition().toPoint();
    // angleDelta is usually 120 for one notch of a mouse wheel. The pixel distance, which some
    // touchpads supply, is used only when the vertical angle is 0, so dy is not in one fixed unit.
    int dy = we->angleDelta().y();
    if (dy == 0) dy = we->pixelDelta().y();
    for (const QPointer<QWidget>& w : widgets) {
      if (!w) continue;
      event_t e = make_event(w, EVT_WHEEL);
      const QPoint p = w->mapFromGlobal(gp);
      e.x = p.x();
      e.y = p.y();
      e.dy = dy;
      if (dispatch(w, &e) == RET_STOP) break;
    }
    // The program moves what it scrolls; Qt must not scroll it a second time.
    we->accept();
    return true;
  }

  QPointer<QWidget> last_target_;
  quint64 last_ts_ = 0;
  QPoint last_gp_;
};

void ensure_capture_filter() {
  static CaptureFilter* f = nullptr;
  // Without an application object f stays null, so a later call tries again. Once installed, the
  // filter sees the events of all widgets, and a second copy would deliver each press twice.
  if (f != nullptr || QCoreApplication::instance() == nullptr) return;
  f = new CaptureFilter();
  QCoreApplication::instance()->installEventFilter(f);
}

// Connects the widget's Qt signals and the event filter, once, at its first widget_on. The hooked
// flag is never reset, so removing the handlers and adding others does not connect anything twice.
void hook(QWidget* w, data_t* d) {
  if (d->hooked) return;
  d->hooked = true;
  // Read before the signals are connected, so the first event reports a change from the value the
  // widget has now. Left at 0, a spin box already at 5 would report a change the first time it
  // lost focus.
  d->last_int = current_int(w);
  d->last_text = current_text(w);
  w->installEventFilter(widget_filter());
  const Kind k = kind_of(w);
  if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    // w is also the context object, so Qt drops the connection when the widget dies and the
    // captured pointer is not used after that.
    QObject::connect(b, &QAbstractButton::clicked, w, [w] { raise(w, EVT_CLICK); });
    // Tab buttons and switches report their own toggles (after the page swap).
    if (k == Kind::Check || k == Kind::Button)
      QObject::connect(b, &QAbstractButton::toggled, w, [w] { value_signal(w); });
  }
  switch (k) {
    case Kind::Combo:
      QObject::connect(static_cast<QComboBox*>(w), &QComboBox::currentIndexChanged, w, [w] { value_signal(w); });
      break;
    case Kind::ScrollBar:
      QObject::connect(static_cast<QScrollBar*>(w), &QScrollBar::valueChanged, w, [w] { value_signal(w); });
      break;
    case Kind::Progress:
      QObject::connect(static_cast<QProgressBar*>(w), &QProgressBar::valueChanged, w, [w] { value_signal(w); });
      break;
    case Kind::Spin:
      if (auto* s = qobject_cast<QSpinBox*>(w))
        QObject::connect(s, &QSpinBox::valueChanged, w, [w] { spin_changed(w); });
      else if (auto* s = qobject_cast<QDoubleSpinBox*>(w))
        QObject::connect(s, &QDoubleSpinBox::valueChanged, w, [w] { spin_changed(w); });
      // Fires on Enter and on loss of focus, and the filter commits on loss of focus too.
      // Whichever comes second finds the value equal to the last commit and stays silent. A spin
      // box of neither type above reports through these two alone.
      QObject::connect(static_cast<QAbstractSpinBox*>(w), &QAbstractSpinBox::editingFinished, w, [w] { commit(w); });
      break;
    case Kind::Edit: {
      auto* e = static_cast<QLineEdit*>(w);
      // Both signals are needed: this one marks typing, while textChanged is the only one
      // setText() sends.
      QObject::connect(e, &QLineEdit::textEdited, w, [w] { text_changed(w, true); });
      QObject::connect(e, &QLineEdit::textChanged, w, [w] { text_changed(w, false); });
      QObject::connect(e, &QLineEdit::editingFinished, w, [w] { commit(w); });
      break;
    }
    // These editors have no editingFinished signal, so typed text is committed when WidgetFilter
    // sees the focus leave.
    case Kind::MLEdit:
      if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        QObject::connect(p, &QPlainTextEdit::textChanged, w, [w] { text_changed(w, true); });
      else
        QObject::connect(static_cast<QTextEdit*>(w), &QTextEdit::textChanged, w, [w] { text_changed(w, true); });
      break;
    default:
      break;
  }
}

// Program widgets under w, in tree order.
QList<QWidget*> children_of(QWidget* w) {
  // This is the tree as the program sees it, which differs from Qt's. lookup() and
  // foreach_widget() both walk it, so a widget left out here can be neither found by name nor
  // visited from above.
  QList<QWidget*> out;
  if (w == nullptr) return out;
  const Kind k = kind_of(w);
  // The windows come from the list of open ones and not from Qt's children, as a program window
  // need not be a Qt child of the main window.
  if (k == Kind::WindowManager) {
    for (const QPointer<QWidget>& win : open_windows())
      if (win) out.append(win.data());
    return out;
  }
  if (is_leaf(k)) return out;
  if (QScrollArea* sa = scroll_area(w)) {
    // Skips the viewport Qt puts between a scroll area and its content; widget_get_parent skips it
    // on the way up.
    if (sa->widget() != nullptr) out.append(sa->widget());
    return out;
  }
  // The children of other scrolling widgets are Qt's own viewport and bars.
  if (qobject_cast<QAbstractScrollArea*>(w)) return out;
  for (QObject* o : w->children()) {
    if (!o->isWidgetType()) continue;
    auto* c = static_cast<QWidget*>(o);
    // A window keeps its own tree even when it has a Qt parent here.
    if (c->isWindow()) continue;
    if (const data_t* d = find(c); d != nullptr && d->retired) continue;  // destroyed, not yet freed
    out.append(c);
  }
  return out;
}

// Depth first: a child's whole subtree is searched before the next child is compared. If child a
// holds a widget named "ok" and its sibling b is itself named "ok", the recursive search returns
// the one inside a, and the direct search returns b. The parent's own name is not compared.
QWidget* lookup(QWidget* parent, const QString& name, bool recursive) {
  for (QWidget* c : children_of(parent)) {
    if (c->objectName() == name) return c;
    if (recursive) {
      if (QWidget* r = lookup(c, name, true)) return r;
    }
  }
  return nullptr;
}

// Returns false when the walk was stopped.
bool foreach_widget(QWidget* w, tk_visit_t visit, void* ctx) {
  const ret_t r = visit(ctx, tw(w));
  if (r == RET_STOP) return false;
  // Leaves out what is below this widget, while the walk goes on with its siblings.
  if (r == RET_SKIP) return true;
  // Taken as QPointers before going down, because a visit to one child may delete another.
  QList<QPointer<QWidget>> kids;
  for (QWidget* c : children_of(w)) kids.append(c);
  for (const QPointer<QWidget>& c : kids) {
    if (c && !foreach_widget(c, visit, ctx)) return false;
  }
  return true;
}

void copy_utf8(const QByteArray& s, char* buffer, uint32_t size) {
  // size must be at least 1, as size - 1 would wrap at 0; the caller checks that. When the text
  // does not fit, the cut moves back to the start of a character. For "aé", bytes 61 C3 A9, and a
  // buffer of 3, n starts at 2, where A9 is a continuation byte, so it drops to 1 and only "a" is
  // copied.
  uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(s.size()), size - 1);
  // Never cut a character in two.
  while (n > 0 && n < static_cast<uint32_t>(s.size()) && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  memcpy(buffer, s.constData(), n);
  buffer[n] = '\0';
}

// This and the next four are handed to show_source_text() as the way to write a shown string into
// a widget. They cast without checking, so each has to be paired with the kinds it fits, as
// widget_set_text_utf8 does.
void apply_button_text(QWidget* w, const QString& t) { static_cast<QAbstractButton*>(w)->setText(t); }
void apply_label_text(QWidget* w, const QString& t) { static_cast<QLabel*>(w)->setText(t); }
void apply_item_text(QWidget* w, const QString& t) { static_cast<ListItem*>(w)->set_text(t); }
void apply_title(QWidget* w, const QString& t) { w->setWindowTitle(t); }
void apply_group_title(QWidget* w, const QString& t) { static_cast<QGroupBox*>(w)->setTitle(t); }

// Needs a scroll area: the cast result is used unchecked, and both callers test the widget first.
void set_offset(QWidget* w, bool vertical, int32_t value) {
  QScrollArea* sa = scroll_area(w);
  QScrollBar* bar = vertical ? sa->verticalScrollBar() : sa->horizontalScrollBar();
  const char* prop = vertical ? "_tk_yoffset" : "_tk_xoffset";
  // The first call connects both bars, whichever axis it sets, and the property keeps later calls
  // from connecting them again.
  if (!w->property("_tk_offset_hooked").toBool()) {
    w->setProperty("_tk_offset_hooked", true);
    // The content may be laid out later: apply the asked offset once it fits.
    for (QScrollBar* b : {sa->horizontalScrollBar(), sa->verticalScrollBar()}) {
      const char* p = b == sa->verticalScrollBar() ? "_tk_yoffset" : "_tk_xoffset";
      // Asked for 400 while the range is still 0 to 0, the bar stays at 0. When layout widens the
      // range to 900, this moves it to 400.
      QObject::connect(b, &QScrollBar::rangeChanged, w, [w, b, p] {
        const QVariant req = w->property(p);
        if (req.isValid()) b->setValue(req.toInt());
      });
    }
  }
  // Stored before the bar moves, so a valueChanged handler that reads the offset during setValue()
  // already finds the new request.
  w->setProperty(prop, value);
  bar->setValue(value);
}

}  // namespace

// ---------------------------------------------------------------- shared with the other files

void value_signal(QWidget* w) {
  // The path for kinds whose changes need no separate commit, such as combos, check boxes and
  // bars. It compares values and not signals: moving between two combo options that both have
  // value 3 raises nothing.
  data_t* d = find(w);
  if (d == nullptr || !d->hooked) return;
  const int v = current_int(w);
  if (g_silent > 0) {
    // The value is still followed, so the next real change is compared with what the widget holds
    // now.
    d->last_int = v;
    return;
  }
  if (v == d->last_int) return;
  d->last_int = v;
  raise(w, EVT_VALUE_CHANGED);
}

void retire(QWidget* root) {
  // Focus leaves while every widget is whole, so a blur handler (and the
  // commit of a typed value) runs now rather than inside a destructor.
  QWidget* focus = QApplication::focusWidget();
  if (focus != nullptr && (focus == root || root->isAncestorOf(focus))) focus->clearFocus();
  // Marked only after the focus has left, since dispatch() drops events for a retired widget and
  // the commit and blur above would be lost. The widgets below are marked one by one because
  // events reach each of them directly. One without a record has no handlers to silence.
  if (data_t* d = find(root)) d->retired = true;
  for (QWidget* c : root->findChildren<QWidget*>()) {
    if (data_t* d = find(c)) d->retired = true;
  }
}

// A spare widget hears nothing and is left out of the tree until it is taken back. Its old
// handlers are dropped at that moment, so the next use starts with none. Its signals stay
// connected, and a later widget_on does not connect them again.
void set_spare(QWidget* w, bool spare) {
  data_t* d = get(w);
  d->retired = spare;
  // A press begun in the earlier use must not combine with a release in the next one into a click.
  d->pressed = false;
  if (!spare) d->handlers.clear();
}

ret_t dispatch(QWidget* w, event_t* e) {
  data_t* d = find(w);
  if (d == nullptr || d->retired) return RET_OK;
  // The ids are listed before any handler runs. A handler added during the event is therefore not
  // called for it, and one removed before its turn is not found below and is skipped.
  std::vector<uint32_t> ids;
  for (const handler_t& h : d->handlers)
    if (h.type == e->type) ids.push_back(h.id);
  QPointer<QWidget> alive(w);
  for (uint32_t id : ids) {
    // A handler may remove others, or the widget itself.
    if (!alive || (d = find(w)) == nullptr) break;
    auto it = std::find_if(d->handlers.begin(), d->handlers.end(), [id](const handler_t& h) { return h.id == id; });
    if (it == d->handlers.end()) continue;
    // Copied out, because the handler may add or remove handlers and so move or free the entry
    // while it is running.
    const handler_t h = *it;
    const ret_t r = h.fn(h.ctx, e);
    // The record is looked up again, since the handler may have deleted the widget before it asked
    // to be removed.
    if (r == RET_REMOVE && alive && (d = find(w)) != nullptr) {
      d->handlers.erase(std::remove_if(d->handlers.begin(), d->handlers.end(),
                                       [id](const handler_t& x) { return x.id == id; }),
                        d->handlers.end());
    } else if (r == RET_STOP) {
      // The remaining handlers are skipped, and the caller is told: CaptureFilter ends its walk
      // towards the target on this result.
      return RET_STOP;
    }
  }
  return RET_OK;
}

bool has_handlers(QWidget* w, uint32_t type) {
  data_t* d = find(w);
  if (d == nullptr) return false;
  for (const handler_t& h : d->handlers)
    if (h.type == type) return true;
  return false;
}

// The table has no order, so neither has the result, and it spans every window. The QPointers let
// a caller dispatch to one widget after another even if a handler deletes some of them.
std::vector<QPointer<QWidget>> widgets_with_handlers(uint32_t type) {
  std::vector<QPointer<QWidget>> out;
  for (const auto& [w, d] : table()) {
    for (const handler_t& h : d->handlers) {
      if (h.type == type) {
        out.emplace_back(w);
        break;
      }
    }
  }
  return out;
}

}  // namespace tkq

using namespace tkq;

// ---------------------------------------------------------------- tree

widget_t* window_manager() { return tw(main_window()); }

// Looks at direct children as children_of() gives them, so with the window manager as parent it
// finds an open window by name.
widget_t* widget_child(widget_t* parent, const char* name) {
  if (parent == nullptr || name == nullptr) return nullptr;
  return tw(lookup(qw(parent), QString::fromUtf8(name), false));
}

widget_t* widget_lookup(widget_t* parent, const char* name, bool recursive) {
  if (parent == nullptr || name == nullptr) return nullptr;
  return tw(lookup(qw(parent), QString::fromUtf8(name), recursive));
}

widget_t* widget_get_window(widget_t* widget) {
  if (widget == nullptr) return nullptr;
  return tw(window_of(qw(widget)));
}

widget_t* widget_get_parent(widget_t* widget) {
  if (widget == nullptr) return nullptr;
  QWidget* w = qw(widget);
  if (w == main_window()) return nullptr;
  // A program window answers with the window manager whatever its Qt parent is, which mirrors
  // children_of(): going down from the manager to a window and up again ends where it began.
  if (is_tk_window(w)) return window_manager();
  QWidget* p = w->parentWidget();
  // Content of a scroll view sits in Qt's viewport.
  if (p != nullptr && p->parentWidget() != nullptr) {
    if (auto* sa = qobject_cast<QAbstractScrollArea*>(p->parentWidget()); sa && sa->viewport() == p) p = sa;
  }
  return tw(p);
}

const char* widget_get_name(widget_t* widget) {
  if (widget == nullptr) return nullptr;
  QWidget* w = qw(widget);
  data_t* d = get(w);
  // The string is rebuilt only when the object name has changed. The pointer returned earlier is
  // good until then, or until the widget dies.
  if (!d->name_valid || d->name_src != w->objectName()) {
    d->name_src = w->objectName();
    d->name = d->name_src.toStdString();
    d->name_valid = true;
  }
  return d->name.c_str();
}

const char* widget_get_type(widget_t* widget) {
  if (widget == nullptr) return nullptr;
  return kind_name(kind_of(qw(widget)));
}

// Visits root first and then what lies below it. RET_OK comes back also when the visitor stopped
// the walk early, so a visitor that has to report this does so through ctx.
ret_t widget_foreach(widget_t* root, tk_visit_t visit, void* ctx) {
  return_value_if_fail(root != nullptr && visit != nullptr, RET_BAD_PARAMS);
  foreach_widget(qw(root), visit, ctx);
  return RET_OK;
}

ret_t widget_set_name(widget_t* widget, const char* name) {
  return_value_if_fail(widget != nullptr && name != nullptr, RET_BAD_PARAMS);
  qw(widget)->setObjectName(QString::fromUtf8(name));
  return RET_OK;
}

// ---------------------------------------------------------------- texts and values

ret_t widget_get_text_utf8(widget_t* widget, char* buffer, uint32_t size) {
  return_value_if_fail(widget != nullptr && buffer != nullptr && size > 0, RET_BAD_PARAMS);
  // Text that does not fit is cut and still terminated, and the result is RET_OK either way.
  copy_utf8(current_text(qw(widget)).toUtf8(), buffer, size);
  return RET_OK;
}

std::string widget_get_text_string(widget_t* widget) {
  if (widget == nullptr) return std::string();
  return current_text(qw(widget)).toStdString();
}

ret_t widget_set_text_utf8(widget_t* widget, const char* text) {
  return_value_if_fail(widget != nullptr, RET_BAD_PARAMS);
  QWidget* w = qw(widget);
  const QString t = QString::fromUtf8(text ? text : "");
  // Makes the edits and spin boxes below commit during the set, so a handler hears "changed"
  // before this call returns and no "changing" at all.
  program_scope_t scope(w);
  switch (kind_of(w)) {
    case Kind::Button: case Kind::Check: case Kind::Tab: case Kind::Switch:
      show_source_text(w, t, apply_button_text);
      return RET_OK;
    case Kind::Combo: {
      auto* c = static_cast<QComboBox*>(w);
      if (c->isEditable()) {
        c->setEditText(t);
        return RET_OK;
      }
      // Matched against the source texts, so the same string finds the option in every language.
      // With no match the selection stays as it was.
      const int i = combo_find_source(c, t);
      if (i < 0) return RET_NOT_FOUND;
      c->setCurrentIndex(i);
      return RET_OK;
    }
    case Kind::Spin:
      // Qt clamps the number to the box's range. For a double spin box, text that is no number
      // counts as 0.
      if (auto* s = qobject_cast<QSpinBox*>(w)) s->setValue(tk_atoi(text ? text : ""));
      else if (auto* s = qobject_cast<QDoubleSpinBox*>(w)) s->setValue(t.toDouble());
      return RET_OK;
    case Kind::Edit:
      static_cast<QLineEdit*>(w)->setText(t);
      return RET_OK;
    case Kind::MLEdit:
      if (auto* p = qobject_cast<QPlainTextEdit*>(w)) p->setPlainText(t);
      else static_cast<QTextEdit*>(w)->setPlainText(t);
      return RET_OK;
    case Kind::Label: case Kind::HScrollLabel:
      show_source_text(w, t, apply_label_text);
      return RET_OK;
    case Kind::ListItem:
      show_source_text(w, t, apply_item_text);
      return RET_OK;
    case Kind::Window: case Kind::Dialog: case Kind::WindowManager:
      show_source_text(w, t, apply_title);
      return RET_OK;
    default:
      if (qobject_cast<QGroupBox*>(w)) {
        show_source_text(w, t, apply_group_title);
        return RET_OK;
      }
      return RET_NOT_IMPL;
  }
}

int32_t widget_get_value_int(widget_t* widget) {
  if (widget == nullptr) return 0;
  return current_int(qw(widget));
}

ret_t widget_set_value_int(widget_t* widget, int32_t value) {
  return_value_if_fail(widget != nullptr, RET_BAD_PARAMS);
  QWidget* w = qw(widget);
  program_scope_t scope(w);
  switch (kind_of(w)) {
    case Kind::Combo: {
      auto* c = static_cast<QComboBox*>(w);
      // The first option with the value wins if several share it. A value no option has leaves the
      // selection alone.
      for (int i = 0; i < c->count(); ++i) {
        if (combo_value(c, i) == value) {
          c->setCurrentIndex(i);
          return RET_OK;
        }
      }
      return RET_NOT_FOUND;
    }
    case Kind::Check: case Kind::Tab: case Kind::Switch: case Kind::Button: {
      auto* b = static_cast<QAbstractButton*>(w);
      // A plain push button has no on and off state to set.
      if (!b->isCheckable()) return RET_NOT_IMPL;
      // A selected tab whose page was left for later builds it now: the
      // caller means to bind that page.
      if (value != 0 && b->isChecked())
        if (auto* tab = dynamic_cast<TabButton*>(b)) tab->ensure_page();
      // setChecked() sends no signal when the state is already right, so for a tab that is
      // selected nothing here would build the page; that is why it is asked for directly above.
      b->setChecked(value != 0);
      return RET_OK;
    }
    case Kind::Spin:
      if (auto* s = qobject_cast<QSpinBox*>(w)) s->setValue(value);
      else if (auto* s = qobject_cast<QDoubleSpinBox*>(w)) s->setValue(value);
      return RET_OK;
    case Kind::ScrollBar:
      static_cast<QScrollBar*>(w)->setValue(value);
      return RET_OK;
    case Kind::Progress:
      static_cast<QProgressBar*>(w)->setValue(value);
      return RET_OK;
    case Kind::ScrollView:
      set_offset(w, true, value);
      return RET_OK;
    case Kind::Edit: case Kind::MLEdit: case Kind::Label: case Kind::HScrollLabel: case Kind::ListItem:
      // Becomes decimal text, which current_int() turns back into a number. The call opens a
      // second program scope inside this one.
      return widget_set_text_utf8(widget, std::to_string(value).c_str());
    default:
      return RET_NOT_IMPL;
  }
}

// ---------------------------------------------------------------- properties

ret_t widget_set_prop_bool(widget_t* widget, const char* name, bool value) {
  return_value_if_fail(widget != nullptr && name != nullptr, RET_BAD_PARAMS);
  const std::string n = name;
  // The names tested here go to the calls that carry side effects. Any other name goes to Qt,
  // which sets a property the class declares, such as "flat" on a push button, or else adds a
  // dynamic one.
  if (n == "enable") return widget_set_enable(widget, value);
  if (n == "visible") return widget_set_visible(widget, value);
  if (n == "sensitive") return widget_set_sensitive(widget, value);
  if (n == "value" || n == "checked") return widget_set_value_int(widget, value ? 1 : 0);
  qw(widget)->setProperty(name, value);
  return RET_OK;
}

ret_t widget_set_style_flag(widget_t* widget, const char* name, bool on) {
  return_value_if_fail(widget != nullptr && name != nullptr, RET_BAD_PARAMS);
  QWidget* w = qw(widget);
  // Stops here when nothing changes, so a caller may repeat the call on each refresh without
  // paying for a new polish.
  if (w->property(name).toBool() == on) return RET_OK;  // unset is off
  w->setProperty(name, on);
  // Qt matches dynamic properties only when it polishes a widget.
  w->style()->unpolish(w);
  w->style()->polish(w);
  w->update();
  return RET_OK;
}

bool widget_get_prop_bool(widget_t* widget, const char* name, bool defval) {
  if (widget == nullptr || name == nullptr) return defval;
  const std::string n = name;
  if (n == "enable") return widget_get_enable(widget);
  if (n == "visible") return widget_get_visible(widget);
  // Reads the mouse attribute, which widget_set_sensitive sets to the opposite of its argument.
  if (n == "sensitive") return !qw(widget)->testAttribute(Qt::WA_TransparentForMouseEvents);
  if (n == "value" || n == "checked") return widget_get_value_int(widget) != 0;
  const QVariant v = qw(widget)->property(name);
  // defval is for a property that was never set. One set as a string converts by Qt's rule, where
  // "0", "false" and an empty string are false.
  return v.isValid() ? v.toBool() : defval;
}

ret_t widget_set_prop_int(widget_t* widget, const char* name, int32_t value) {
  return_value_if_fail(widget != nullptr && name != nullptr, RET_BAD_PARAMS);
  const std::string n = name;
  QWidget* w = qw(widget);
  // Changes one coordinate and passes the present value of the other along; the three cases below
  // work the same way.
  if (n == "x") return widget_move(widget, value, w->y());
  if (n == "y") return widget_move(widget, w->x(), value);
  if (n == "w") return widget_resize(widget, value, w->height());
  if (n == "h") return widget_resize(widget, w->width(), value);
  if (n == "value") return widget_set_value_int(widget, value);
  // With a value of 5, raising "min" to 10 moves the value to 10, and that is committed at once.
  // On other widgets, double spin boxes included, the two names are stored as plain properties.
  if (auto* spin = qobject_cast<QSpinBox*>(w); spin != nullptr && (n == "min" || n == "max")) {
    program_scope_t scope(w);  // a value the new bound moves is a program change
    if (n == "min")
      spin->setMinimum(value);
    else
      spin->setMaximum(value);
    return RET_OK;
  }
  w->setProperty(name, value);
  return RET_OK;
}

int32_t widget_get_prop_int(widget_t* widget, const char* name, int32_t defval) {
  if (widget == nullptr || name == nullptr) return defval;
  const std::string n = name;
  QWidget* w = qw(widget);
  if (n == "x") return w->x();
  if (n == "y") return w->y();
  if (n == "w") return w->width();
  if (n == "h") return w->height();
  if (n == "value") return widget_get_value_int(widget);
  if (auto* spin = qobject_cast<QSpinBox*>(w); spin != nullptr && (n == "min" || n == "max"))
    return n == "min" ? spin->minimum() : spin->maximum();
  const QVariant v = w->property(name);
  bool ok = false;
  const int r = v.toInt(&ok);
  // defval covers an unset property and also one whose content does not convert to an integer.
  return ok ? r : defval;
}

ret_t widget_set_prop_str(widget_t* widget, const char* name, const char* value) {
  return_value_if_fail(widget != nullptr && name != nullptr, RET_BAD_PARAMS);
  const std::string n = name;
  if (n == "text") return widget_set_text_utf8(widget, value);
  if (n == "name") return widget_set_name(widget, value ? value : "");
  qw(widget)->setProperty(name, QString::fromUtf8(value ? value : ""));
  return RET_OK;
}

std::string widget_get_prop_string(widget_t* widget, const char* name, const std::string& defval) {
  if (widget == nullptr || name == nullptr) return defval;
  const std::string n = name;
  if (n == "text") return widget_get_text_string(widget);
  if (n == "name") return qw(widget)->objectName().toStdString();
  if (n == "type") return widget_get_type(widget);
  const QVariant v = qw(widget)->property(name);
  return v.isValid() ? v.toString().toStdString() : defval;
}

// An insensitive widget takes no input and is drawn as disabled, yet keeps
// its own enabled flag (and every widget inside keeps its own): Qt disables
// it, which greys it and everything inside with the theme's ":disabled"
// looks, while the toolkit's flag is kept in a property until it is made
// sensitive again. On top, the mouse passes through it, and key and pointer
// input sent to anything inside it is dropped.
namespace {
constexpr const char* kInsensitive = "tk_insensitive";
// Has meaning only while kInsensitive is set; at other times Qt's enabled flag is the widget's
// own.
constexpr const char* kOwnEnable = "tk_own_enable";

bool is_insensitive(QWidget* w) { return w->property(kInsensitive).toBool(); }

// Leader -> the widgets whose enabled flag follows it (widget_follow_enable).
std::multimap<QWidget*, QPointer<QWidget>>& enable_followers() {
  // One leader may have several followers. Entries go when their leader is destroyed, while a
  // destroyed follower leaves a null QPointer that widget_set_enable passes over.
  static auto* m = new std::multimap<QWidget*, QPointer<QWidget>>;
  return *m;
}
}  // namespace

// Sets the widget's own flag and then that of its followers, whose followers are set in turn, so a
// chain of followers has to be free of loops. For an insensitive widget the wish is only noted
// down, because Qt's flag has to stay off until it is sensitive again.
ret_t widget_set_enable(widget_t* widget, bool enable) {
  return_value_if_fail(widget != nullptr, RET_BAD_PARAMS);
  QWidget* w = qw(widget);
  if (is_insensitive(w))
    w->setProperty(kOwnEnable, enable);  // applied when it becomes sensitive
  else
    w->setEnabled(enable);
  auto range = enable_followers().equal_range(w);
  for (auto it = range.first; it != range.second; ++it)
    if (QWidget* f = it->second.data()) widget_set_enable(tw(f), enable);
  return RET_OK;
}

ret_t widget_follow_enable(widget_t* leader, widget_t* follower) {
  return_value_if_fail(leader != nullptr && follower != nullptr && leader != follower, RET_BAD_PARAMS);
  QWidget* l = qw(leader);
  auto& m = enable_followers();
  // Connected with the leader's first follower only; one handler erases all of its entries.
  if (m.find(l) == m.end()) QObject::connect(l, &QObject::destroyed, [l] { enable_followers().erase(l); });
  m.emplace(l, QPointer<QWidget>(qw(follower)));
  // The follower takes the leader's present state at once and does not wait for the next change.
  return widget_set_enable(follower, widget_get_enable(leader));
}

bool widget_get_enable(widget_t* widget) {
  if (widget == nullptr) return false;
  QWidget* w = qw(widget);
  // Qt's flag is off here whatever the program asked for, so the kept one is the answer.
  if (is_insensitive(w)) return w->property(kOwnEnable).toBool();
  // The widget's own flag, whatever its ancestors say.
  return w->parentWidget() ? w->isEnabledTo(w->parentWidget()) : w->isEnabled();
}

ret_t widget_set_visible(widget_t* widget, bool visible) {
  return_value_if_fail(widget != nullptr, RET_BAD_PARAMS);
  qw(widget)->setVisible(visible);
  return RET_OK;
}

ret_t widget_set_visible_only(widget_t* widget, bool visible) { return widget_set_visible(widget, visible); }

bool widget_get_visible(widget_t* widget) {
  if (widget == nullptr) return false;
  QWidget* w = qw(widget);
  // The widget's own flag, as with enabled: a shown label on a hidden page still reads as visible.
  return w->parentWidget() ? w->isVisibleTo(w->parentWidget()) : w->isVisible();
}

bool tkq::inside_insensitive(QWidget* w) {
  // Tests w itself first and then its ancestors, up to and including its window.
  for (; w != nullptr; w = w->parentWidget()) {
    if (is_insensitive(w)) return true;
    if (w->isWindow()) break;
  }
  return false;
}

namespace {

class InsensitiveFilter : public QObject {
 public:
  bool eventFilter(QObject* obj, QEvent* ev) override {
    switch (ev->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      // Listed with the keys so that a widget inside cannot claim a key for itself before
      // shortcuts are tried.
      case QEvent::ShortcutOverride:
      case QEvent::InputMethod:
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
        // Returning true ends the event here; the widget does not see it.
        return obj->isWidgetType() && inside_insensitive(static_cast<QWidget*>(obj));
      default:
        return false;
    }
  }
};

void ensure_insensitive_filter() {
  static InsensitiveFilter* f = nullptr;
  // As with the capture filter, one copy is installed on first need, and a call made before the
  // application exists leaves the next one free to try again.
  if (f != nullptr || QCoreApplication::instance() == nullptr) return;
  f = new InsensitiveFilter();
  QCoreApplication::instance()->installEventFilter(f);
}
}  // namespace

ret_t widget_set_sensitive(widget_t* widget, bool sensitive) {
  return_value_if_fail(widget != nullptr, RET_BAD_PARAMS);
  QWidget* w = qw(widget);
  // More than a shortcut: making a sensitive widget sensitive again would read the cleared own
  // flag as false and disable it.
  if (sensitive == !is_insensitive(w)) return RET_OK;
  w->setAttribute(Qt::WA_TransparentForMouseEvents, !sensitive);
  if (sensitive) {
    // If the widget was enabled when made insensitive, true was kept. If widget_set_enable(false)
    // came in the meantime, the kept flag is now false, and the widget stays disabled here.
    const bool own = w->property(kOwnEnable).toBool();
    w->setProperty(kInsensitive, false);
    w->setProperty(kOwnEnable, QVariant());
    w->setEnabled(own);
  } else {
    // Read before the insensitive mark is set, since widget_get_enable would otherwise look for
    // the kept flag, which is not stored yet.
    const bool own = widget_get_enable(widget);
    ensure_insensitive_filter();
    QWidget* focus = QApplication::focusWidget();
    // The focus leaves while the widget is still enabled, so a typed value is committed and the
    // blur is raised before input is cut off.
    if (focus != nullptr && (focus == w || w->isAncestorOf(focus))) focus->clearFocus();
    w->setProperty(kOwnEnable, own);
    w->setProperty(kInsensitive, true);
    // Goes to Qt directly. widget_set_enable would now only change the kept flag, and it would
    // also switch the followers.
    w->setEnabled(false);
  }
  return RET_OK;
}

ret_t widget_move(widget_t* widget, int32_t x, int32_t y) {
  return_value_if_fail(widget != nullptr, RET_BAD_PARAMS);
  qw(widget)->move(x, y);
  return RET_OK;
}

ret_t widget_resize(widget_t* widget, int32_t w, int32_t h) {
  return_value_if_fail(widget != nullptr, RET_BAD_PARAMS);
  qw(widget)->resize(w, h);
  return RET_OK;
}

int32_t widget_get_x(widget_t* widget) { return widget ? qw(widget)->x() : 0; }
int32_t widget_get_y(widget_t* widget) { return widget ? qw(widget)->y() : 0; }
int32_t widget_get_w(widget_t* widget) { return widget ? qw(widget)->width() : 0; }
int32_t widget_get_h(widget_t* widget) { return widget ? qw(widget)->height() : 0; }

// ---------------------------------------------------------------- handlers

uint32_t widget_on(widget_t* widget, uint32_t etype, event_func_t handler, void* ctx) {
  if (widget == nullptr || handler == nullptr) return 0;
  QWidget* w = qw(widget);
  data_t* d = get(w);
  // Signals are connected when somebody first listens, so widgets without handlers cost nothing
  // when they change.
  hook(w, d);
  // These two events come from the application-wide filter, because a widget has to hear them for
  // its descendants too.
  if (etype == EVT_POINTER_DOWN || etype == EVT_WHEEL) ensure_capture_filter();
  const uint32_t id = ++g_next_id;
  d->handlers.push_back(handler_t{id, etype, handler, ctx});
  return id;
}

// May be called from inside a handler: dispatch() works from a list of ids and a copy of the
// running entry. The widget's signals stay connected after its last handler has gone.
ret_t widget_off(widget_t* widget, uint32_t id) {
  return_value_if_fail(widget != nullptr, RET_BAD_PARAMS);
  data_t* d = find(qw(widget));
  if (d == nullptr) return RET_NOT_FOUND;
  auto it = std::find_if(d->handlers.begin(), d->handlers.end(), [id](const handler_t& h) { return h.id == id; });
  if (it == d->handlers.end()) return RET_NOT_FOUND;
  d->handlers.erase(it);
  return RET_OK;
}

uint32_t widget_count_handlers(widget_t* widget, uint32_t etype) {
  if (widget == nullptr) return 0;
  data_t* d = find(qw(widget));
  if (d == nullptr) return 0;
  return static_cast<uint32_t>(
      std::count_if(d->handlers.begin(), d->handlers.end(), [etype](const handler_t& h) { return h.type == etype; }));
}

// ---------------------------------------------------------------- combo boxes

ret_t combo_box_append_option(widget_t* combo, int32_t value, const char* text) {
  auto* c = combo ? qobject_cast<QComboBox*>(qw(combo)) : nullptr;
  return_value_if_fail(c != nullptr, RET_BAD_PARAMS);
  // The first option of an empty combo becomes selected by itself, and that must not reach the
  // handlers as a change.
  silent_scope_t silent;
  combo_add_source_item(c, QString::fromUtf8(text ? text : ""), value);
  return RET_OK;
}

ret_t combo_box_set_option_tooltip(widget_t* combo, int32_t index, const char* text) {
  auto* c = combo ? qobject_cast<QComboBox*>(qw(combo)) : nullptr;
  return_value_if_fail(c != nullptr && index >= 0 && index < c->count(), RET_BAD_PARAMS);
  // What is stored is the result of shown_text(), and combo_box_get_option_tooltip returns that
  // and not the text passed in.
  c->setItemData(index, shown_text(c, QString::fromUtf8(text ? text : "")), Qt::ToolTipRole);
  return RET_OK;
}

const char* combo_box_get_option_tooltip(widget_t* combo, int32_t index) {
  auto* c = combo ? qobject_cast<QComboBox*>(qw(combo)) : nullptr;
  if (c == nullptr || index < 0 || index >= c->count()) return "";
  // Kept until the next call, like the texts the toolkit hands out.
  static thread_local std::string text;
  text = c->itemData(index, Qt::ToolTipRole).toString().toStdString();
  return text.c_str();
}

ret_t combo_box_reset_options(widget_t* combo) {
  auto* c = combo ? qobject_cast<QComboBox*>(qw(combo)) : nullptr;
  return_value_if_fail(c != nullptr, RET_BAD_PARAMS);
  // clear() moves the index to -1; the value follows without an event.
  silent_scope_t silent;
  c->clear();
  // Frees the strings, so pointers from combo_box_get_option_text end with the options they
  // described.
  if (data_t* d = find(c)) d->option_texts.clear();
  return RET_OK;
}

int32_t combo_box_count_options(widget_t* combo) {
  auto* c = combo ? qobject_cast<QComboBox*>(qw(combo)) : nullptr;
  return c ? c->count() : 0;
}

const char* combo_box_get_option_text(widget_t* combo, int32_t index) {
  auto* c = combo ? qobject_cast<QComboBox*>(qw(combo)) : nullptr;
  if (c == nullptr || index < 0 || index >= c->count()) return nullptr;
  // Each index has its own string, so the texts of options 0 and 1 can be used side by side. A
  // pointer lasts until the same index is asked for again, the options are reset or the combo
  // dies.
  std::string& slot = get(c)->option_texts[index];
  slot = combo_source_text(c, index).toStdString();
  return slot.c_str();
}

int32_t combo_box_get_option_value(widget_t* combo, int32_t index) {
  auto* c = combo ? qobject_cast<QComboBox*>(qw(combo)) : nullptr;
  if (c == nullptr) return 0;
  return combo_value(c, index);
}

ret_t combo_box_set_selected_index(widget_t* combo, int32_t index) {
  auto* c = combo ? qobject_cast<QComboBox*>(qw(combo)) : nullptr;
  return_value_if_fail(c != nullptr, RET_BAD_PARAMS);
  // -1 is accepted and clears the selection.
  if (index < -1 || index >= c->count()) return RET_BAD_PARAMS;
  program_scope_t scope(c);
  // Not silent, unlike filling the list: if the option's value differs from the last one reported,
  // handlers hear EVT_VALUE_CHANGED just as for a choice by the user.
  c->setCurrentIndex(index);
  return RET_OK;
}

int32_t combo_box_get_selected_index(widget_t* combo) {
  auto* c = combo ? qobject_cast<QComboBox*>(qw(combo)) : nullptr;
  return c ? c->currentIndex() : -1;
}

// ---------------------------------------------------------------- edits

ret_t edit_set_int_limit(widget_t* edit, int32_t min, int32_t max, uint32_t step) {
  return_value_if_fail(edit != nullptr, RET_BAD_PARAMS);
  QWidget* w = qw(edit);
  if (auto* s = qobject_cast<QSpinBox*>(w)) {
    program_scope_t scope(w);
    // A present value outside the new range is moved to the nearest bound, which the scope turns
    // into a commit.
    s->setRange(min, max);
    // A step of 0 would leave the arrows without effect, so it counts as 1.
    s->setSingleStep(step > 0 ? static_cast<int>(step) : 1);
    return RET_OK;
  }
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    // The edit is the validator's parent and frees it when it dies. The step means nothing to a
    // line edit and is ignored.
    e->setValidator(new QIntValidator(min, max, e));
    return RET_OK;
  }
  return RET_BAD_PARAMS;
}

ret_t edit_set_max_length(widget_t* edit, uint32_t max_length) {
  return_value_if_fail(edit != nullptr, RET_BAD_PARAMS);
  QWidget* w = qw(edit);
  // 0 means no limit, which becomes 32767, the length a QLineEdit has by default. So 8 stays 8,
  // while 0 and 50000 both give 32767.
  const int n = max_length > 0 ? static_cast<int>(std::min<uint32_t>(max_length, 32767)) : 32767;
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    e->setMaxLength(n);
    return RET_OK;
  }
  if (auto* s = dynamic_cast<SpinBox*>(w)) {
    // The limit applies to the line edit inside the spin box and counts characters, not the size
    // of the number.
    s->edit()->setMaxLength(n);
    return RET_OK;
  }
  return RET_NOT_IMPL;
}

// min is ignored; only the upper bound takes effect.
ret_t edit_set_text_limit(widget_t* edit, uint32_t /*min*/, uint32_t max) { return edit_set_max_length(edit, max); }

ret_t edit_set_input_type(widget_t* edit, int32_t type) {
  auto* e = edit != nullptr ? qobject_cast<QLineEdit*>(qw(edit)) : nullptr;
  return_value_if_fail(e != nullptr, RET_BAD_PARAMS);
  const QValidator* old = e->validator();
  const bool hex = old != nullptr && old->property("_tk_hex").toBool();
  // Nothing to do if hex is asked for and already in place, or if another type is asked for and
  // there is no validator. An edit with an integer validator passes this test for a non-hex type,
  // and that validator is then removed.
  if ((type == INPUT_HEX) == hex && (type == INPUT_HEX || old == nullptr)) return RET_OK;
  QValidator* v = nullptr;
  if (type == INPUT_HEX) {
    v = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]*")), e);
    // Marks the validator as ours, which is how the next call recognises hex input.
    v->setProperty("_tk_hex", true);
  }
  e->setValidator(v);
  // Deleted only after the edit has its new validator, so it never points at a freed one. A
  // validator with another parent belongs to somebody else and is left alone.
  if (old != nullptr && old->parent() == e) delete old;
  return RET_OK;
}

ret_t edit_set_cursor(widget_t* edit, uint32_t cursor) {
  return_value_if_fail(edit != nullptr, RET_BAD_PARAMS);
  QWidget* w = qw(edit);
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    e->setCursorPosition(static_cast<int>(cursor));
    return RET_OK;
  }
  if (auto* s = dynamic_cast<SpinBox*>(w)) {
    s->edit()->setCursorPosition(static_cast<int>(cursor));
    return RET_OK;
  }
  if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
    QTextCursor c = p->textCursor();
    // characterCount() includes the closing paragraph mark, so the last position is one less:
    // "abc" counts 4 and the cursor may stand at 3 at most. QTextCursor refuses a position beyond
    // that, hence the clamp.
    c.setPosition(std::min<int>(static_cast<int>(cursor), p->document()->characterCount() - 1));
    p->setTextCursor(c);
    return RET_OK;
  }
  return RET_NOT_IMPL;
}

// ---------------------------------------------------------------- scrolling

ret_t scroll_view_set_offset(widget_t* view, int32_t xoffset, int32_t yoffset) {
  // The check also protects set_offset(), which uses the scroll area without testing it.
  return_value_if_fail(view != nullptr && scroll_area(qw(view)) != nullptr, RET_BAD_PARAMS);
  set_offset(qw(view), false, xoffset);
  set_offset(qw(view), true, yoffset);
  return RET_OK;
}

int32_t scroll_view_get_yoffset(widget_t* view) { return view ? scroll_offset(qw(view), true) : 0; }

ret_t scroll_view_set_virtual_wh(widget_t* view, int32_t w, int32_t h) {
  QScrollArea* sa = view ? scroll_area(qw(view)) : nullptr;
  return_value_if_fail(sa != nullptr && sa->widget() != nullptr, RET_BAD_PARAMS);
  // A minimum size on the content is what gives the bars their range: 1000 high in a view of 300
  // leaves about 700 to scroll. The range change then applies an offset that was asked for
  // earlier. A negative size leaves that side as it is.
  if (w >= 0) sa->widget()->setMinimumWidth(w);
  if (h >= 0) sa->widget()->setMinimumHeight(h);
  return RET_OK;
}

// ---------------------------------------------------------------- table client

namespace {
// Null for a null widget and for one that is no table. The setters below turn that into
// RET_BAD_PARAMS and the row count into 0.
TableModel* table_model_of(widget_t* table) {
  auto* t = table ? dynamic_cast<TableClient*>(qw(table)) : nullptr;
  return t ? t->table_model() : nullptr;
}
}  // namespace

ret_t table_client_set_rows(widget_t* table, int32_t rows) {
  TableModel* m = table_model_of(table);
  return_value_if_fail(m != nullptr, RET_BAD_PARAMS);
  m->set_rows(rows);
  return RET_OK;
}

int32_t table_client_get_rows(widget_t* table) {
  TableModel* m = table_model_of(table);
  return m ? m->rowCount() : 0;
}

ret_t table_client_set_columns(widget_t* table, int32_t cols) {
  TableModel* m = table_model_of(table);
  return_value_if_fail(m != nullptr, RET_BAD_PARAMS);
  m->set_columns(cols);
  return RET_OK;
}

ret_t table_client_set_loader(widget_t* table, table_client_loader_t loader, void* ctx) {
  TableModel* m = table_model_of(table);
  return_value_if_fail(m != nullptr, RET_BAD_PARAMS);
  m->set_loader(loader, ctx);
  return RET_OK;
}

ret_t table_client_set_row_loader(widget_t* table, table_client_row_loader_t loader, void* ctx) {
  TableModel* m = table_model_of(table);
  return_value_if_fail(m != nullptr, RET_BAD_PARAMS);
  m->set_row_loader(loader, ctx);
  return RET_OK;
}

ret_t table_client_set_row_style(widget_t* table, table_client_styler_t styler, void* ctx) {
  TableModel* m = table_model_of(table);
  return_value_if_fail(m != nullptr, RET_BAD_PARAMS);
  // Qt's alternating row colours are switched off while a styler is set, so they do not mix with
  // its looks, and a null styler brings them back. The cast holds because table_model_of() has
  // already found a table.
  static_cast<QTableView*>(qw(table))->setAlternatingRowColors(styler == nullptr);
  m->set_styler(styler, ctx);
  return RET_OK;
}

ret_t table_client_set_on_hover(widget_t* table, table_client_hover_t hover, void* ctx) {
  auto* t = table ? dynamic_cast<TableClient*>(qw(table)) : nullptr;
  return_value_if_fail(t != nullptr, RET_BAD_PARAMS);
  // Hover belongs to the view and not to the model, so this asks for the table itself.
  t->set_on_hover(hover, ctx);
  return RET_OK;
}
