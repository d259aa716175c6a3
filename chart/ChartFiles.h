#pragma once
// The chart as a file or as image bytes: PNG, SVG or a one-page PDF of the given size. For the
// command line and for exports that carry the chart along (an HTML page can embed the SVG).

#include <QByteArray>
#include <QIODevice>
#include <QImage>
#include <QPainter>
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

// A PDF of one page of `size` pixels (96 a inch), without margins, painted by `paint` onto
// `device`; false when it could not be painted.
bool paintPdfPage(QIODevice& device, QSize size, const QString& title,
                  const std::function<void(QPainter&)>& paint);

// Writes the chart to `path` (the file name's bytes, as the system takes them); the PDF is one
// page of `size` pixels at 96 per inch. Empty result on success, else a message that names the
// file (8-bit text in the locale's encoding, the name's bytes as they are).
std::optional<std::string> saveChart(const ChartData& data, ChartFileFormat format,
                                     const std::string& path, QSize size,
                                     const ChartStyle& style = {});

}  // namespace kx
