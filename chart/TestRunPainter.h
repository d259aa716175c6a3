#pragma once
// Drawing one insulation test run with a QPainter: its resistance against the seconds since
// the run began, on a logarithmic resistance axis, with the 30 s, 1 min and 10 min marks and
// the values read there. The same drawing serves the window and the report's pages.

#include <QPainter>
#include <QRectF>
#include <memory>
#include <string_view>
#include <vector>

#include "analysis/TestRuns.h"
#include "chart/ReadingPyramid.h"

namespace kx {

struct TestRunCurveStyle {
  double fontPx = 12;  // height of the text in the painter's units
  bool smoothLines = true;
};

// The readings a run's curve is drawn from: a pyramid over (at least) the run's rows of `rows`.
// However long the run, its curve is drawn at the cost of the pixels across it.
struct TestRunReadings {
  std::shared_ptr<const ReadingPyramid> pyramid;
  RecordView rows;
};
// A pyramid over the rows of `run` alone (one pass over them).
TestRunReadings testRunReadings(const RecordView& rows, const TestRun& run,
                                std::string_view decimalSymbol);

// Fills `rect` with the curve of `run` on a white background.
void paintTestRunCurve(QPainter& painter, const QRectF& rect, const TestRun& run,
                       const TestRunReadings& readings, const TestRunCurveStyle& style = {});

// A run's curve from the readings a test history keeps, (seconds since its start, ohms) in
// order: the same drawing, reduced to the same trace. A reading that is not a positive number
// breaks the line.
void paintTestRunCurve(QPainter& painter, const QRectF& rect, const TestRun& run,
                       const std::vector<CurvePoint>& points, const TestRunCurveStyle& style = {});
// Those readings across `columns` pixel columns of an axis of `seconds`: each column their
// minimum and maximum, or the readings themselves where they are no more than the columns.
ChartTrace curveTrace(const std::vector<CurvePoint>& points, double seconds, int columns);

}  // namespace kx
