#include "chart/ChartPainter.h"

#include <QFontMetricsF>
#include <QPolygonF>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "core/Cp936.h"
#include "records/RecordTable.h"

namespace kx {
namespace {

const QString& ohmSign() {
  static const QString sign = QString::fromStdString(cp936ToUtf8("\xA6\xB8"));
  return sign;
}

QColor seriesColor(UnitFamily f) {
  return f == UnitFamily::Volts ? QColor(0x1f, 0x5f, 0xbf) : QColor(0xc8, 0x4a, 0x00);
}

QString seriesName(UnitFamily f) {
  return f == UnitFamily::Volts ? QStringLiteral("Voltage (V)")
                                : QStringLiteral("Resistance (%1, logarithmic)").arg(ohmSign());
}

// Four significant digits, no exponent for the numbers a meter shows.
QString numberText(double v) {
  if (v == 0) return QStringLiteral("0");
  if (std::fabs(v) >= 1e4) return QString::number(v, 'f', 0);
  return QString::number(v, 'g', 4);
}

// ---- value axes ----

struct Tick {
  double value;  // in volts or ohms
  QString label;
};

struct ValueAxis {
  bool log = false;
  double lo = 0, hi = 1;  // log10 of the values on a logarithmic axis
  std::vector<Tick> ticks;
  std::vector<double> minor;  // values of the lighter lines between the decades

  double position(double v) const {
    if (!log) return v;
    return v > 0 ? std::log10(v) : lo;
  }
  // The y coordinate of a value in `r`; values beyond the axis are drawn at its edge.
  double y(double v, const QRectF& r) const {
    const double u = std::clamp((position(v) - lo) / (hi - lo), -0.02, 1.02);
    return r.bottom() - u * r.height();
  }
};

double niceStep(double raw) {
  const double e = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / e;
  return (f <= 1 ? 1 : f <= 2 ? 2 : f <= 5 ? 5 : 10) * e;
}

ValueAxis linearAxis(double min, double max, int maxTicks) {
  if (max - min < 1e-9 * std::max(1.0, std::fabs(max))) {
    const double pad = std::max(std::fabs(max) * 0.1, 1.0);
    min -= pad;
    max += pad;
  }
  const double step = niceStep((max - min) / std::max(maxTicks, 2));
  ValueAxis a;
  const double first = std::floor(min / step), last = std::ceil(max / step);
  a.lo = first * step;
  a.hi = last * step;
  const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(step))));
  const int count = static_cast<int>(std::clamp(last - first, 0.0, 1000.0));
  for (int k = 0; k <= count; ++k) {
    const double v = (first + k) * step;
    a.ticks.push_back({v, QString::number(v == 0 ? 0.0 : v, 'f', decimals) + QStringLiteral(" V")});
  }
  return a;
}

ValueAxis logAxis(double minPositive, double max, int maxTicks) {
  ValueAxis a;
  a.log = true;
  if (!(minPositive > 0)) minPositive = max > 0 ? max : 1;
  if (!(max > 0)) max = minPositive;
  const int lo = static_cast<int>(std::floor(std::log10(minPositive) + 1e-9));
  int hi = static_cast<int>(std::ceil(std::log10(max) - 1e-9));
  if (hi <= lo) hi = lo + 1;
  a.lo = lo;
  a.hi = hi;
  const int every = std::max(1, (hi - lo + maxTicks - 1) / std::max(maxTicks, 1));
  for (int d = lo; d <= hi; ++d) {
    const double v = std::pow(10.0, d);
    if ((d - lo) % every == 0) a.ticks.push_back({v, chartValueText(UnitFamily::Ohms, v)});
    if (d < hi && every == 1 && hi - lo <= 6)
      for (int m = 2; m <= 9; ++m) a.minor.push_back(m * v);
  }
  return a;
}

// The axis spans the values on the chart's time axis.
ValueAxis axisOf(const ChartData& data, const ChartSeries& s, int maxTicks, int columns) {
  double min = s.stats.min, max = s.stats.max;
  const std::optional<ReadingPyramid::Extent> e = extentOf(data, s.family);
  if (e) {
    min = e->min;
    max = e->max;
  }
  if (s.family == UnitFamily::Volts) return linearAxis(min, max, maxTicks);
  // The smallest value above zero (a reading of 0 Ω has no place on a logarithmic axis and is
  // drawn at its lower edge): where a value of zero or less is shown, from the columns.
  double minPositive = min;
  if (e && !(min > 0)) {
    minPositive = 0;
    auto take = [&](double v) {
      if (v > 0 && (minPositive == 0 || v < minPositive)) minPositive = v;
    };
    const ChartTrace t = traceOf(data, s.family, columns);
    for (const ChartColumn& c : t.columns)
      if (c.used)
        for (double v : {c.min, c.first, c.last}) take(v);
    for (const ChartReadingAt& r : t.points) take(r.value);
  }
  return logAxis(minPositive, max, maxTicks);
}

// ---- time axis ----

struct TimeTick {
  double elapsedMs;
  QString label;
};

// The axis begins `leadMs` before the first record.
std::vector<TimeTick> timeTicks(const ChartData& data, int64_t leadMs, int maxTicks) {
  static constexpr int64_t kSteps[] = {
      1'000,      2'000,      5'000,      10'000,     15'000,      30'000,     60'000,
      120'000,    300'000,    600'000,    900'000,    1'800'000,   3'600'000,  7'200'000,
      10'800'000, 21'600'000, 43'200'000, 86'400'000, 172'800'000, 604'800'000};
  const int64_t span = data.axisSpanMs();
  int64_t step = 0;
  for (int64_t s : kSteps)
    if (span / s <= maxTicks) {
      step = s;
      break;
    }
  if (step == 0) step = (span / maxTicks / kSteps[19] + 1) * kSteps[19];
  std::vector<TimeTick> ticks;
  // Ticks fall on whole multiples of the step since the first day's midnight (the lead is at
  // most half a second, so the axis never begins before it).
  const int64_t start = int64_t{data.startDay} * kMsPerDay + data.startMs - leadMs;
  for (int64_t abs = (start + step - 1) / step * step; abs - start <= span; abs += step) {
    const int64_t day = abs / kMsPerDay, tod = abs % kMsPerDay;
    const int64_t h = tod / 3'600'000, m = tod / 60'000 % 60, sec = tod / 1000 % 60;
    QString label = step < 60'000
                        ? QString::asprintf("%02lld:%02lld:%02lld", static_cast<long long>(h),
                                            static_cast<long long>(m), static_cast<long long>(sec))
                        : QString::asprintf("%02lld:%02lld", static_cast<long long>(h),
                                            static_cast<long long>(m));
    if (day > 0) label += QStringLiteral(" +%1d").arg(day);
    ticks.push_back({static_cast<double>(abs - start), label});
  }
  return ticks;
}

// ---- drawing ----

// The median step between neighbouring readings across the time axis (0: fewer than two).
double medianStep(const std::vector<double>& xs) {
  if (xs.size() < 2) return 0;
  std::vector<double> steps(xs.size() - 1);
  for (size_t k = 0; k + 1 < xs.size(); ++k) steps[k] = xs[k + 1] - xs[k];
  std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2),
                   steps.end());
  return steps[steps.size() / 2];
}
// Where readings lie far apart on the time axis, each gets a mark, so that a line between two
// of them does not look like readings along it.
bool farApart(const std::vector<double>& xs, double penWidth) {
  return medianStep(xs) >= penWidth * 5;
}

void drawSeries(QPainter& p, const QRectF& panel, const ChartData& data, const ChartSeries& s,
                const ValueAxis& axis, double penWidth) {
  // One column per device pixel of the panel's width.
  const double deviceScale = std::hypot(p.deviceTransform().m11(), p.deviceTransform().m12());
  const double deviceWidth = panel.width() * deviceScale;
  const int columns = std::clamp(static_cast<int>(std::lround(deviceWidth)), 1, 1 << 15);
  const ChartTrace trace = traceOf(data, s.family, columns);
  const double colWidth = panel.width() / columns;
  const double span = static_cast<double>(data.axisSpanMs());
  const int64_t from = data.axisFromMs();

  auto xOf = [&](const ChartReadingAt& r) {
    return panel.left() + static_cast<double>(r.elapsedMs - from) / span * panel.width();
  };
  std::vector<double> xs;  // where the readings or used columns stand within the panel
  if (trace.readings) {
    for (const ChartReadingAt& r : trace.points)
      if (xOf(r) >= panel.left() && xOf(r) <= panel.right()) xs.push_back(xOf(r));
  } else {
    for (int c = 0; c < columns; ++c)
      if (trace.columns[static_cast<size_t>(c)].used)
        xs.push_back(panel.left() + (c + 0.5) * colWidth);
  }
  // Columns, and readings a few pixels apart, are drawn one pixel wide: the strokes stand side
  // by side as a band, and a thin line is drawn many times faster than a wide one.
  const bool dense = !trace.readings || medianStep(xs) < 4 * penWidth;
  const double lineWidth = dense ? std::min(penWidth, 1 / deviceScale) : penWidth;
  // Smooth edges show nothing on such strokes either, and cost several times their drawing.
  if (dense) p.setRenderHint(QPainter::Antialiasing, false);

  // The line goes out in short polylines: the stroker's cost grows faster than the length of
  // one long, self-overlapping line.
  const QColor color = seriesColor(s.family);
  p.setPen(QPen(color, lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  constexpr int kChunk = 64;
  QPolygonF line;
  auto flush = [&](bool keepEnd) {
    if (line.size() >= 2) p.drawPolyline(line);
    const QPointF end = line.isEmpty() ? QPointF() : line.back();
    line.clear();
    if (keepEnd) line << end;
  };
  std::vector<QPointF> dots;
  int segment = 0;  // entries in the current joined run
  QPointF segmentStart;
  bool segmentMoved = false;  // its points are not all at one place
  auto endSegment = [&] {
    // A lone value (one column, or readings at one instant and height) is a dot: a line of it
    // would not show.
    if (segment > 0 && !segmentMoved) dots.push_back(segmentStart);
    segment = 0;
  };
  auto begin = [&](bool breakBefore) {
    if (breakBefore || segment == 0) {
      endSegment();
      flush(false);
    } else if (line.size() >= kChunk) {
      flush(true);
    }
    ++segment;
  };
  auto put = [&](const QPointF& at) {
    if (segment == 1 && line.isEmpty()) {
      segmentStart = at;
      segmentMoved = false;
    } else if (at != segmentStart) {
      segmentMoved = true;
    }
    line << at;
  };

  if (trace.readings) {
    // Few readings: each where it was taken, joined to the next.
    for (const ChartReadingAt& r : trace.points) {
      begin(r.breakBefore);
      put(QPointF(xOf(r), axis.y(r.value, panel)));
    }
    endSegment();
    flush(false);
    if (farApart(xs, penWidth))
      for (const ChartReadingAt& r : trace.points)
        dots.emplace_back(xOf(r), axis.y(r.value, panel));
  } else {
    for (int c = 0; c < columns; ++c) {
      const ChartColumn& col = trace.columns[static_cast<size_t>(c)];
      if (!col.used) continue;
      const double x = panel.left() + (c + 0.5) * colWidth;
      const QPointF in(x, axis.y(col.first, panel));
      begin(col.breakBefore);
      put(in);
      // The column's extent where it reaches beyond the line through it (a spike), by more
      // than a sliver of the line's width.
      const QPointF out(x, axis.y(col.last, panel));
      const double top = axis.y(col.max, panel), bottom = axis.y(col.min, panel);
      if (bottom - std::max(in.y(), out.y()) > penWidth / 4 ||
          std::min(in.y(), out.y()) - top > penWidth / 4) {
        put(QPointF(x, bottom));
        put(QPointF(x, top));
      }
      // (A step of less than a sliver is left out: the stroker draws such stubs as bumps.)
      if (std::abs(out.y() - in.y()) > penWidth / 4 || bottom - top > penWidth / 4) put(out);
    }
    endSegment();
    flush(false);
    if (farApart(xs, penWidth))
      for (int c = 0; c < columns; ++c) {
        const ChartColumn& col = trace.columns[static_cast<size_t>(c)];
        if (!col.used) continue;
        const double x = panel.left() + (c + 0.5) * colWidth;
        dots.emplace_back(x, axis.y(col.first, panel));
        if (col.last != col.first) dots.emplace_back(x, axis.y(col.last, panel));
      }
  }

  p.setPen(Qt::NoPen);
  p.setBrush(color);
  const double r = penWidth * 1.5;
  for (const QPointF& d : dots) p.drawEllipse(d, r, r);
  p.setBrush(Qt::NoBrush);
}

QString countText(uint64_t n) {
  return QString::number(static_cast<qulonglong>(n));
}

}  // namespace

double ChartGeometry::Panel::y(double value) const {
  const double u = log ? (value > 0 ? std::log10(value) : lo) : value;
  return rect.bottom() - std::clamp((u - lo) / (hi - lo), -0.02, 1.02) * rect.height();
}

QString chartValueText(UnitFamily family, double value) {
  if (family == UnitFamily::Volts) return numberText(value) + QStringLiteral(" V");
  static constexpr std::pair<double, const char*> kPrefixes[] = {
      {1e12, "T"}, {1e9, "G"}, {1e6, "M"}, {1e3, "k"}};
  const double a = std::fabs(value);
  for (const auto& [factor, prefix] : kPrefixes)
    if (a >= factor * (1 - 1e-12))
      return numberText(value / factor) + QLatin1Char(' ') + QLatin1String(prefix) + ohmSign();
  return numberText(value) + QLatin1Char(' ') + ohmSign();
}

ChartGeometry paintChart(QPainter& p, const QRectF& rect, const ChartData& data,
                         const ChartStyle& style) {
  ChartGeometry geometry;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, style.smoothLines);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  // Lay out with text at least 12 units high, so that fonts of whole pixel sizes keep their
  // proportions on any scale of the painter.
  const double f0 = style.fontPx > 0
                        ? style.fontPx
                        : std::clamp(std::min(rect.width() / 75, rect.height() / 40), 4.0, 48.0);
  const double scale = f0 < 12 ? 12 / f0 : 1;
  p.translate(rect.topLeft());
  p.scale(1 / scale, 1 / scale);
  const double W = rect.width() * scale, H = rect.height() * scale, f = f0 * scale;
  p.setClipRect(QRectF(0, 0, W, H));
  p.fillRect(QRectF(0, 0, W, H), Qt::white);

  QFont font = p.font();
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(f))));
  font.setBold(false);
  p.setFont(font);
  QFont bold = font;
  bold.setBold(true);
  const QFontMetricsF fm(font, p.device());
  const double lineH = fm.height();
  const double pad = f;
  const double penWidth = std::max(1.0, f / 8);
  const QColor ink(0x20, 0x20, 0x20), grid(0xe2, 0xe2, 0xe2), minorGrid(0xf0, 0xf0, 0xf0),
      frame(0x70, 0x70, 0x70), muted(0x60, 0x60, 0x60);

  std::vector<const ChartSeries*> shown;
  for (const ChartSeries& s : data.series)
    if (!s.empty()) shown.push_back(&s);

  double y = pad;
  if (!style.title.isEmpty()) {
    p.setFont(bold);
    p.setPen(ink);
    p.drawText(QRectF(pad, y, W - 2 * pad, lineH), Qt::AlignLeft | Qt::AlignVCenter, style.title);
    p.setFont(font);
    y += lineH * 1.3;
  }

  // Legend.
  {
    double x = pad;
    for (const ChartSeries* s : shown) {
      p.setPen(QPen(seriesColor(s->family), penWidth * 2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(x, y + lineH / 2), QPointF(x + 2 * f, y + lineH / 2));
      x += 2.6 * f;
      p.setPen(ink);
      const QString name = seriesName(s->family);
      p.drawText(QRectF(x, y, fm.horizontalAdvance(name) + f, lineH),
                 Qt::AlignLeft | Qt::AlignVCenter, name);
      x += fm.horizontalAdvance(name) + 2 * f;
    }
    y += lineH * 1.5;
  }

  // Heights from the bottom: the statistics, then the time labels.
  const int statRows = static_cast<int>(shown.size()) + (shown.empty() ? 0 : 1) + 1;
  const double rowH = lineH * 1.25;
  const double statsTop = H - pad - statRows * rowH;
  const double plotBottom = statsTop - lineH * 2.2;
  const double plotTop = y;
  const int panels = std::max<int>(1, static_cast<int>(shown.size()));
  const double gap = lineH * 1.6;
  const double panelH = std::max(1.0, (plotBottom - plotTop - gap * (panels - 1)) / panels);
  const int maxYTicks = std::max(2, static_cast<int>(panelH / (lineH * 2.2)));

  std::vector<ValueAxis> axes;
  double labelW = 0;
  for (const ChartSeries* s : shown) {
    axes.push_back(axisOf(data, *s, maxYTicks, std::max(1, static_cast<int>(W))));
    for (const Tick& t : axes.back().ticks)
      labelW = std::max(labelW, fm.horizontalAdvance(t.label));
  }
  const double span = static_cast<double>(data.axisSpanMs());
  // Records less than a second apart (a single one, say) stand in the middle of the axis.
  const int64_t leadMs = (data.axisSpanMs() - data.spanMs) / 2;
  // The time labels stand centred under their ticks: the plot keeps in from the sides as far
  // as the labels at its ends need, so that none is cut off at the edge.
  double plotLeft = pad + labelW + f * 0.6;
  double plotRight = W - pad - fm.horizontalAdvance(QStringLiteral("00:00:00")) / 2;
  double plotW = 1;
  std::vector<TimeTick> tticks;
  for (int pass = 0; pass < 4; ++pass) {
    plotW = std::max(1.0, plotRight - plotLeft);
    const int maxTimeTicks = std::max(
        1,
        static_cast<int>(plotW / (fm.horizontalAdvance(QStringLiteral("00:00:00 +9d")) + 2 * f)));
    tticks = timeTicks(data, leadMs, maxTimeTicks);
    double left = plotLeft, right = plotRight;
    for (const TimeTick& t : tticks) {
      const double u = t.elapsedMs / span, half = fm.horizontalAdvance(t.label) / 2;
      if (u < 1) left = std::max(left, (pad + half - u * plotRight) / (1 - u));
      if (u > 0) right = std::min(right, (W - pad - half - (1 - u) * plotLeft) / u);
    }
    if (left <= plotLeft + 0.01 && right >= plotRight - 0.01) break;
    plotLeft = left;
    plotRight = std::max(right, plotLeft + 1);
  }
  plotW = std::max(1.0, plotRight - plotLeft);

  for (int i = 0; i < panels; ++i) {
    const QRectF panel(plotLeft, plotTop + i * (panelH + gap), plotW, panelH);
    p.setPen(Qt::NoPen);
    if (shown.empty()) {
      p.setPen(QPen(frame, penWidth / 2));
      p.drawRect(panel);
      p.setPen(muted);
      p.drawText(panel, Qt::AlignCenter, QStringLiteral("No readings to chart"));
      break;
    }
    const ValueAxis& axis = axes[static_cast<size_t>(i)];
    p.setPen(QPen(minorGrid, penWidth / 2));
    for (double v : axis.minor) {
      const double yy = axis.y(v, panel);
      p.drawLine(QPointF(panel.left(), yy), QPointF(panel.right(), yy));
    }
    p.setPen(QPen(grid, penWidth / 2));
    for (const TimeTick& t : tticks) {
      const double xx = panel.left() + t.elapsedMs / span * panel.width();
      p.drawLine(QPointF(xx, panel.top()), QPointF(xx, panel.bottom()));
    }
    for (const Tick& t : axis.ticks) {
      const double yy = axis.y(t.value, panel);
      p.setPen(QPen(grid, penWidth / 2));
      p.drawLine(QPointF(panel.left(), yy), QPointF(panel.right(), yy));
      p.setPen(ink);
      p.drawText(QRectF(pad, yy - lineH / 2, labelW, lineH), Qt::AlignRight | Qt::AlignVCenter,
                 t.label);
    }
    if (shown[static_cast<size_t>(i)]->family == UnitFamily::Ohms) {
      for (const auto& [from, to] : style.ohmsBands) {
        const double x0 =
            std::max(panel.left(), panel.left() + static_cast<double>(from) / span * panel.width());
        const double x1 =
            std::min(panel.right(), panel.left() + static_cast<double>(to) / span * panel.width());
        if (x1 >= x0)
          p.fillRect(QRectF(x0, panel.top(), std::max(x1 - x0, penWidth), panel.height()),
                     QColor(0xff, 0xe8, 0xb0, 0x90));
      }
    }
    p.save();
    p.setClipRect(panel.adjusted(-penWidth * 3, -penWidth * 3, penWidth * 3, penWidth * 3));
    drawSeries(p, panel, data, *shown[static_cast<size_t>(i)], axis, penWidth);
    p.restore();
    p.setPen(QPen(frame, penWidth / 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(panel);
    geometry.panels.push_back(
        {shown[static_cast<size_t>(i)]->family,
         QRectF(rect.topLeft() + panel.topLeft() / scale, panel.size() / scale), axis.log, axis.lo,
         axis.hi});
  }

  // Time labels under the last panel.
  p.setPen(ink);
  const double timeY = plotTop + panels * panelH + (panels - 1) * gap + lineH * 0.3;
  for (const TimeTick& t : tticks) {
    const double xx = plotLeft + t.elapsedMs / span * plotW;
    const double w = fm.horizontalAdvance(t.label) + f;
    p.drawText(QRectF(xx - w / 2, timeY, w, lineH), Qt::AlignCenter, t.label);
  }

  // Statistics.
  double sy = statsTop;
  const double nameW = (W - 2 * pad) * 0.36, numW = (W - 2 * pad - nameW) / 4;
  auto cell = [&](int column, const QString& text) {
    const double x = pad + nameW + column * numW;
    p.drawText(QRectF(x, sy, numW, rowH), Qt::AlignRight | Qt::AlignVCenter, text);
  };
  if (!shown.empty()) {
    p.setFont(bold);
    p.setPen(muted);
    p.drawText(QRectF(pad, sy, nameW, rowH), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Series"));
    const char* heads[] = {"Count", "Minimum", "Maximum", "Mean"};
    for (int c = 0; c < 4; ++c) cell(c, QLatin1String(heads[c]));
    p.setFont(font);
    sy += rowH;
    for (const ChartSeries* s : shown) {
      p.setPen(QPen(seriesColor(s->family), penWidth * 2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(pad, sy + rowH / 2), QPointF(pad + 1.4 * f, sy + rowH / 2));
      p.setPen(ink);
      p.drawText(QRectF(pad + 2 * f, sy, nameW - 2 * f, rowH), Qt::AlignLeft | Qt::AlignVCenter,
                 seriesName(s->family));
      cell(0, countText(s->stats.count));
      cell(1, chartValueText(s->family, s->stats.min));
      cell(2, chartValueText(s->family, s->stats.max));
      cell(3, chartValueText(s->family, s->stats.mean()));
      sy += rowH;
    }
  }
  QStringList note{(data.records == 1 ? QStringLiteral("%1 record") : QStringLiteral("%1 records"))
                       .arg(countText(data.records))};
  if (data.gaps) note << QStringLiteral("%1 not a number (gaps)").arg(countText(data.gaps));
  if (data.otherUnits)
    note << QStringLiteral("%1 of other units, not charted").arg(countText(data.otherUnits));
  if (data.untimed) note << QStringLiteral("%1 without a time").arg(countText(data.untimed));
  p.setPen(muted);
  p.drawText(QRectF(pad, sy, W - 2 * pad, rowH), Qt::AlignLeft | Qt::AlignVCenter,
             note.join(QStringLiteral(" \u00b7 ")));
  p.restore();
  geometry.plot = QRectF(rect.left() + plotLeft / scale, rect.top() + plotTop / scale,
                         plotW / scale, (plotBottom - plotTop) / scale);
  return geometry;
}

}  // namespace kx
