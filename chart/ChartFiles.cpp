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

namespace {

// A PDF of one page of `size` pixels (96 a inch), without margins.
bool paintPdfPage(QIODevice& device, QSize size, const QString& title, const PicturePaint& paint) {
  QPdfWriter pdf(&device);
  pdf.setResolution(96);
  pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
  pdf.setPageSize(QPageSize(QSizeF(size) * 72.0 / 96.0, QPageSize::Point));
  pdf.setTitle(title);
  pdf.setCreator(QStringLiteral("kx3816"));
  QPainter p;
  if (!p.begin(&pdf)) return false;
  paint(p, QRectF(QPointF(0, 0), QSizeF(size)));
  return p.end();
}

}  // namespace

std::optional<std::string> savePicture(ChartFileFormat format, const std::string& path, QSize size,
                                       const QString& title, const std::string& what,
                                       const PicturePaint& paint) {
  const std::string failed = "Could not write " + what + " to " + path;
  SafeWriter file(path);
  const auto reason = [&] { return failed + ": " + file.errorText(); };
  if (!file.open()) return reason();
  bool drawn = true;
  const QRectF whole(QPointF(0, 0), QSizeF(size));
  {
    // The device hands its bytes to the writer as it goes and the rest when it is closed.
    FileDevice device(file);
    switch (format) {
      case ChartFileFormat::Png: {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        paint(p, whole);
        p.end();
        drawn = image.save(&device, "PNG");
        break;
      }
      case ChartFileFormat::Svg: {
        QSvgGenerator svg;
        svg.setOutputDevice(&device);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setResolution(96);
        svg.setTitle(title);
        QPainter p(&svg);
        paint(p, whole);
        drawn = p.end();
        break;
      }
      case ChartFileFormat::Pdf:
        drawn = paintPdfPage(device, size, title, paint);
        break;
    }
    drawn = device.flush() && drawn;
  }
  if (file.error()) return reason();
  if (!drawn) return failed;
  if (!file.commit()) return reason();
  return std::nullopt;
}

std::optional<std::string> saveChart(const ChartData& data, ChartFileFormat format,
                                     const std::string& path, QSize size, const ChartStyle& style) {
  return savePicture(format, path, size, QStringLiteral("Readings"), "the chart",
                     [&](QPainter& p, const QRectF& r) { paintChart(p, r, data, style); });
}

}  // namespace kx
