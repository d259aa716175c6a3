#pragma once
// Drawing the chart with a QPainter: one panel per unit family over a shared time axis (volts
// on a linear axis, ohms on a logarithmic one), a legend above, and the count, minimum,
// maximum and mean of each series below. The same drawing serves a widget, an image, an SVG
// file and a PDF page.

#include <QPainter>
#include <QRectF>
#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

#include "chart/ChartData.h"

namespace kx {

struct ChartStyle {
  // Height of the text in the painter's units; 0 chooses it from the size of the rectangle.
  double fontPx = 0;
  // A title above the legend (already Unicode); none when empty.
  QString title;
  // Smooth edges of lines and marks. Images of print resolution do without: their pixels are
  // too small to show steps, and dense lines are painted several times faster. A series of
  // more readings than pixel columns is drawn without them anyway: its strokes are upright, one
  // a column, and show no steps.
  bool smoothLines = true;
  // Stretches of the time axis shaded behind the ohms curve, as elapsed times of the chart
  // [from, to] in ms (the Trend window marks its insulation test runs so); none when empty.
  std::vector<std::pair<int64_t, int64_t>> ohmsBands;
};

// Where the chart was drawn, in the painter's coordinates: for pointing at it.
struct ChartGeometry {
  // The time axis runs from plot.left() (elapsed 0 of the chart) to plot.right() (axisSpanMs).
  QRectF plot;
  struct Panel {
    UnitFamily family;
    QRectF rect;
    bool log;
    double lo, hi;  // the axis' ends (their log10 on a logarithmic axis)
    // The height of a value (in volts or ohms) in the panel.
    double y(double value) const;
  };
  std::vector<Panel> panels;  // top to bottom
};

// Fills `rect` with the chart of `data` on a white background. Each series is reduced to the
// pixel columns of its panel, so the work does not grow with the number of records.
ChartGeometry paintChart(QPainter& painter, const QRectF& rect, const ChartData& data,
                         const ChartStyle& style = {});

// A value in its family's unit for showing: volts as "230.5 V", ohms with the prefix that suits
// them ("12.5 MΩ", "1.2 GΩ").
QString chartValueText(UnitFamily family, double value);

}  // namespace kx
