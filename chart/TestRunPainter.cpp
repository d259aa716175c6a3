#include "chart/TestRunPainter.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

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

void paintTestRunCurve(QPainter& painter, const QRectF& rect, const TestRun& run,
                       const std::vector<CurvePoint>& points, const TestRunCurveStyle& style) {
  painter.save();
  painter.fillRect(rect, Qt::white);
  painter.setRenderHint(QPainter::Antialiasing, style.smoothLines);
  QFont font = painter.font();
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(style.fontPx))));
  painter.setFont(font);
  const QFontMetricsF fm(font, painter.device());
  const double line = fm.height();

  // The resistance axis: whole decades around every value shown.
  double lo = 0, hi = 0;
  bool any = false;
  const auto take = [&](double v) {
    if (!(v > 0)) return;
    lo = any ? std::min(lo, v) : v;
    hi = any ? std::max(hi, v) : v;
    any = true;
  };
  for (const CurvePoint& p : points) take(p.ohms);
  for (const auto& m : run.marks)
    if (m) take(*m);
  int decadeLo = any ? static_cast<int>(std::floor(std::log10(lo))) : 6;
  int decadeHi = any ? static_cast<int>(std::ceil(std::log10(hi))) : 9;
  if (decadeHi <= decadeLo) decadeHi = decadeLo + 1;

  const double labelWidth = fm.horizontalAdvance(QStringLiteral("1000 M\u03A9")) + line * 0.5;
  const QRectF plot(rect.left() + labelWidth, rect.top() + line * 1.5,
                    std::max(1.0, rect.width() - labelWidth - line),
                    std::max(1.0, rect.height() - line * 4));
  const double seconds = axisSeconds(run);
  const auto x = [&](double t) { return plot.left() + plot.width() * t / seconds; };
  const auto y = [&](double ohms) {
    const double f = (std::log10(ohms) - decadeLo) / (decadeHi - decadeLo);
    return plot.bottom() - plot.height() * std::clamp(f, 0.0, 1.0);
  };

  // Grid and labels: every decade, and seconds at a round step.
  painter.setPen(QPen(kGrid, 0));
  for (int d = decadeLo; d <= decadeHi; ++d) {
    const double v = std::pow(10.0, d);
    painter.setPen(QPen(kGrid, 0));
    painter.drawLine(QPointF(plot.left(), y(v)), QPointF(plot.right(), y(v)));
    painter.setPen(Qt::black);
    painter.drawText(QRectF(rect.left(), y(v) - line / 2, labelWidth - line * 0.3, line),
                     Qt::AlignRight | Qt::AlignVCenter, decadeText(d));
  }
  const double steps[] = {5, 10, 15, 30, 60, 120, 300, 600, 1200, 1800, 3600};
  double step = steps[std::size(steps) - 1];
  for (double s : steps)
    if (seconds / s <= 8) {
      step = s;
      break;
    }
  for (double t = 0; t <= seconds; t += step) {
    painter.setPen(QPen(kGrid, 0));
    painter.drawLine(QPointF(x(t), plot.top()), QPointF(x(t), plot.bottom()));
    painter.setPen(Qt::black);
    painter.drawText(QRectF(x(t) - 40, plot.bottom() + line * 0.2, 80, line), Qt::AlignCenter,
                     QString::fromStdString(secondsText(t)));
  }
  painter.drawText(QRectF(plot.left(), plot.bottom() + line * 1.3, plot.width(), line),
                   Qt::AlignCenter, QStringLiteral("seconds since the start of the test"));
  painter.setPen(QPen(Qt::black, 0));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(plot);

  // The marks and the values read there.
  for (const Mark& m : kShownMarks) {
    const double t = kTestMarksS[static_cast<size_t>(m.which)];
    if (t > seconds) continue;
    QPen pen(kMark, 0, Qt::DashLine);
    painter.setPen(pen);
    painter.drawLine(QPointF(x(t), plot.top()), QPointF(x(t), plot.bottom()));
    painter.drawText(QRectF(x(t) - 60, rect.top(), 120, line * 1.4), Qt::AlignCenter,
                     QString::fromLatin1(m.label));
    if (const auto& v = run.at(m.which)) {
      painter.setBrush(kMark);
      painter.drawEllipse(QPointF(x(t), y(*v)), line * 0.25, line * 0.25);
      painter.setBrush(Qt::NoBrush);
      // The value beside its point, on the left where the right would leave the plot.
      const QString value = QString::fromStdString(ohmsText(v));
      const double width = fm.horizontalAdvance(value);
      const double left =
          x(t) + line * 0.4 + width > plot.right() ? x(t) - line * 0.4 - width : x(t) + line * 0.4;
      painter.drawText(QPointF(left, y(*v) + line), value);
    }
  }

  // The curve: readings that follow each other are joined.
  painter.setClipRect(plot);
  painter.setPen(QPen(kCurve, std::max(1.0, line / 8)));
  QPainterPath path;
  bool started = false;
  for (const CurvePoint& p : points) {
    if (!(p.ohms > 0)) {  // not a number of ohms: the line breaks
      started = false;
      continue;
    }
    const QPointF at(x(p.t), y(p.ohms));
    if (started)
      path.lineTo(at);
    else
      path.moveTo(at);
    started = true;
  }
  painter.drawPath(path);
  if (points.size() == 1 && points[0].ohms > 0)
    painter.drawPoint(QPointF(x(points[0].t), y(points[0].ohms)));
  painter.restore();
}

}  // namespace kx
