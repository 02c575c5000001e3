// The custom widget kinds of the descriptions and the Qt subclasses the
// adapter needs to see typing, close requests and dialog ends.
#include "toolkit/tk_lang_gui.h"
#include "toolkit/tk_qt_gui.h"

#include <algorithm>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDynamicPropertyChangeEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tkq {

// ---------------------------------------------------------------- TabButton

TabButton::TabButton(QWidget* parent) : QPushButton(parent) {
  setCheckable(true);
  setAutoExclusive(true);
  // Focus comes by Tab only, so a click on a tab leaves the keyboard focus where it was.
  setFocusPolicy(Qt::TabFocus);
  connect(this, &QAbstractButton::toggled, this, &TabButton::on_toggled);
}

// Until this is called on_toggled does nothing, so a button checked by the description neither
// builds its page nor reports a value.
void TabButton::end_loading() { loading_ = false; }

// Searches the whole subtree of each ancestor in turn, nearest first, so a container close to the
// button wins over one further out. Without a "pages" property the first container found is taken.
Pages* TabButton::find_container() const {
  const QString name = property("pages").toString();
  for (QWidget* a = parentWidget(); a != nullptr; a = a->parentWidget()) {
    const QList<Pages*> found = a->findChildren<Pages*>();
    for (Pages* p : found) {
      if (name.isEmpty() || p->objectName() == name) return p;
    }
    // The window itself has been searched by now. Stopping here keeps a tab from driving a
    // container of another window.
    if (is_tk_window(a) || a->isWindow()) break;
  }
  return nullptr;
}

// A button without "load_ui" is a plain exclusive toggle and leaves the container alone.
void TabButton::build_page() {
  const QString page = property("load_ui").toString();
  if (page.isEmpty()) return;
  Pages* pages = find_container();
  if (pages == nullptr) {
    log_warn("tab button %s: no page container %s\n", objectName().toUtf8().constData(),
             property("pages").toString().toUtf8().constData());
    return;
  }
  pages->show_page(page);
}

// A deferred page has not set page_name() yet, so it counts as missing and is built here. A page
// already shown is kept with its widgets' state.
void TabButton::ensure_page() {
  if (!isChecked()) return;
  Pages* pages = find_container();
  if (pages != nullptr && pages->page_name() != property("load_ui").toString()) build_page();
}

void TabButton::on_toggled(bool on) {
  if (loading_) return;
  // The page first: a handler of this tab must find the new page's widgets.
  if (on) build_page();
  // Reached for the tab that goes off as well, which reports its value but builds nothing.
  value_signal(this);
}

// ---------------------------------------------------------------- Pages

Pages::Pages(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_StyledBackground, true); }

// The old page goes before the new one is loaded, so when the layout cannot be built the container
// stays empty with an empty page_name(), and the result is false.
bool Pages::show_page(const QString& name) {
  if (page_) {
    // Out of the tree now, so lookups by name no longer find the old
    // widgets; freed once the current event is over.
    QWidget* old = page_;
    // Cleared before retire(), so code that runs while the focus moves out already sees a
    // container without a page.
    page_ = nullptr;
    retire(old);
    old->hide();
    if (layout() != nullptr) layout()->removeWidget(old);
    // From here on the container no longer owns the old page; the deleteLater() below is what
    // frees it.
    old->setParent(nullptr);
    old->deleteLater();
  }
  page_name_.clear();
  // Any request for a page gives up the one left for later, even if loading then fails, so
  // showEvent will not build over it or try again.
  deferred_.clear();
  QWidget* page = load_ui(name, this);
  if (page == nullptr) return false;
  // A name given by the layout itself wins over the layout's file name.
  if (page->objectName().isEmpty()) page->setObjectName(name);
  QLayout* box = layout();
  if (box == nullptr) {
    box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
  }
  box->addWidget(page);
  page->show();
  // Set only once the page is built and shown; while load_ui runs, page() is still nullptr.
  page_ = page;
  page_name_ = name;
  return true;
}

// Only notes the name, and showEvent does the building. A second call replaces the first, and an
// empty name cancels it.
void Pages::defer_page(const QString& name) { deferred_ = name; }

void Pages::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (deferred_.isEmpty() || page_ != nullptr) return;
  const QString name = deferred_;  // show_page clears it
  show_page(name);
}

// ---------------------------------------------------------------- Switch

Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  // toggled comes for clicks and for setChecked() alike, so changes made by the program pass
  // through value_signal too.
  connect(this, &QAbstractButton::toggled, this, [this] { value_signal(this); });
}

QSize Switch::sizeHint() const { return QSize(44, 22); }

void Switch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
  // The track is twice as wide as high, at the left and centred vertically. At the 44 x 22 size
  // hint, r is 42 x 20, so h is 20 and the track 40 wide. In a narrow widget the width limits h:
  // 18 wide gives h = 10 and a track of 18.
  const qreal h = qMin(r.height(), r.width() / 1.8);
  const QRectF track(r.left(), r.center().y() - h / 2, qMin(r.width(), h * 2), h);
  QColor on_color = palette().color(QPalette::Highlight);
  QColor off_color(0xc3, 0xcb, 0xd6);
  if (!isEnabled()) {
    on_color = on_color.lighter(150);
    off_color = off_color.lighter(115);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(isChecked() ? on_color : off_color);
  p.drawRoundedRect(track, h / 2, h / 2);
  // The knob keeps a gap of 2 to the track's edge. With h = 20 it is 16 across, and x goes from 3
  // (off) to 23 (on).
  const qreal d = h - 4;
  const qreal x = isChecked() ? track.right() - d - 2 : track.left() + 2;
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

// ---------------------------------------------------------------- HScrollLabel

HScrollLabel::HScrollLabel(QWidget* parent) : QLabel(parent) {
  timer_.setInterval(30);
  connect(&timer_, &QTimer::timeout, this, [this] {
    const int cycle = cycle_length();
    // Guards the modulo below: an empty text in a label without width has a cycle of 0.
    if (cycle <= 0) return;
    offset_ = (offset_ + 2) % cycle;
    update();
  });
}

// Room left beside the text. Positive when the text fits with space to spare; zero or negative
// selects the ticker in cycle_length() and text_rect(), which must agree on this test.
int HScrollLabel::travel() const {
  return contentsRect().width() - fontMetrics().horizontalAdvance(text());
}

int HScrollLabel::cycle_length() const {
  // A text that fits goes from the right edge to the left and back, always
  // whole; one wider than the label runs through it as a ticker.
  const int t = travel();
  // Label 200 wide, text 60: travel is 140 and the cycle 280, once there and back. With a text of
  // 300 the cycle is 500, from just outside the right edge to fully gone on the left.
  if (t > 0) return 2 * t;
  return fontMetrics().horizontalAdvance(text()) + contentsRect().width();
}

QRect HScrollLabel::text_rect() const {
  const QRect r = contentsRect();
  const int tw = fontMetrics().horizontalAdvance(text());
  const int t = travel();
  int x;
  if (t > 0) {
    // Reduced again because the text or the width may have changed since the last tick. With t =
    // 140, phase 0 puts the text 140 from the left, phase 140 at the left edge, and phase 200 at
    // 60 on its way back.
    const int phase = offset_ % (2 * t);
    x = r.left() + (phase <= t ? t - phase : phase - t);
  } else {
    x = r.left() + r.width() - offset_;
  }
  return QRect(x, r.top(), tw, r.height());
}

// Draws the text itself without calling QLabel's painting, which would place it by the label's
// alignment instead of text_rect().
void HScrollLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(QPalette::WindowText));
  p.drawText(text_rect(), Qt::AlignVCenter | Qt::AlignLeft, text());
}

void HScrollLabel::showEvent(QShowEvent* e) {
  QLabel::showEvent(e);
  timer_.start();
}

void HScrollLabel::hideEvent(QHideEvent* e) {
  // A hidden label costs no timer ticks; offset_ is kept, so the text goes on from where it
  // stopped.
  timer_.stop();
  QLabel::hideEvent(e);
}

// ---------------------------------------------------------------- table client

int TableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
// A table has no child rows or columns, so a valid parent gets 0, as Qt expects of a flat model.
int TableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : cols_; }

// Looks at the last row used, then at the fetched rows, then asks the row loader. The reference
// holds only until forget_rows(); adding other rows does not move it, since an unordered_map keeps
// its elements in place.
const TableModel::row_t& TableModel::row_at(int row) const {
  // The view paints a row's cells one after the other.
  if (last_ != nullptr && last_row_ == row) return *last_;
  auto it = fetched_.find(row);
  if (it != fetched_.end()) {
    last_row_ = row;
    return *(last_ = &it->second);
  }
  // Only the rows on screen are ever asked for; a bound keeps a long scroll
  // from keeping every row it passed.
  if (fetched_.size() >= 4096) forget_rows();
  row_t r;
  std::vector<std::string> cells;
  row_loader_(row_ctx_, row, &cells);
  // Written as QObject::parent() because the item model's own parent(index) hides it. The parent
  // is the view the model was made for.
  const auto* view = qobject_cast<const QWidget*>(QObject::parent());
  for (const std::string& c : cells) r.cells.append(shown_text(view, QString::fromStdString(c)));
  if (styler_ != nullptr) {
    const char* style = styler_(styler_ctx_, row);
    r.style = QString::fromUtf8(style != nullptr ? style : "");
  }
  last_row_ = row;
  return *(last_ = &fetched_.emplace(row, std::move(r)).first->second);
}

void TableModel::forget_rows() const {
  fetched_.clear();
  // last_ points into fetched_ and would dangle after the clear.
  last_ = nullptr;
}

QVariant TableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || (loader_ == nullptr && row_loader_ == nullptr)) return QVariant();
  if (role == Qt::DisplayRole) {
    // The cell loader has no cache behind it: each request for a cell's text calls it again.
    if (row_loader_ == nullptr)
      return shown_text(qobject_cast<const QWidget*>(QObject::parent()),
                        QString::fromStdString(loader_(ctx_, index.row(), index.column())));
    const row_t& r = row_at(index.row());
    // The row loader may give fewer cells than there are columns; the rest show empty.
    return index.column() < r.cells.size() ? r.cells.at(index.column()) : QString();
  }
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  if (styler_ != nullptr && (role == kStyleRole || role == Qt::BackgroundRole)) {
    QString name;
    if (row_loader_ != nullptr) {
      name = row_at(index.row()).style;
    } else {
      const char* style = styler_(styler_ctx_, index.row());
      name = QString::fromUtf8(style != nullptr ? style : "");
    }
    if (role == kStyleRole) return name;
    const QObject* view = QObject::parent();
    // Colours come from properties of the view: a row of style "x" looks for "style_x_background".
    // If that is not set, the function falls through to an empty QVariant and the view paints its
    // usual background.
    const QVariant colour = view ? view->property(("style_" + name + "_background").toUtf8().constData()) : QVariant();
    if (colour.isValid()) return QBrush(QColor(colour.toString()));
  }
  return QVariant();
}

QVariant TableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return QVariant();
  if (orientation == Qt::Horizontal && section < headers_.size()) return headers_.at(section);
  // Columns without a header text, and the rows, show their number counted from 1.
  return section + 1;
}

void TableModel::set_rows(int rows) {
  rows = qMax(0, rows);
  if (rows > rows_) {
    // Rows are added and removed at the end only, so the view keeps its selection and scroll
    // position where a model reset would lose them. Going from 100 to 103 inserts rows 100 to 102.
    // rows_ must change between the begin and end calls.
    beginInsertRows(QModelIndex(), rows_, rows - 1);
    rows_ = rows;
    endInsertRows();
  } else if (rows < rows_) {
    beginRemoveRows(QModelIndex(), rows, rows_ - 1);
    rows_ = rows;
    endRemoveRows();
  }
  // The rows behind the indexes may have moved (a bounded record list):
  // the view repaints what it shows, nothing more.
  repaint_all();
}

void TableModel::repaint_all() {
  // Must come before the signal, or the view would fetch the old cells again. Row styles are
  // cached with the cells, so a new styler needs this as well.
  forget_rows();
  if (rows_ > 0 && cols_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, cols_ - 1));
}

void TableModel::set_styler(table_client_styler_t styler, void* ctx) {
  styler_ = styler;
  styler_ctx_ = ctx;
  repaint_all();
}

void TableModel::set_columns(int cols) {
  cols = qMax(0, cols);
  if (cols == cols_) return;
  // A full reset, which also clears the view's selection; the early return above spares that when
  // the count stays the same.
  beginResetModel();
  cols_ = cols;
  forget_rows();
  endResetModel();
}

void TableModel::set_loader(table_client_loader_t loader, void* ctx) { use_loaders(loader, ctx, nullptr, nullptr); }

void TableModel::set_row_loader(table_client_row_loader_t loader, void* ctx) {
  use_loaders(nullptr, nullptr, loader, ctx);
}

void TableModel::use_loaders(table_client_loader_t cell, void* cell_ctx, table_client_row_loader_t row,
                             void* row_ctx) {
  // The two kinds of loader exclude each other: setting one clears the other with its context, and
  // the repaint drops rows fetched from the previous source.
  loader_ = cell;
  ctx_ = cell_ctx;
  row_loader_ = row;
  row_ctx_ = row_ctx;
  repaint_all();
}

void TableModel::set_headers(const QStringList& headers) {
  headers_ = headers;
  // Headers can add columns but do not take any away: five headers on three columns give five, two
  // headers on three leave the third with its number.
  if (cols_ < headers_.size()) set_columns(headers_.size());
  emit headerDataChanged(Qt::Horizontal, 0, qMax(0, cols_ - 1));
}

TableClient::TableClient(QWidget* parent) : QTableView(parent), model_(new TableModel(this)) {
  setModel(model_);
  // Fixed row heights: the view then needs no cell to place the rows, and
  // asks only for the ones it paints.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(24);
  verticalHeader()->hide();
  horizontalHeader()->setStretchLastSection(true);
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  setAlternatingRowColors(true);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

bool TableClient::event(QEvent* e) {
  // The event carries only the property's name, so the value is read back from the view. The base
  // class still gets the event in each case.
  if (e->type() == QEvent::DynamicPropertyChange) {
    const QByteArray name = static_cast<QDynamicPropertyChangeEvent*>(e)->propertyName();
    if (name == "columns") model_->set_columns(property("columns").toInt());
    // The headers are one text in the catalogue, as in the descriptions.
    if (name == "headers") model_->set_headers(shown_text(this, property("headers").toString()).split(';'));
    if (name == "column_widths") {
      // Widths go by position, and an empty, zero or unreadable entry leaves its column as it is:
      // "80;;120" sets columns 0 and 2.
      const QStringList widths = property("column_widths").toString().split(';');
      for (int i = 0; i < widths.size(); i++)
        if (const int w = widths.at(i).toInt(); w > 0) setColumnWidth(i, w);
    }
  }
  return QTableView::event(e);
}

void TableClient::set_on_hover(table_client_hover_t hover, void* ctx) {
  hover_ = hover;
  hover_ctx_ = ctx;
  // Forgets the last cell, so a new handler hears of the cell under the pointer at the next move.
  // Tracking is needed because Qt otherwise sends moves only while a button is held.
  hover_row_ = hover_col_ = -1;
  setMouseTracking(hover != nullptr);
}

void TableClient::hover_at(int row, int col) {
  // Moves within one cell are not reported again. The new cell is stored before the call, so a
  // handler that comes back here finds the current state.
  if (row == hover_row_ && col == hover_col_) return;
  hover_row_ = row;
  hover_col_ = col;
  if (hover_ != nullptr) hover_(hover_ctx_, row, col);
}

bool TableClient::viewportEvent(QEvent* e) {
  if (hover_ != nullptr) {
    if (e->type() == QEvent::MouseMove) {
      const QModelIndex at = indexAt(static_cast<QMouseEvent*>(e)->position().toPoint());
      // The free area beside or below the cells reports -1, -1, the same as the pointer leaving.
      hover_at(at.isValid() ? at.row() : -1, at.isValid() ? at.column() : -1);
    } else if (e->type() == QEvent::Leave) {
      hover_at(-1, -1);
    }
  }
  return QTableView::viewportEvent(e);
}

// ---------------------------------------------------------------- SpinBox

SpinBox::SpinBox(QWidget* parent) : QSpinBox(parent) { setKeyboardTracking(true); }

void SpinBox::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      QSpinBox::keyPressEvent(e);  // steps and commits
      return;
    default:
      break;
  }
  // Set only while the base class handles the key. The value signals it raises run inside that
  // call, so their handlers can ask typing() and tell an edit from a step.
  typing_ = true;
  QSpinBox::keyPressEvent(e);
  typing_ = false;
}

// ---------------------------------------------------------------- Dialog

Dialog::Dialog(QWidget* parent) : QDialog(parent) {
  // Key events go to the focused widget inside, which may act on them
  // before the dialog (a focused button clicks on Return).
  if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->installEventFilter(this);
}

bool Dialog::eventFilter(QObject* obj, QEvent* e) {
  const QEvent::Type type = e->type();
  if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) return false;
  // The filter sits on the application and sees the keys of all its windows; only widgets inside
  // this dialog concern it.
  if (!obj->isWidgetType() || static_cast<QWidget*>(obj)->window() != this) return false;
  auto* key = static_cast<QKeyEvent*>(e);
  const held_key_t now{key->key(), key->timestamp()};
  // A key that went down here passes, repeats included, until its real release. One event can come
  // by several times as it travels to the parent widgets, so key and timestamp together identify
  // it.
  const auto down = std::find(keys_down_.begin(), keys_down_.end(), now.key);
  if (down != keys_down_.end()) {
    if (type == QEvent::KeyRelease && !key->isAutoRepeat()) {
      keys_down_.erase(down);
      released_ = now;
    }
    return false;
  }
  // Not pressed here: a repeat of a key held since before. The window system
  // repeats by a release and a press of the same time, which Qt does not
  // always mark as a repeat.
  if (key->isAutoRepeat()) return true;
  auto held = std::find_if(held_.begin(), held_.end(), [&](const held_key_t& h) { return h.key == now.key; });
  if (type == QEvent::KeyRelease) {
    // The parents of the widget that had the key hear its release again.
    if (now.key == released_.key && now.time == released_.time) return false;
    // Noted so that the press paired with this release can be told from a real one. Say Return is
    // held from before: a release at time 5000 is stored and swallowed, and the press at 5000 is
    // swallowed below. After the last release at 5400, a press at 6100 is new and passes.
    if (held == held_.end())
      held_.push_back(now);
    else
      held->time = now.time;
    return true;
  }
  // Catches the ShortcutOverride that Qt sends ahead of a press as well as the press itself. A
  // time of 0 tells nothing, so such events are not taken for repeats.
  if (held != held_.end() && held->time == now.time && now.time != 0) return true;
  if (type == QEvent::KeyPress) {
    if (held != held_.end()) held_.erase(held);
    keys_down_.push_back(now.key);
  }
  return false;
}

int Dialog::run_modal() {
  // A handler may delete the dialog while exec() runs; the members may be touched afterwards only
  // if it still exists.
  QPointer<Dialog> self(this);
  in_exec_ = true;
  const int code = exec();
  if (self) in_exec_ = false;
  return code;
}

void Dialog::done(int r) {
  QDialog::done(r);
  // Inside run_modal() the end is known from exec() returning, so dialog_closed() is left out
  // there.
  if (!in_exec_) dialog_closed(this);
}

void Dialog::reject() {
  // Escape and the window's close button both end up here. With a handler the dialog stays open
  // unless the handler ends it.
  if (has_handlers(this, EVT_REQUEST_CLOSE_WINDOW)) {
    event_t e{EVT_REQUEST_CLOSE_WINDOW, tw(this), 0, 0, 0};
    dispatch(this, &e);
    return;  // the handler decides whether it closes
  }
  QDialog::reject();
}

// ---------------------------------------------------------------- MainWindow

void MainWindow::closeEvent(QCloseEvent* e) {
  const auto& open = open_windows();
  // The request goes to the window opened last, not to the main window. An entry whose widget is
  // already gone reads as nullptr and leads to the normal close below.
  QWidget* top = open.empty() ? nullptr : open.back().data();
  if (top != nullptr && has_handlers(top, EVT_REQUEST_CLOSE_WINDOW)) {
    // Refuses Qt's close, so the main window stays up whatever the handler then does with the
    // request.
    e->ignore();
    event_t ev{EVT_REQUEST_CLOSE_WINDOW, tw(top), 0, 0, 0};
    dispatch(top, &ev);
    return;
  }
  QMainWindow::closeEvent(e);
}

void MainWindow::changeEvent(QEvent* e) {
  if (e->type() == QEvent::ActivationChange) main_window_activation(isActiveWindow());
  QMainWindow::changeEvent(e);
}

}  // namespace tkq
