#include "reports/ReportChartPage.h"

#include <QPainter>
#include <cmath>

#include "reports/ReportLayout.h"

namespace kx {

QPageLayout chartPageLayout() {
  return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape,
                     QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                     QPageLayout::Millimeter);
}

QSize chartPageSizePx() {
  const double widthMm = kPaperHeightMm - 2 * kMarginMm;
  const double heightMm = kPaperWidthMm - 2 * kMarginMm;
  return {static_cast<int>(std::lround(widthMm / 25.4 * 96)),
          static_cast<int>(std::lround(heightMm / 25.4 * 96))};
}

ChartStyle chartPageStyle() {
  ChartStyle style;
  style.fontPx = 13;  // about 10 pt
  style.title = QStringLiteral("Readings");
  return style;
}

void paintChartPage(QPainter& painter, int dotsPerInch, const ChartData& data, bool smooth) {
  painter.save();
  const double scale = dotsPerInch / 96.0;
  painter.scale(scale, scale);
  ChartStyle style = chartPageStyle();
  style.smoothLines = smooth;
  paintChart(painter, QRectF(QPointF(0, 0), QSizeF(chartPageSizePx())), data, style);
  painter.restore();
}

QImage blankPageImage(QSize px, int dotsPerInch) {
  const double scale = dotsPerInch / 96.0;
  QImage image(static_cast<int>(std::lround(px.width() * scale)),
               static_cast<int>(std::lround(px.height() * scale)), QImage::Format_RGB32);
  image.fill(Qt::white);
  image.setDotsPerMeterX(static_cast<int>(std::lround(dotsPerInch / 0.0254)));
  image.setDotsPerMeterY(static_cast<int>(std::lround(dotsPerInch / 0.0254)));
  return image;
}

QImage chartPageImage(const ChartData& data, int dotsPerInch) {
  QImage image = blankPageImage(chartPageSizePx(), dotsPerInch);
  QPainter painter(&image);
  paintChartPage(painter, dotsPerInch, data, false);
  return image;
}

}  // namespace kx
