#include "chart/ChartView.h"

#include <QPainter>

namespace kx {

ChartView::ChartView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);  // the chart fills every pixel
}

void ChartView::setChart(std::shared_ptr<const ChartData> data, const ChartStyle& style) {
  data_ = std::move(data);
  style_ = style;
  update();
}

void ChartView::paintEvent(QPaintEvent*) {
  static const ChartData kEmpty;
  QPainter p(this);
  ChartStyle style = style_;
  // Text of the widget's own font size, however large the view.
  if (style.fontPx <= 0) style.fontPx = QFontInfo(font()).pixelSize();
  paintChart(p, QRectF(rect()), data_ ? *data_ : kEmpty, style);
}

}  // namespace kx
