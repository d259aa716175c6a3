#include "chart/ChartFiles.h"

#include <QBuffer>
#include <QFile>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgGenerator>

namespace kx {

QImage chartImage(const ChartData& data, QSize size, const ChartStyle& style) {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  paintChart(p, QRectF(QPointF(0, 0), QSizeF(size)), data, style);
  return image;
}

QByteArray chartSvg(const ChartData& data, QSize size, const ChartStyle& style) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator svg;
  svg.setOutputDevice(&buffer);
  svg.setSize(size);
  svg.setViewBox(QRect(QPoint(0, 0), size));
  svg.setResolution(96);
  svg.setTitle(QStringLiteral("Readings"));
  QPainter p(&svg);
  paintChart(p, QRectF(QPointF(0, 0), QSizeF(size)), data, style);
  p.end();
  return bytes;
}

std::optional<QString> saveChart(const ChartData& data, ChartFileFormat format, const QString& path,
                                 QSize size, const ChartStyle& style) {
  const QString failed = QStringLiteral("Could not write the chart to %1").arg(path);
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return failed + QStringLiteral(": ") + file.errorString();
  switch (format) {
    case ChartFileFormat::Png:
      if (!chartImage(data, size, style).save(&file, "PNG")) return failed;
      break;
    case ChartFileFormat::Svg:
      if (file.write(chartSvg(data, size, style)) < 0) return failed;
      break;
    case ChartFileFormat::Pdf: {
      QPdfWriter pdf(&file);
      pdf.setResolution(96);
      pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
      pdf.setPageSize(QPageSize(QSizeF(size) * 72.0 / 96.0, QPageSize::Point));
      pdf.setTitle(QStringLiteral("Readings"));
      pdf.setCreator(QStringLiteral("kx3816"));
      QPainter p;
      if (!p.begin(&pdf)) return failed;
      paintChart(p, QRectF(QPointF(0, 0), QSizeF(size)), data, style);
      p.end();
      break;
    }
  }
  if (!file.commit()) return failed + QStringLiteral(": ") + file.errorString();
  return std::nullopt;
}

}  // namespace kx
