#pragma once
// The chart as a file or as image bytes: PNG, SVG or a one-page PDF of the given size. For the
// command line and for exports that carry the chart along (an HTML page can embed the SVG).

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

#include "chart/ChartData.h"
#include "chart/ChartPainter.h"

namespace kx {

enum class ChartFileFormat { Png, Svg, Pdf };

// The chart drawn into an image of `size` pixels.
QImage chartImage(const ChartData& data, QSize size, const ChartStyle& style = {});
// The chart as an SVG document of `size` pixels.
QByteArray chartSvg(const ChartData& data, QSize size, const ChartStyle& style = {});

// Paints a picture into the rectangle it is given.
using PicturePaint = std::function<void(QPainter&, const QRectF&)>;
// Writes the picture `paint` paints at `size` pixels to `path` (the file name's bytes, as the
// system takes them): a PNG on white, an SVG, or a PDF of one page at 96 pixels per inch, with
// `title`. Empty result on success, else "Could not write WHAT to PATH", with the reason where
// there is one.
std::optional<std::string> savePicture(ChartFileFormat format, const std::string& path, QSize size,
                                       const QString& title, const std::string& what,
                                       const PicturePaint& paint);

// Writes the chart to `path` (the file name's bytes, as the system takes them); the PDF is one
// page of `size` pixels at 96 per inch. Empty result on success, else a message that names the
// file (8-bit text in the locale's encoding, the name's bytes as they are).
std::optional<std::string> saveChart(const ChartData& data, ChartFileFormat format,
                                     const std::string& path, QSize size,
                                     const ChartStyle& style = {});

}  // namespace kx
