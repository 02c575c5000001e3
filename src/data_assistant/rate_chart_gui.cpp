// The data page's rate chart: frames received and sent per second over the
// last minute, drawn with QPainter inside the layout's placeholder widget.
#include <QCoreApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>

#include "data_assistant/data_assistant_gui.h"

namespace {

// Holds the two series and paints them as lines on one shared scale. Values run oldest to newest,
// so the last entry is the current second.
class RateChart : public QWidget {
 public:
  explicit RateChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("rate_chart"));
    setMinimumHeight(100);
  }

  void set(const std::vector<uint32_t>& rx, const std::vector<uint32_t>& tx) {
    if (rx == rx_ && tx == tx_) return;  // nothing new: no repaint
    rx_ = rx;
    tx_ = tx;
    update();
  }
  const std::vector<uint32_t>& rx() const { return rx_; }
  const std::vector<uint32_t>& tx() const { return tx_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QFont small = font();
    small.setPixelSize(10);
    p.setFont(small);
    // Room for a six-digit scale figure plus a small gap. The plot starts to the right of it, with
    // 14 pixels kept above for the key and 12 below for the time labels.
    const int label_w = p.fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 4;
    const QRectF area = QRectF(rect()).adjusted(label_w, 14, -2, -12);
    // Starting at 1 keeps the scale above zero when both series are empty or all zeros, since the
    // drawing divides by it.
    uint32_t top = 1;
    for (uint32_t v : rx_) top = std::max(top, v);
    for (uint32_t v : tx_) top = std::max(top, v);
    // A round top, so the scale does not twitch with every second.
    uint64_t scale = 1;
    // Steps through 1, 2, 5, 10, 20, 50 and so on until the scale reaches the peak: a peak of 37
    // gives 50. It needs 64 bits because a peak near the 32-bit maximum rounds up to 5000000000.
    for (uint64_t decade = 1; scale < top; decade *= 10)
      for (uint64_t step : {1, 2, 5})
        if (scale < top) scale = step * decade;

    p.setPen(QColor(0xd6, 0xdc, 0xe4));
    p.drawRect(area);
    p.drawLine(QPointF(area.left(), area.center().y()), QPointF(area.right(), area.center().y()));
    p.setPen(QColor(0x4a, 0x55, 0x63));
    p.drawText(QRectF(0, area.top() - 6, label_w - 3, 12), Qt::AlignRight | Qt::AlignVCenter, QString::number(scale));
    p.drawText(QRectF(0, area.bottom() - 6, label_w - 3, 12), Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("0"));
    p.drawText(QRectF(area.left(), area.bottom() + 1, area.width(), 11), Qt::AlignLeft, QStringLiteral("-60 s"));
    p.drawText(QRectF(area.left(), area.bottom() + 1, area.width(), 11), Qt::AlignRight, QStringLiteral("0 s"));

    auto line = [&](const std::vector<uint32_t>& v, const QColor& color) {
      // A single value spans no width, and dividing by size - 1 would then divide by zero.
      if (v.size() < 2) return;
      QPainterPath path;
      for (size_t i = 0; i < v.size(); i++) {
        // Spreads the values evenly from the left edge to the right, whatever their number. With
        // 61 values, index 30 falls in the middle; a value of 25 on a scale of 50 sits at half
        // height.
        const QPointF at(area.left() + area.width() * double(i) / double(v.size() - 1),
                         area.bottom() - area.height() * double(v[i]) / double(scale));
        if (i == 0)
          path.moveTo(at);
        else
          path.lineTo(at);
      }
      p.setPen(QPen(color, 1.6));
      p.setBrush(Qt::NoBrush);
      p.drawPath(path);
    };
    const QColor rx_color(0x2e, 0x7d, 0x32), tx_color(0x4a, 0x7f, 0xc1);
    // Sent goes first, so the received line stays on top where the two overlap.
    line(tx_, tx_color);
    line(rx_, rx_color);
    // The key, with the last second's figures.
    const uint32_t rx_now = rx_.empty() ? 0 : rx_.back(), tx_now = tx_.empty() ? 0 : tx_.back();
    p.setPen(rx_color);
    p.drawText(QRectF(area.left(), 0, area.width() / 2, 13), Qt::AlignLeft,
               QCoreApplication::translate("tarnwick", "接收 %1").arg(rx_now));
    p.setPen(tx_color);
    p.drawText(QRectF(area.left() + area.width() / 2, 0, area.width() / 2, 13), Qt::AlignLeft,
               QCoreApplication::translate("tarnwick", "发送 %1").arg(tx_now));
  }

 private:
  std::vector<uint32_t> rx_, tx_;
};

RateChart* chart_in(widget_t* holder, bool make) {
  auto* h = reinterpret_cast<QWidget*>(holder);
  if (h == nullptr) return nullptr;
  auto* chart = h->findChild<RateChart*>(QString(), Qt::FindDirectChildrenOnly);
  if (chart == nullptr && make) {
    // The layout and the chart become children of the holder, which deletes them with itself; the
    // layout keeps the chart at the holder's size.
    auto* layout = new QVBoxLayout(h);
    layout->setContentsMargins(0, 0, 0, 0);
    chart = new RateChart(h);
    layout->addWidget(chart);
  }
  return chart;
}

}  // namespace

void rate_chart_set(widget_t* holder, const std::vector<uint32_t>& rx, const std::vector<uint32_t>& tx) {
  if (RateChart* chart = chart_in(holder, true)) chart->set(rx, tx);
}

// Asking never creates a chart: before the first rate_chart_set it returns false and leaves both
// outputs untouched.
bool rate_chart_get(widget_t* holder, std::vector<uint32_t>* rx, std::vector<uint32_t>* tx) {
  RateChart* chart = chart_in(holder, false);
  if (chart == nullptr) return false;
  *rx = chart->rx();
  *tx = chart->tx();
  return true;
}
