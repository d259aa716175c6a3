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

// The unit of the time axis, chosen by its span, and the round steps of it its lines stand at.
struct TimeAxisUnit {
  double seconds;
  const char* name;
  std::vector<double> steps;
};
TimeAxisUnit timeAxisUnit(double span) {
  if (span < 180) return {1, "seconds", {1, 2, 5, 10, 15, 30, 60}};
  if (span < 3 * 3600) return {60, "minutes", {1, 2, 5, 10, 15, 30, 60}};
  if (span < 3 * 86400) return {3600, "hours", {1, 2, 3, 6, 12, 24}};
  return {86400, "days", {1, 2, 5, 10, 20, 50, 100, 200, 500}};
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
  // Rows from the top: the marks' labels, the plot, the time axis's labels and its caption. The
  // plot's frame stands on whole units, its lines one pixel wide; the curve is drawn inside it.
  const double frameLeft = std::round(rect.left() + labelWidth);
  const double frameTop = std::round(rect.top() + line * 1.5);
  const double frameRight = std::max(frameLeft + 3, std::round(rect.right() - line));
  const double frameBottom = std::max(frameTop + 3, std::round(rect.bottom() - line * 2.8));
  const QRectF plot(frameLeft + 1, frameTop + 1, frameRight - frameLeft - 2,
                    frameBottom - frameTop - 2);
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

  // Every text goes where it overlaps none placed before, or is left out.
  std::vector<QRectF> placed;
  const auto place = [&](std::initializer_list<QRectF> candidates,
                         const QRectF& within) -> std::optional<QRectF> {
    for (const QRectF& c : candidates) {
      if (c.left() < within.left() || c.right() > within.right() || c.top() < within.top() ||
          c.bottom() > within.bottom() ||
          std::any_of(placed.begin(), placed.end(),
                      [&](const QRectF& other) { return other.intersects(c); }))
        continue;
      placed.push_back(c);
      return c;
    }
    return std::nullopt;
  };
  const auto textBox = [&](const QString& text, double centreX, double top) {
    const double w = fm.horizontalAdvance(text);
    return QRectF(centreX - w / 2, top, w, line);
  };

  // Grid and labels: the decades, as many as have room for their labels.
  const double decadePx = plot.height() / (decadeHi - decadeLo);
  const int labelEvery = std::max(1, static_cast<int>(std::ceil(line * 1.1 / decadePx)));
  for (int d = decadeLo; d <= decadeHi; ++d) {
    const double v = std::pow(10.0, d);
    painter.setPen(QPen(kGrid, 0));
    painter.drawLine(QPointF(plot.left(), y(v)), QPointF(plot.right(), y(v)));
    if ((d - decadeLo) % labelEvery != 0) continue;
    const QString label = decadeText(d);
    const double w = fm.horizontalAdvance(label);
    const double right = frameLeft - line * 0.3;
    if (const auto at = place({QRectF(right - w, y(v) - line / 2, w, line)}, rect)) {
      painter.setPen(Qt::black);
      painter.drawText(*at, Qt::AlignCenter, label);
    }
  }
  // The time since the start in the unit the span asks for, at a round step whose labels have
  // room beside each other.
  const TimeAxisUnit unit = timeAxisUnit(seconds);
  const auto timeText = [&](double t) {
    return QString::number(std::round(t / unit.seconds * 1000) / 1000, 'g', 12);
  };
  double step = 0;
  for (size_t i = 0; step == 0; ++i) {
    const double s =
        unit.seconds *
        (i < unit.steps.size()
             ? unit.steps[i]
             : unit.steps.back() * std::ldexp(1.0, static_cast<int>(i - unit.steps.size() + 1)));
    if (seconds / s > 8) continue;
    double widest = 0;
    for (double t = 0; t <= seconds; t += s)
      widest = std::max(widest, fm.horizontalAdvance(timeText(t)));
    if (x(s) - x(0) >= widest + line * 0.6 || s > seconds) step = s;
  }
  const double timeTop = frameBottom + line * 0.6;
  for (double t = 0; t <= seconds; t += step) {
    painter.setPen(QPen(kGrid, 0));
    painter.drawLine(QPointF(x(t), plot.top()), QPointF(x(t), plot.bottom()));
    const QString label = timeText(t);
    if (const auto at = place({textBox(label, x(t), timeTop)}, rect)) {
      painter.setPen(Qt::black);
      painter.drawText(*at, Qt::AlignCenter, label);
    }
  }
  // The caption under them, or the unit's name alone where it is narrow.
  for (const QString& caption :
       {QString::fromLatin1(unit.name) + QStringLiteral(" since the start of the test"),
        QString::fromLatin1(unit.name)}) {
    if (const auto at = place({textBox(caption, plot.center().x(), timeTop + line * 1.1),
                               textBox(caption, rect.center().x(), timeTop + line * 1.1)},
                              rect)) {
      painter.setPen(Qt::black);
      painter.drawText(*at, Qt::AlignCenter, caption);
      break;
    }
  }
  painter.setPen(QPen(Qt::black, 0));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(frameLeft + 0.5, frameTop + 0.5, frameRight - frameLeft - 1,
                          frameBottom - frameTop - 1));

  // The marks and the values read there. On a long run the marks stand close together: each
  // text goes where it overlaps none placed before (centred, then beside its line), or is left
  // out.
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
                               QRectF(mx + gap / 2, top, w, h)},
                              rect))
      painter.drawText(*at, Qt::AlignCenter, label);
    if (const auto& v = run.at(m.which)) {
      painter.setBrush(kMark);
      painter.drawEllipse(QPointF(mx, y(*v)), line * 0.25, line * 0.25);
      painter.setBrush(Qt::NoBrush);
      // The value beside its point within the plot: below it to the right or left, above it,
      // or a line further (a line higher where the point is at the frame's foot).
      const QString value = QString::fromStdString(ohmsText(v));
      const double vw = fm.horizontalAdvance(value);
      const double vy = y(*v) + line * 0.2;
      const double left = mx - gap - vw, right = mx + gap, above = y(*v) - line * 1.2;
      if (const auto at =
              place({QRectF(right, vy, vw, line), QRectF(left, vy, vw, line),
                     QRectF(right, above, vw, line), QRectF(left, above, vw, line),
                     QRectF(right, vy + line, vw, line), QRectF(left, vy + line, vw, line),
                     QRectF(right, above - line, vw, line), QRectF(left, above - line, vw, line)},
                    plot))
        painter.drawText(*at, Qt::AlignLeft | Qt::AlignVCenter, value);
    }
  }

  // The curve: readings that follow each other are joined; where there are more of them than
  // pixels, each column shows their range.
  painter.setClipRect(plot);
  const QTransform& device = painter.deviceTransform();
  // A height on the middle of a row of device pixels (where the painter does not turn).
  const auto onRow = [&](double at) {
    if (device.type() > QTransform::TxScale || device.m22() <= 0) return at;
    return (std::floor(at * device.m22() + device.dy()) + 0.5 - device.dy()) / device.m22();
  };
  if (trace.readings) {
    painter.setPen(QPen(kCurve, std::max(1.0, line / 8)));
  } else {
    // Columns stand side by side as a band, one device pixel wide (a cosmetic pen, many times
    // faster than a wide one) on the middles of the pixels: smoothed where it climbs or falls
    // from one column to the next, and as strong as a wider line where it runs level.
    QPen band(kCurve, 1);
    band.setCosmetic(true);
    painter.setPen(band);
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
      to(QPointF(cx, onRow(y(col.first))), col.breakBefore || !drawn);
      drawn = true;
      if (col.max != col.min) {
        polyline << QPointF(cx, onRow(y(col.min))) << QPointF(cx, onRow(y(col.max)));
      }
      polyline << QPointF(cx, onRow(y(col.last)));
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
