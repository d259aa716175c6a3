#pragma once
// The chart of the readings as the last page of a saved report, when it is asked for: A4
// landscape with the report's 10 mm margins, no header or footer, not counted in the report's
// page total. The chart is laid out as on a screen of 96 pixels per inch and scaled to the
// page, so the PDF writers and the HTML page show the same drawing.

#include <QImage>
#include <QPageLayout>
#include <QSize>

#include "chart/ChartData.h"
#include "chart/ChartPainter.h"

class QPainter;

namespace kx {

// The page (A4 landscape, 10 mm margins) and the chart's size inside its margins at 96 per inch.
QPageLayout chartPageLayout();
QSize chartPageSizePx();
ChartStyle chartPageStyle();

// Paints the chart into the area inside the margins; the painter's origin is its top-left
// corner and `dotsPerInch` its device's resolution. `smooth`: lines with smooth edges.
void paintChartPage(QPainter& painter, int dotsPerInch, const ChartData& data, bool smooth = true);
// The area inside the margins as an image (RGB32) of `dotsPerInch`, lines without smoothing
// (at print resolution it does not show).
QImage chartPageImage(const ChartData& data, int dotsPerInch);
// A white image (RGB32) of an area `px` at 96 per inch, scaled to `dotsPerInch` and carrying that
// resolution, for a page painted as an image.
QImage blankPageImage(QSize px, int dotsPerInch);

}  // namespace kx
