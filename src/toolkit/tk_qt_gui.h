// Private to the GUI half of the toolkit adapter: the Qt classes behind the
// custom widget kinds and the hooks between the adapter's files.
#pragma once

#include <string>
#include <unordered_map>

#include <QAbstractButton>
#include <QAbstractTableModel>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>

#include <vector>

#include "toolkit/tk_gui.h"

namespace tkq {

inline QWidget* qw(widget_t* w) { return reinterpret_cast<QWidget*>(w); }
inline widget_t* tw(QWidget* w) { return reinterpret_cast<widget_t*>(w); }

// ---------------------------------------------------------------- widgets file
// True when w or one of its ancestors in its window is insensitive.
bool inside_insensitive(QWidget* w);
// A value-bearing widget's value may have changed (a Qt signal said so):
// raises EVT_VALUE_CHANGED when it really differs from the last one reported.
void value_signal(QWidget* w);
// Runs the handlers of one event type; RET_STOP when a handler stopped the chain.
ret_t dispatch(QWidget* w, event_t* e);
bool has_handlers(QWidget* w, uint32_t type);
// Before a tree leaves for good: focus moves out of it, then none of its
// widgets hears an event again.
void retire(QWidget* root);
// An entry kept for reuse (spare) is out of lookups and hears nothing, as a
// retired widget; taken back (!spare) it is as new: no handlers.
void set_spare(QWidget* w, bool spare);
// Widgets that carry handlers of a type (for window-wide events).
std::vector<QPointer<QWidget>> widgets_with_handlers(uint32_t type);

// ---------------------------------------------------------------- windows file
QMainWindow* main_window();
bool is_tk_window(QWidget* w);            // an open or closing program window or dialog
void mark_tk_window(QWidget* w);          // w is the top of a program window or dialog
QWidget* window_of(QWidget* w);           // the program window or dialog holding w
const std::vector<QPointer<QWidget>>& open_windows();  // open order, top last
std::string ui_root_set();                // tk_set_ui_root's; "": the program's layouts
// A dialog closed itself (user close, done() outside dialog_modal).
void dialog_closed(QDialog* dialog);
// The main window became active (true) or lost activation (false).
void main_window_activation(bool active);

// ---------------------------------------------------------------- loader file
// Builds the layout of that name (of the current ui root); a tab button
// marked checked builds its page once the whole tree exists, or, when the
// layout hides its container, once that is shown or the tab selected again.
// nullptr (and a log line) when there is no such layout.
// `window`: the top is a program window (marked so before its pages are
// built, as those look for their containers up to their window).
QWidget* load_ui(const QString& name, QWidget* parent, bool window = false);

// ---------------------------------------------------------------- custom kinds
// Checkable button, exclusive among its siblings; selecting it makes its page
// container show the page named by its "load_ui" property, before any
// program handler of the button runs.
class TabButton : public QPushButton {
  Q_OBJECT
 public:
  explicit TabButton(QWidget* parent = nullptr);
  // While the description is loading, pages are not built (the container may
  // not exist yet); load_ui() ends it.
  void end_loading();
  void build_page();
  // Selected again: builds its page if the container does not show it (a
  // page left for later by load_ui).
  void ensure_page();
  class Pages* find_container() const;

 private:
  void on_toggled(bool on);
  bool loading_ = true;
};

// Holds only the active tab's page.
class Pages : public QWidget {
  Q_OBJECT
 public:
  explicit Pages(QWidget* parent = nullptr);
  // Drops the current page (out of the tree at once) and builds <name>.ui.
  bool show_page(const QString& name);
  // <name>.ui, built once the container is first shown, unless a page is
  // shown before (a hidden family's view costs nothing at start-up).
  void defer_page(const QString& name);
  QWidget* page() const { return page_; }
  QString page_name() const { return page_name_; }

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QPointer<QWidget> page_;
  QString page_name_;
  QString deferred_;
};

// On/off switch, value 0/1.
class Switch : public QAbstractButton {
  Q_OBJECT
 public:
  explicit Switch(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override;
};

// A label whose text moves from right to left while shown.
class HScrollLabel : public QLabel {
  Q_OBJECT
 public:
  explicit HScrollLabel(QWidget* parent = nullptr);
  // Where the text is drawn now, in the label's coordinates.
  QRect text_rect() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  int travel() const;
  int cycle_length() const;

  QTimer timer_;
  int offset_ = 0;
};

class TableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void set_rows(int rows);
  void set_columns(int cols);
  void set_loader(table_client_loader_t loader, void* ctx);
  void set_row_loader(table_client_row_loader_t loader, void* ctx);
  void set_headers(const QStringList& headers);
  void set_styler(table_client_styler_t styler, void* ctx);
  // Style name of a row (Qt::UserRole of its cells); "" without a styler.
  static constexpr int kStyleRole = Qt::UserRole + 1;

 private:
  // A row as the row loader gave it, kept until the rows change again.
  struct row_t {
    QStringList cells;
    QString style;
  };
  const row_t& row_at(int row) const;
  void forget_rows() const;
  void use_loaders(table_client_loader_t cell, void* cell_ctx, table_client_row_loader_t row, void* row_ctx);
  void repaint_all();
  int rows_ = 0;
  int cols_ = 0;
  table_client_loader_t loader_ = nullptr;
  void* ctx_ = nullptr;
  table_client_row_loader_t row_loader_ = nullptr;
  void* row_ctx_ = nullptr;
  mutable std::unordered_map<int, row_t> fetched_;
  mutable int last_row_ = -1;
  mutable const row_t* last_ = nullptr;
  table_client_styler_t styler_ = nullptr;
  void* styler_ctx_ = nullptr;
  QStringList headers_;
};

// A table view that asks the loader only for the rows on screen.
class TableClient : public QTableView {
  Q_OBJECT
 public:
  explicit TableClient(QWidget* parent = nullptr);
  TableModel* table_model() const { return model_; }
  void set_on_hover(table_client_hover_t hover, void* ctx);

 protected:
  // picks up "columns", "headers" and "column_widths" set by the description
  bool event(QEvent* e) override;
  bool viewportEvent(QEvent* e) override;

 private:
  void hover_at(int row, int col);
  TableModel* model_;
  table_client_hover_t hover_ = nullptr;
  void* hover_ctx_ = nullptr;
  int hover_row_ = -1;
  int hover_col_ = -1;
};

// Spin box that knows whether a value change comes from typing.
class SpinBox : public QSpinBox {
  Q_OBJECT
 public:
  explicit SpinBox(QWidget* parent = nullptr);
  bool typing() const { return typing_; }
  QLineEdit* edit() const { return lineEdit(); }

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  bool typing_ = false;
};

// List view of the toolkit: a scroll view of entries and the vertical
// scroll bar that moves it, linked once both are created inside it.
// Only the entries near the visible part are shown: a hidden entry is never
// polished, so a list of a thousand entries builds and goes in milliseconds.
class ListView : public QWidget {
  Q_OBJECT
 public:
  explicit ListView(QWidget* parent = nullptr);
  void set_scroll_view(class QScrollArea* view);
  void set_scroll_bar(class QScrollBar* bar);
  // A new entry of the scroll view: shown now if it is near the visible part.
  // The content grows once the entries of this pass are in, not once per
  // entry: every resize makes the view measure its bars again.
  void add_item(QWidget* item);
  // Drops every entry: they wait hidden for take_spare, the content shrinks
  // to nothing and the view goes back to its top.
  void reset();
  // An entry dropped by reset, as new (no text, tips or handlers), or nullptr.
  class ListItem* take_spare();

 private:
  void link();
  void show_near();
  bool near(const QWidget* item) const;
  void grow();
  QPointer<QScrollArea> view_;
  QPointer<QScrollBar> bar_;
  std::vector<QPointer<QWidget>> items_;
  std::vector<QPointer<class ListItem>> spares_;  // from next_spare_ on: not in use
  size_t next_spare_ = 0;
  QSize want_;
  bool growing_ = false;
};

// An entry of a list view: a line of text that hears clicks (as every
// program widget does) and shows the pointer over it. It paints itself and
// keeps its own font size: a QLabel, or a font set on the widget, costs ten
// times as much to make under the theme's style sheet.
class ListItem : public QWidget {
  Q_OBJECT
  // A property of its own: found at once, where a dynamic one is looked up
  // through every property of QWidget first.
  Q_PROPERTY(QString tips MEMBER tips_)
 public:
  explicit ListItem(QWidget* parent = nullptr);
  QString text() const { return text_; }
  void set_text(const QString& text);
  int font_size() const { return font_px_; }
  void set_font_size(int px);
  // Back to a fresh entry's state, for reuse.
  void clear();

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  QString tips_;
  int font_px_ = 0;  // 0: the widget's font as it is
};

// Bit-timing diagram: sync segment, the rest of TSEG1 and TSEG2 drawn to
// scale, the sample point marked between TSEG1 and TSEG2.
class BitTimingView : public QWidget {
  Q_OBJECT
 public:
  explicit BitTimingView(QWidget* parent = nullptr);
  void set_segments(uint32_t tseg1, uint32_t tseg2);
  uint32_t tseg1() const { return tseg1_; }
  uint32_t tseg2() const { return tseg2_; }
  QSize sizeHint() const override { return QSize(400, 44); }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  uint32_t tseg1_ = 0, tseg2_ = 0;
};

// Dialog of a description: its close requests go to program handlers when it
// has any, and it leaves the window list when it ends. It hears only keys
// pressed while it is open: the window system repeats a key whose release
// was lost (its press closed the window that should have heard the
// release) to whichever window has the focus next, and such a repeat must
// not close or click anything in a dialog that never saw the key go down.
class Dialog : public QDialog {
  Q_OBJECT
 public:
  explicit Dialog(QWidget* parent = nullptr);
  bool in_exec() const { return in_exec_; }
  int run_modal();
  void done(int r) override;
  void reject() override;

 protected:
  bool eventFilter(QObject* obj, QEvent* e) override;

 private:
  struct held_key_t {
    int key = 0;
    quint64 time = 0;  // of the event
  };
  bool in_exec_ = false;
  std::vector<int> keys_down_;    // pressed while this dialog was open, not yet released
  held_key_t released_;           // the last of those released
  std::vector<held_key_t> held_;  // released here without a press heard here, at their last release
};

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  using QMainWindow::QMainWindow;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;
};

}  // namespace tkq
