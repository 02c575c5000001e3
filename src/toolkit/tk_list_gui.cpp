// List views built at run time, their entries and the bit-timing diagram.
#include <QEvent>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include "toolkit/tk_qt_gui.h"

namespace tkq {

// ---------------------------------------------------------------- ListView

ListView::ListView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_StyledBackground, true); }

// Comes in either order with set_scroll_bar: link does nothing until both the view and the bar are
// known.
void ListView::set_scroll_view(QScrollArea* view) {
  view_ = view;
  connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, &ListView::show_near);
  link();
}

// Within a page of the visible part, above or below.
bool ListView::near(const QWidget* item) const {
  // Without a scroll view every entry counts as near and is shown. Otherwise, with a page of 300
  // and the view scrolled to 600, entries reaching into 300 to 1200 are near: the visible 600 to
  // 900 and a page on each side.
  if (!view_) return true;
  const int top = view_->verticalScrollBar()->value();
  const int page = std::max(view_->viewport()->height(), 1);
  return item->geometry().bottom() >= top - page && item->geometry().top() <= top + 2 * page;
}

// The item needs its geometry beforehand, since both near and the wanted size read it.
void ListView::add_item(QWidget* item) {
  items_.emplace_back(item);
  if (near(item)) item->show();
  // QRect::bottom() is top + height - 1, hence the + 1: an entry at y 40 with height 20 asks for a
  // content height of 60.
  want_ = want_.expandedTo(QSize(item->geometry().right() + 1, item->geometry().bottom() + 1));
  if (growing_ || !view_) return;
  // One pending timer serves all entries added before the event loop runs again, so filling a long
  // list resizes the content once and not once per entry.
  growing_ = true;
  QTimer::singleShot(0, this, &ListView::grow);
}

// Entries sit in the content in the order they were made, which is the
// order lookups visit them: they are reused in that order, so the entries in
// use are always the first ones and come in list order.
void ListView::reset() {
  // Entries in use go first, followed by the spares not yet taken. With five entries of which
  // three were in use, the new order is those three and then the other two, the order they were
  // made in.
  std::vector<QPointer<ListItem>> spares;
  for (const QPointer<QWidget>& item : items_) {
    auto* entry = qobject_cast<ListItem*>(item.data());
    if (entry == nullptr) continue;
    entry->hide();
    set_spare(entry, true);
    spares.emplace_back(entry);
  }
  spares.insert(spares.end(), spares_.begin() + static_cast<std::ptrdiff_t>(next_spare_), spares_.end());
  spares_.swap(spares);
  next_spare_ = 0;
  items_.clear();
  want_ = QSize();
  // grow only ever enlarges the content, so without this a shorter refill would keep the length of
  // the old list.
  if (view_ && view_->widget() != nullptr) view_->widget()->resize(view_->widget()->width(), 0);
}

// Gives back a hidden, cleared entry, or null when the caller has to make a new one. Entries
// destroyed in the meantime leave null pointers, which are skipped.
ListItem* ListView::take_spare() {
  while (next_spare_ < spares_.size()) {
    ListItem* entry = spares_[next_spare_++].data();
    if (entry == nullptr) continue;
    entry->clear();
    set_spare(entry, false);
    return entry;
  }
  return nullptr;
}

void ListView::grow() {
  growing_ = false;
  if (view_ && view_->widget() != nullptr) view_->widget()->resize(view_->widget()->size().expandedTo(want_));
}

// Runs on each scroll step. Entries that have moved out of reach are hidden again, and those
// destroyed since are passed over.
void ListView::show_near() {
  for (const QPointer<QWidget>& item : items_)
    if (item) item->setVisible(near(item));
}

void ListView::set_scroll_bar(QScrollBar* bar) {
  bar_ = bar;
  link();
}

// The view's own vertical bar stays hidden; the list's bar mirrors it.
void ListView::link() {
  if (!view_ || !bar_) return;
  QScrollBar* inner = view_->verticalScrollBar();
  QScrollBar* outer = bar_;
  // The range goes before the value, because setValue clamps to the range in force.
  outer->setRange(inner->minimum(), inner->maximum());
  outer->setPageStep(inner->pageStep());
  outer->setSingleStep(inner->singleStep());
  outer->setValue(inner->value());
  connect(inner, &QScrollBar::rangeChanged, outer, [outer, inner](int min, int max) {
    outer->setRange(min, max);
    outer->setPageStep(inner->pageStep());
    outer->setSingleStep(inner->singleStep());
  });
  // The two bars drive each other without looping: QScrollBar::setValue emits valueChanged only
  // when the value really changes, so the echo stops at once.
  connect(inner, &QScrollBar::valueChanged, outer, &QScrollBar::setValue);
  connect(outer, &QScrollBar::valueChanged, inner, &QScrollBar::setValue);
}

// ---------------------------------------------------------------- ListItem

ListItem::ListItem(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_Hover, true); }

// Qt polishes every new widget on the next pass; under the theme's style
// sheet that is the dearest part of an entry. A hidden entry waits: showing
// it polishes it first.
bool ListItem::event(QEvent* e) {
  if (e->type() == QEvent::PolishRequest && !isVisible()) return true;
  return QWidget::event(e);
}

void ListItem::set_text(const QString& text) {
  text_ = text;
  update();
}

// Wipes what the former row left behind, as take_spare hands the entry out for another one. A font
// size of 0 means the widget's own font.
void ListItem::clear() {
  text_.clear();
  tips_.clear();
  font_px_ = 0;
}

void ListItem::set_font_size(int px) {
  font_px_ = px;
  update();
}

void ListItem::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The hover attribute set in the constructor makes Qt repaint on enter and leave, which keeps
  // this colour current. A disabled entry does not light up.
  const bool over = underMouse() && isEnabled();
  p.fillRect(rect(), over ? QColor(0xe8, 0xf0, 0xfb) : palette().color(QPalette::Base));
  p.setPen(QColor(0xed, 0xf0, 0xf4));
  p.drawLine(rect().bottomLeft(), rect().bottomRight());
  QFont f = font();
  if (font_px_ > 0) f.setPixelSize(font_px_);
  p.setFont(f);
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  p.drawText(rect().adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, text_);
}

// ---------------------------------------------------------------- BitTimingView

BitTimingView::BitTimingView(QWidget* parent) : QWidget(parent) { setMinimumHeight(36); }

// A zero in either segment clears both, so paintEvent has one "nothing to show" state, drawn as an
// empty frame with a dash.
void BitTimingView::set_segments(uint32_t tseg1, uint32_t tseg2) {
  if (tseg1 == 0 || tseg2 == 0) tseg1 = tseg2 = 0;
  tseg1_ = tseg1;
  tseg2_ = tseg2;
  update();
}

void BitTimingView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The strip left free at the top holds the sample point's label.
  const QRectF area = QRectF(rect()).adjusted(1, 14, -1, -1);
  p.setPen(QColor(0x9a, 0xa4, 0xb2));
  if (tseg1_ == 0 || tseg2_ == 0) {
    p.drawRect(area);
    p.drawText(area, Qt::AlignCenter, QStringLiteral("—"));
    return;
  }
  // TSEG1 includes the sync quantum. With TSEG1 14, TSEG2 2 and an area 160 wide, there are 16
  // quanta of 10 pixels: SYNC takes 10, the rest of TSEG1 130 and TSEG2 20, and the sample point
  // reads 14 / 16 = 87.50%. Summing as double keeps large values from wrapping.
  const double quanta = static_cast<double>(tseg1_) + tseg2_;
  const double unit = area.width() / quanta;
  struct segment_t {
    double from, to;
    QColor color;
    QString text;
  };
  const segment_t segments[] = {
      {0, 1, QColor(0x8c, 0x96, 0xa8), QStringLiteral("SYNC")},
      {1, static_cast<double>(tseg1_), QColor(0x4a, 0x7f, 0xc1), QStringLiteral("TSEG1 %1").arg(tseg1_)},
      {static_cast<double>(tseg1_), quanta, QColor(0xe0, 0x8a, 0x3c), QStringLiteral("TSEG2 %1").arg(tseg2_)},
  };
  QFont small = font();
  small.setPixelSize(11);
  p.setFont(small);
  for (const segment_t& s : segments) {
    if (s.to <= s.from) continue;  // TSEG1 of 1 is the sync segment alone
    const QRectF r(area.left() + s.from * unit, area.top(), (s.to - s.from) * unit, area.height());
    p.setPen(Qt::white);
    p.setBrush(s.color);
    p.drawRect(r);
    // A caption that does not fit its segment is left out, so it cannot run into the next one.
    if (p.fontMetrics().horizontalAdvance(s.text) + 4 < r.width()) p.drawText(r, Qt::AlignCenter, s.text);
  }
  // The sample point sits where TSEG1 ends.
  const double x = area.left() + tseg1_ * unit;
  p.setPen(QPen(QColor(0xc0, 0x27, 0x2d), 2));
  p.drawLine(QPointF(x, 2), QPointF(x, area.bottom()));
  const QString label = QStringLiteral("%1%").arg(100.0 * tseg1_ / quanta, 0, 'f', 2);
  const double w = p.fontMetrics().horizontalAdvance(label) + 4;
  const double left = std::clamp(x - w / 2, 0.0, width() - w);
  p.drawText(QRectF(left, 0, w, 13), Qt::AlignCenter, label);
}

}  // namespace tkq

using namespace tkq;

namespace {

QWidget* place(QWidget* w, int32_t x, int32_t y, int32_t width, int32_t height) {
  w->setGeometry(x, y, width, height);
  // A child made after its parent was shown stays hidden until it is shown itself.
  w->show();
  return w;
}

}  // namespace

widget_t* list_view_create(widget_t* parent, int32_t x, int32_t y, int32_t w, int32_t h) {
  return_value_if_fail(parent != nullptr, nullptr);
  return tw(place(new ListView(qw(parent)), x, y, w, h));
}

widget_t* scroll_view_create(widget_t* parent, int32_t x, int32_t y, int32_t w, int32_t h) {
  return_value_if_fail(parent != nullptr, nullptr);
  auto* view = new QScrollArea(qw(parent));
  view->setFrameShape(QFrame::NoFrame);
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget();
  // The content starts with no height; entries extend it as they are added.
  content->resize(w, 0);
  view->setWidget(content);
  place(view, x, y, w, h);
  if (auto* list = dynamic_cast<ListView*>(qw(parent))) {
    // The list's own bar moves it.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Registering with the list is what makes add_item track nearness and lets the bar made by
    // scroll_bar_create drive this view.
    list->set_scroll_view(view);
  }
  return tw(view);
}

widget_t* scroll_bar_create(widget_t* parent, int32_t x, int32_t y, int32_t w, int32_t h) {
  return_value_if_fail(parent != nullptr, nullptr);
  // The longer side decides: 16 by 300 gives a vertical bar, a square a horizontal one.
  auto* bar = new QScrollBar(w < h ? Qt::Vertical : Qt::Horizontal, qw(parent));
  place(bar, x, y, w, h);
  if (auto* list = dynamic_cast<ListView*>(qw(parent))) list->set_scroll_bar(bar);
  return tw(bar);
}

widget_t* list_item_create(widget_t* parent, int32_t x, int32_t y, int32_t w, int32_t h) {
  // `parent` must be a scroll view with a content widget. The list is looked for as the view's
  // direct parent, which is how scroll_view_create builds the pair.
  auto* view = parent != nullptr ? qobject_cast<QScrollArea*>(qw(parent)) : nullptr;
  return_value_if_fail(view != nullptr && view->widget() != nullptr, nullptr);
  QWidget* content = view->widget();
  auto* list = dynamic_cast<ListView*>(view->parentWidget());
  ListItem* item = list != nullptr ? list->take_spare() : nullptr;
  if (item == nullptr) item = new ListItem(content);
  // Set before add_item, which reads the geometry.
  item->setGeometry(x, y, w, h);
  if (list != nullptr) {
    list->add_item(item);
  } else {
    // Outside a list there is no reuse and no delayed growth: content of 200 by 0 becomes 200 by
    // 60 at once for an entry at y 40 with height 20.
    content->resize(std::max(content->width(), x + w), std::max(content->height(), y + h));
    item->show();
  }
  return tw(item);
}

// Entries are hidden and kept, not destroyed, so a handle obtained before the reset may come back
// from list_item_create as a different row.
ret_t list_view_reset(widget_t* list) {
  auto* l = list != nullptr ? dynamic_cast<ListView*>(qw(list)) : nullptr;
  return_value_if_fail(l != nullptr, RET_BAD_PARAMS);
  l->reset();
  return RET_OK;
}

ret_t widget_set_style_int(widget_t* widget, const char* state_and_name, int32_t value) {
  return_value_if_fail(widget != nullptr && state_and_name != nullptr, RET_BAD_PARAMS);
  // Only the part after the first colon counts: "normal:font_size" and "font_size" act alike,
  // whatever the state. Any other name gives RET_NOT_IMPL.
  const char* colon = strchr(state_and_name, ':');
  const std::string name = colon != nullptr ? colon + 1 : state_and_name;
  if (name != "font_size") return RET_NOT_IMPL;
  QWidget* w = qw(widget);
  if (auto* item = dynamic_cast<ListItem*>(w)) {
    // Kept in the entry's own field, so that clear() drops it on reuse; a font set on the widget
    // would carry over to the next row. The floor of 1 keeps clear of 0, which stands for "no size
    // of its own".
    item->set_font_size(std::max(1, value));
    return RET_OK;
  }
  QFont f = w->font();
  f.setPixelSize(std::max(1, value));
  w->setFont(f);
  return RET_OK;
}

ret_t bit_timing_view_set(widget_t* view, uint32_t tseg1, uint32_t tseg2) {
  auto* v = view != nullptr ? dynamic_cast<BitTimingView*>(qw(view)) : nullptr;
  return_value_if_fail(v != nullptr, RET_BAD_PARAMS);
  v->set_segments(tseg1, tseg2);
  return RET_OK;
}
