#include "chart/ChartFiles.h"

#include <QBuffer>
#include <QPageSize>
#include <QPdfWriter>
#include <QSvgGenerator>

#include "files/FileDevice.h"
#include "files/SafeWriter.h"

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

bool paintPdfPage(QIODevice& device, QSize size, const QString& title,
                  const std::function<void(QPainter&)>& paint) {
  QPdfWriter pdf(&device);
  pdf.setResolution(96);
  pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
  pdf.setPageSize(QPageSize(QSizeF(size) * 72.0 / 96.0, QPageSize::Point));
  pdf.setTitle(title);
  pdf.setCreator(QStringLiteral("kx3816"));
  QPainter p;
  if (!p.begin(&pdf)) return false;
  paint(p);
  return p.end();
}

std::optional<std::string> saveChart(const ChartData& data, ChartFileFormat format,
                                     const std::string& path, QSize size, const ChartStyle& style) {
  const std::string failed = "Could not write the chart to " + path;
  SafeWriter file(path);
  const auto reason = [&] { return failed + ": " + file.errorText(); };
  if (!file.open()) return reason();
  bool drawn = true;
  {
    // The device hands its bytes to the writer as it goes and the rest when it is closed.
    FileDevice device(file);
    switch (format) {
      case ChartFileFormat::Png:
        drawn = chartImage(data, size, style).save(&device, "PNG");
        break;
      case ChartFileFormat::Svg:
        drawn = device.write(chartSvg(data, size, style)) >= 0;
        break;
      case ChartFileFormat::Pdf:
        drawn = paintPdfPage(device, size, QStringLiteral("Readings"), [&](QPainter& p) {
          paintChart(p, QRectF(QPointF(0, 0), QSizeF(size)), data, style);
        });
        break;
    }
    drawn = device.flush() && drawn;
  }
  if (file.error()) return reason();
  if (!drawn) return failed;
  if (!file.commit()) return reason();
  return std::nullopt;
}

}  // namespace kx
