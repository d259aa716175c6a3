#include "chart/TestRunPainter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPolygonF>
#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

#include "analysis/TestRunText.h"

namespace kx {
namespace {

const QColor kCurve(0, 90, 170);
const QColor kGrid(225, 225, 225);
const QColor kMark(200, 80, 0);

struct Mark {
  TestMark which;
  const char* label;
};
constexpr Mark kShownMarks[] = {
    {TestMark::R30, "30 s"}, {TestMark::R60, "1 min"}, {TestMark::R600, "10 min"}};

// The seconds the axis covers: past the run's end, and past the 1-minute mark for short runs.
double axisSeconds(const TestRun& run) {
  const double d = std::max(run.durationS, 1.0);
  if (d <= 60) return 65;
  return d * 1.04;
}

// A power of ten of ohms without decimals: "100 MΩ", "1 GΩ", "10 GΩ".
QString decadeText(int decade) {
  static const char* const kUnits[] = {"\u03A9", "k\u03A9", "M\u03A9", "G\u03A9", "T\u03A9"};
  const int unit = std::clamp(decade < 0 ? 0 : decade / 3, 0, 4);
  const double value = std::pow(10.0, decade - 3 * unit);
  return QStringLiteral("%1 %2").arg(value, 0, 'g', 15).arg(QString::fromUtf8(kUnits[unit]));
}

}  // namespace

TestRunReadings testRunReadings(const RecordView& rows, const TestRun& run,
                                std::string_view decimalSymbol) {
  auto pyramid = std::make_shared<ReadingPyramid>(std::string(decimalSymbol), run.firstRow);
  if (run.records > 0 && run.lastRow < rows.count()) pyramid->addFrom(rows, run.lastRow + 1);
  return {std::move(pyramid), rows};
}

namespace {

// The trace of a run's readings across `columns` device pixels of an axis of `seconds`; sets
// `startMs` to the elapsed time the run begins at.
using TraceOf = std::function<ChartTrace(int columns, double seconds, int64_t& startMs)>;

void paintCurve(QPainter& painter, const QRectF& rect, const TestRun& run, const TraceOf& traceOf,
                const TestRunCurveStyle& style) {
  painter.save();
  painter.fillRect(rect, Qt::white);
  painter.setRenderHint(QPainter::Antialiasing, style.smoothLines);
  QFont font = painter.font();
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(style.fontPx))));
  painter.setFont(font);
  const QFontMetricsF fm(font, painter.device());
  const double line = fm.height();

  const double labelWidth = fm.horizontalAdvance(QStringLiteral("1000 M\u03A9")) + line * 0.5;
  const QRectF plot(rect.left() + labelWidth, rect.top() + line * 1.5,
                    std::max(1.0, rect.width() - labelWidth - line),
                    std::max(1.0, rect.height() - line * 4));
  const double seconds = axisSeconds(run);
  // The run's readings, one column per device pixel across the plot.
  const double deviceWidth =
      plot.width() * std::hypot(painter.deviceTransform().m11(), painter.deviceTransform().m12());
  int64_t startMs = 0;
  const ChartTrace trace =
      traceOf(std::clamp(static_cast<int>(std::lround(deviceWidth)), 1, 1 << 15), seconds, startMs);

  // The resistance axis: whole decades around every value shown.
  double lo = 0, hi = 0;
  bool any = false;
  const auto take = [&](double v) {
    if (!(v > 0)) return;
    lo = any ? std::min(lo, v) : v;
    hi = any ? std::max(hi, v) : v;
    any = true;
  };
  for (const ChartColumn& c : trace.columns)
    if (c.used)
      for (double v : {c.min, c.max, c.first, c.last}) take(v);
  for (const ChartReadingAt& r : trace.points) take(r.value);
  for (const auto& m : run.marks)
    if (m) take(*m);
  int decadeLo = any ? static_cast<int>(std::floor(std::log10(lo))) : 6;
  int decadeHi = any ? static_cast<int>(std::ceil(std::log10(hi))) : 9;
  if (decadeHi <= decadeLo) decadeHi = decadeLo + 1;

  const auto x = [&](double t) { return plot.left() + plot.width() * t / seconds; };
  const auto y = [&](double ohms) {
    const double f = (std::log10(ohms) - decadeLo) / (decadeHi - decadeLo);
    return plot.bottom() - plot.height() * std::clamp(f, 0.0, 1.0);
  };

  // Every text drawn, so that the values read at the marks are put where none is.
  std::vector<QRectF> placed;
  const auto drawLabel = [&](const QRectF& box, int flags, const QString& text) {
    painter.drawText(box, flags, text);
    placed.push_back(fm.boundingRect(box, flags, text));
  };

  // Grid and labels: every decade, and seconds at a round step.
  painter.setPen(QPen(kGrid, 0));
  for (int d = decadeLo; d <= decadeHi; ++d) {
    const double v = std::pow(10.0, d);
    painter.setPen(QPen(kGrid, 0));
    painter.drawLine(QPointF(plot.left(), y(v)), QPointF(plot.right(), y(v)));
    painter.setPen(Qt::black);
    drawLabel(QRectF(rect.left(), y(v) - line / 2, labelWidth - line * 0.3, line),
              Qt::AlignRight | Qt::AlignVCenter, decadeText(d));
  }
  const double steps[] = {5, 10, 15, 30, 60, 120, 300, 600, 1200, 1800, 3600};
  double step = steps[std::size(steps) - 1];
  for (double s : steps)
    if (seconds / s <= 8) {
      step = s;
      break;
    }
  // Runs of days: hours doubled until a few lines cross the axis.
  while (seconds / step > 8) step *= 2;
  for (double t = 0; t <= seconds; t += step) {
    painter.setPen(QPen(kGrid, 0));
    painter.drawLine(QPointF(x(t), plot.top()), QPointF(x(t), plot.bottom()));
    painter.setPen(Qt::black);
    drawLabel(QRectF(x(t) - 40, plot.bottom() + line * 0.2, 80, line), Qt::AlignCenter,
              QString::fromStdString(secondsText(t)));
  }
  drawLabel(QRectF(plot.left(), plot.bottom() + line * 1.3, plot.width(), line), Qt::AlignCenter,
            QStringLiteral("seconds since the start of the test"));
  painter.setPen(QPen(Qt::black, 0));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(plot);

  // The marks and the values read there. On a long run the marks stand close together: each
  // text goes where it overlaps no text drawn before (centred, then beside its line), or is left
  // out. A value stays inside the frame, clear of the axes' labels: below its point, or above it
  // where its point is near the foot of the frame.
  const auto place = [&](std::initializer_list<QRectF> candidates,
                         bool inFrame = false) -> std::optional<QRectF> {
    for (const QRectF& c : candidates) {
      if (c.left() < rect.left() || c.right() > rect.right()) continue;
      if (inFrame && !plot.contains(c)) continue;
      if (std::any_of(placed.begin(), placed.end(),
                      [&](const QRectF& other) { return other.intersects(c); }))
        continue;
      placed.push_back(c);
      return c;
    }
    return std::nullopt;
  };
  const double gap = line * 0.4;
  for (const Mark& m : kShownMarks) {
    const double t = kTestMarksS[static_cast<size_t>(m.which)];
    if (t > seconds) continue;
    QPen pen(kMark, 0, Qt::DashLine);
    painter.setPen(pen);
    const double mx = x(t);
    painter.drawLine(QPointF(mx, plot.top()), QPointF(mx, plot.bottom()));
    const QString label = QString::fromLatin1(m.label);
    const double w = fm.horizontalAdvance(label) + gap;
    const double top = rect.top(), h = line * 1.4;
    if (const auto at = place({QRectF(mx - w / 2, top, w, h), QRectF(mx - gap / 2 - w, top, w, h),
                               QRectF(mx + gap / 2, top, w, h)}))
      painter.drawText(*at, Qt::AlignCenter, label);
    if (const auto& v = run.at(m.which)) {
      painter.setBrush(kMark);
      painter.drawEllipse(QPointF(mx, y(*v)), line * 0.25, line * 0.25);
      painter.setBrush(Qt::NoBrush);
      // The value beside its point: right, left, or a line lower; above it at the frame's foot.
      const QString value = QString::fromStdString(ohmsText(v));
      const double vw = fm.horizontalAdvance(value);
      const double vy = y(*v) + line * 0.2;
      const double above = y(*v) - line * 1.2;
      if (const auto at = place(
              {QRectF(mx + gap, vy, vw, line), QRectF(mx - gap - vw, vy, vw, line),
               QRectF(mx + gap, vy + line, vw, line), QRectF(mx - gap - vw, vy + line, vw, line),
               QRectF(mx + gap, above, vw, line), QRectF(mx - gap - vw, above, vw, line),
               QRectF(mx + gap, above - line, vw, line),
               QRectF(mx - gap - vw, above - line, vw, line)},
              true))
        painter.drawText(*at, Qt::AlignLeft | Qt::AlignVCenter, value);
    }
  }

  // The curve: readings that follow each other are joined; where there are more of them than
  // pixels, each column shows their range.
  painter.setClipRect(plot);
  const double deviceScale =
      std::hypot(painter.deviceTransform().m11(), painter.deviceTransform().m12());
  if (trace.readings) {
    painter.setPen(QPen(kCurve, std::max(1.0, line / 8)));
  } else {
    // Columns stand side by side as a band: one pixel wide and unsmoothed, drawn many times
    // faster than a smoothed wide pen.
    painter.setPen(QPen(kCurve, 1 / deviceScale));
    painter.setRenderHint(QPainter::Antialiasing, false);
  }
  // The line goes out in short polylines: the stroker's cost grows faster than their length.
  QPolygonF polyline;
  const auto flush = [&] {
    if (polyline.size() >= 2) painter.drawPolyline(polyline);
    polyline.clear();
  };
  const auto to = [&](const QPointF& at, bool breakBefore) {
    if (breakBefore) {
      flush();
    } else if (polyline.size() >= 64) {
      const QPointF end = polyline.back();
      flush();
      polyline << end;
    }
    polyline << at;
  };
  std::vector<QPointF> lone;
  if (trace.readings) {
    for (size_t i = 0; i < trace.points.size(); ++i) {
      const ChartReadingAt& r = trace.points[i];
      const double t = static_cast<double>(r.elapsedMs - startMs) / 1000;
      to(QPointF(x(t), y(r.value)), r.breakBefore);
      const bool joinedOn = i + 1 < trace.points.size() && !trace.points[i + 1].breakBefore;
      if (r.breakBefore && !joinedOn) lone.push_back(QPointF(x(t), y(r.value)));
    }
  } else {
    const double width = plot.width() / static_cast<double>(trace.columns.size());
    bool drawn = false;
    for (size_t c = 0; c < trace.columns.size(); ++c) {
      const ChartColumn& col = trace.columns[c];
      if (!col.used) continue;
      const double cx = plot.left() + (static_cast<double>(c) + 0.5) * width;
      to(QPointF(cx, y(col.first)), col.breakBefore || !drawn);
      drawn = true;
      if (col.max != col.min) {
        polyline << QPointF(cx, y(col.min)) << QPointF(cx, y(col.max));
      }
      polyline << QPointF(cx, y(col.last));
    }
  }
  flush();
  for (const QPointF& p : lone) painter.drawPoint(p);
  painter.restore();
}

// The end of the axis, in ms since the run's start: the trace covers [0, end).
int64_t axisEndMs(double seconds) {
  return static_cast<int64_t>(std::ceil(seconds * 1000)) + 1;
}

}  // namespace

void paintTestRunCurve(QPainter& painter, const QRectF& rect, const TestRun& run,
                       const TestRunReadings& readings, const TestRunCurveStyle& style) {
  const auto traceOf = [&](int columns, double seconds, int64_t& startMs) {
    if (!readings.pyramid || run.records == 0) return ChartTrace{};
    const ReadingPyramid& p = *readings.pyramid;
    startMs = p.elapsedOf(readings.rows, run.firstRow);
    return p.trace(readings.rows, UnitFamily::Ohms, startMs, startMs + axisEndMs(seconds), columns,
                   run.firstRow, run.lastRow + 1);
  };
  paintCurve(painter, rect, run, traceOf, style);
}

ChartTrace curveTrace(const std::vector<CurvePoint>& points, double seconds, int columns) {
  ChartTrace trace;
  columns = std::max(columns, 1);
  const int64_t endMs = axisEndMs(seconds);
  const double width = static_cast<double>(endMs) / columns;
  trace.readings = points.size() <= static_cast<size_t>(columns);
  if (!trace.readings) trace.columns.resize(static_cast<size_t>(columns));
  bool gap = true;  // the line does not come in from the reading before
  for (const CurvePoint& c : points) {
    if (!std::isfinite(c.t) || !std::isfinite(c.ohms) || !(c.ohms > 0)) {
      gap = true;
      continue;
    }
    const auto ms = static_cast<int64_t>(std::llround(c.t * 1000));
    if (trace.readings) {
      trace.points.push_back({ms, c.ohms, gap});
    } else if (ms >= 0 && ms < endMs) {
      const auto at = std::min(static_cast<size_t>(static_cast<double>(ms) / width),
                               static_cast<size_t>(columns - 1));
      ChartColumn& col = trace.columns[at];
      if (!col.used) {
        col = {c.ohms, c.ohms, c.ohms, c.ohms, true, gap};
      } else {
        col.min = std::min(col.min, c.ohms);
        col.max = std::max(col.max, c.ohms);
        col.last = c.ohms;
      }
    }
    gap = false;
  }
  return trace;
}

void paintTestRunCurve(QPainter& painter, const QRectF& rect, const TestRun& run,
                       const std::vector<CurvePoint>& points, const TestRunCurveStyle& style) {
  const auto traceOf = [&](int columns, double seconds, int64_t&) {
    return curveTrace(points, seconds, columns);
  };
  paintCurve(painter, rect, run, traceOf, style);
}

}  // namespace kx
