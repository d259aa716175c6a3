#pragma once
// Drawing one insulation test run with a QPainter: its resistance against the seconds since
// the run began, on a logarithmic resistance axis, with the 30 s, 1 min and 10 min marks and
// the values read there. The same drawing serves the window and the report's pages.

#include <QPainter>
#include <QRectF>
#include <vector>

#include "analysis/TestRuns.h"

namespace kx {

struct TestRunCurveStyle {
  double fontPx = 12;  // height of the text in the painter's units
  bool smoothLines = true;
};

// Fills `rect` with the curve of `run` (its `points`, from testRunCurve) on a white background.
void paintTestRunCurve(QPainter& painter, const QRectF& rect, const TestRun& run,
                       const std::vector<CurvePoint>& points, const TestRunCurveStyle& style = {});

}  // namespace kx
