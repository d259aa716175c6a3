// The drawn chart: its texts in Unicode (the ohm sign), log decades for ohms, the statistics
// under it, and a spike of one record among a hundred thousand still visible in the image.

#include <gtest/gtest.h>

#include <QImage>
#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstdint>

#include "chart/ChartData.h"
#include "chart/ChartFiles.h"
#include "records/RecordTable.h"

namespace kx {
namespace {

const QString kOhm = QString(QChar(0x03A9));

// Every text the SVG shows. Text is written in runs of one script each ("1 M", then the
// Greek "Ω"); a run that starts where the one before ends on the same line is joined to it.
QStringList svgTexts(const QByteArray& svg) {
  QStringList texts;
  double lastX = 0, lastY = -1, lastEnd = 0;
  QXmlStreamReader xml(svg);
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"text") continue;
    const double x = xml.attributes().value(QStringLiteral("x")).toDouble();
    const double y = xml.attributes().value(QStringLiteral("y")).toDouble();
    const double size = xml.attributes().value(QStringLiteral("font-size")).toDouble();
    const QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
    if (!texts.isEmpty() && y == lastY && x > lastX && x <= lastEnd)
      texts.back() += text;
    else
      texts << text;
    lastX = x;
    lastY = y;
    lastEnd = x + text.size() * size * 0.9 + 1;  // at most this wide
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  for (QString& t : texts) t = t.trimmed();
  return texts;
}

// A reading a second; volts first, then resistance rising by decades with one OL.
ChartData mixedChart() {
  ChartBuilder b(".");
  int32_t ms = 14 * 3'600'000;
  for (int i = 0; i < 60; ++i, ms += 1000) b.add(ms, i % 2 ? "230.5" : "229.5", "V");
  const char* ohms[][2] = {{"1.5", "M\xA6\xB8"}, {"15", "M\xA6\xB8"},  {"OL", "M\xA6\xB8"},
                           {"150", "M\xA6\xB8"}, {"1.5", "G\xA6\xB8"}, {"15", "G\xA6\xB8"}};
  for (const auto& [v, u] : ohms) b.add(ms += 1000, v, u);
  return b.finish();
}

TEST(ChartPainter, TextsLegendDecadesAndStatistics) {
  const QStringList texts = svgTexts(chartSvg(mixedChart(), QSize(1000, 600)));
  for (const QString& expected : {
           QStringLiteral("Voltage (V)"),
           QStringLiteral("Resistance (%1, logarithmic)").arg(kOhm),
           // Decades of the logarithmic axis.
           QStringLiteral("1 M%1").arg(kOhm),
           QStringLiteral("10 M%1").arg(kOhm),
           QStringLiteral("100 M%1").arg(kOhm),
           QStringLiteral("1 G%1").arg(kOhm),
           QStringLiteral("100 G%1").arg(kOhm),
           // Statistics: count, minimum, maximum, mean of each series.
           QStringLiteral("Count"),
           QStringLiteral("Mean"),
           QStringLiteral("60"),
           QStringLiteral("229.5 V"),
           QStringLiteral("230.5 V"),
           QStringLiteral("230 V"),
           QStringLiteral("5"),
           QStringLiteral("1.5 M%1").arg(kOhm),
           QStringLiteral("15 G%1").arg(kOhm),
           QStringLiteral("3.333 G%1").arg(kOhm),
           QStringLiteral("66 records \u00b7 1 not a number (gaps)"),
           // The time axis: times of day.
           QStringLiteral("14:00:00"),
       })
    EXPECT_TRUE(texts.contains(expected)) << expected.toStdString() << " not in\n"
                                          << texts.join(u'|').toStdString();
}

TEST(ChartPainter, EmptyTableDrawsAFrameWithANotice) {
  RecordTable t;
  t.append(1, 1000, "OL", "M\xA6\xB8", "", "");
  const QStringList texts = svgTexts(chartSvg(buildChart(t, "."), QSize(600, 400)));
  EXPECT_TRUE(texts.contains(QStringLiteral("No readings to chart")));
  EXPECT_TRUE(texts.contains(QStringLiteral("1 records \u00b7 1 not a number (gaps)")));
}

TEST(ChartPainter, DaysAfterTheFirstAreMarkedOnTheTimeAxis) {
  ChartBuilder b(".");
  for (int h : {20, 23, 2, 5}) b.add(h * 3'600'000, "1", "V");
  const QStringList texts = svgTexts(chartSvg(b.finish(), QSize(1000, 600)));
  // 20:00 to 05:00 the next day: labels of the first day, then of the second.
  const QStringList firstDay = texts.filter(QRegularExpression(QStringLiteral("^2[0-3]:00$")));
  const QStringList secondDay =
      texts.filter(QRegularExpression(QStringLiteral("^0[0-5]:00 \\+1d$")));
  EXPECT_FALSE(firstDay.isEmpty()) << texts.join(u'|').toStdString();
  EXPECT_FALSE(secondDay.isEmpty()) << texts.join(u'|').toStdString();
  EXPECT_TRUE(texts.filter(QStringLiteral("+2d")).isEmpty());
}

// The rows of the image in which the resistance line's colour appears.
int orangeRows(const QImage& image) {
  int rows = 0;
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = image.width() / 10; x < image.width() * 9 / 10; ++x) {
      const QRgb c = line[x];
      if (qRed(c) > 160 && qGreen(c) > 40 && qGreen(c) < 130 && qBlue(c) < 70) {
        ++rows;
        break;
      }
    }
  }
  return rows;
}

TEST(ChartPainter, ASpikeOfOneRecordStaysVisible) {
  auto chart = [](bool spike) {
    ChartBuilder b(".");
    for (int i = 0; i < 100'000; ++i)
      b.add(i * 500, spike && i == 43'210 ? "9" : "100", "G\xA6\xB8");
    return b.finish();
  };
  const QImage flat = chartImage(chart(false), QSize(800, 500));
  const QImage spiked = chartImage(chart(true), QSize(800, 500));
  // 100 GΩ steady: the line, and the legend and statistics swatches, a few rows each.
  EXPECT_LT(orangeRows(flat), 20);
  // The one reading of 9 GΩ draws down across a good part of the panel.
  EXPECT_GT(orangeRows(spiked), orangeRows(flat) + 60);
}

// A stretch of time marked on the ohms panel is shaded behind the curve, within its columns
// only; the volts panel is left alone.
TEST(ChartPainter, MarkedStretchesShadeTheOhmsPanel) {
  const ChartData data = mixedChart();  // 60 s of volts, then 6 s of ohms
  const QImage plain = chartImage(data, QSize(800, 600));
  ChartStyle style;
  const int64_t span = data.axisSpanMs();
  style.ohmsBands = {{span / 4, span / 2}};
  const QImage marked = chartImage(data, QSize(800, 600), style);
  // The pixels the mark changed, and the box around them.
  int changed = 0, left = 800, right = -1, top = 600;
  for (int y = 0; y < 600; ++y)
    for (int x = 0; x < 800; ++x)
      if (plain.pixel(x, y) != marked.pixel(x, y)) {
        ++changed;
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y);
      }
  EXPECT_GT(changed, 10'000);
  // A quarter of the plot's width (about 700 pixels) wide, in the lower panel only.
  EXPECT_NEAR(right - left, 700 / 4, 20);
  EXPECT_GT(top, 600 / 3);
}

}  // namespace
}  // namespace kx
