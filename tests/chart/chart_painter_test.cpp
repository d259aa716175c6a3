// The drawn chart: its texts in Unicode (the ohm sign), log decades for ohms, the statistics
// under it, and a spike of one record among a hundred thousand still visible in the image.

#include <gtest/gtest.h>

#include <QImage>
#include <QPaintEngine>
#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "chart/ChartData.h"
#include "chart/ChartFiles.h"
#include "chart/TestRunPainter.h"
#include "records/RecordTable.h"
#include "tests/chart/PaintRecorder.h"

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
  EXPECT_TRUE(texts.contains(QStringLiteral("1 record \u00b7 1 not a number (gaps)")));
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

// Every label inside the picture, whatever the output's size and style: a day's rollover at
// the right-hand end of the time axis, an empty chart, a single record, a long span. A single
// record (or several at one instant) stands in the middle of its frame, not on its edge.
TEST(ChartPainter, EveryLabelInsideAndASingleInstantInTheMiddle) {
  struct Chart {
    const char* name;
    ChartData data;
  };
  std::vector<Chart> charts;
  {
    ChartBuilder b(".");
    for (int h : {20, 22, 23}) b.add(h * 3'600'000, "230", "V");
    b.add(3'600'000, "231", "V");  // 01:00 the next day
    charts.push_back({"rollover", b.finish()});
  }
  {
    ChartBuilder b(".");
    for (int ms : {kMsPerDay - 20'000, kMsPerDay - 10'000, 0, 10'000, 20'000})
      b.add(ms, "230", "V");  // 23:59:40 to 00:00:20 the next day
    charts.push_back({"rollover in seconds", b.finish()});
  }
  charts.push_back({"empty", buildChart(RecordTable(), ".")});
  {
    ChartBuilder b(".");
    b.add(12 * 3'600'000 + 34'567, "1.5", "G\xA6\xB8");
    charts.push_back({"single", b.finish()});
  }
  {
    ChartBuilder b(".");
    for (int i = 0; i < 3; ++i) b.add(23 * 3'600'000 + 59 * 60'000 + 59'999, "500", "V");
    charts.push_back({"one instant at midnight", b.finish()});
  }
  {
    ChartBuilder b(".");
    for (int i = 0; i < 2000; ++i) b.add((i * 47'000) % kMsPerDay, "2.5", "M\xA6\xB8");
    charts.push_back({"days", b.finish()});
  }
  struct Output {
    const char* name;
    QSize size;
    ChartStyle style;
  };
  // The command line's default image, a small one, a wide one, and the report's chart page
  // (96 dpi units, 13 px text, a title); the preview's view is the default style at its size.
  const Output outputs[] = {
      {"image", {1200, 700}, {}},
      {"small", {240, 160}, {}},
      {"wide", {2000, 300}, {}},
      {"report page", {1047, 718}, {13, QStringLiteral("Readings"), false, {}}}};
  for (const Chart& c : charts) {
    for (const Output& o : outputs) {
      SCOPED_TRACE(std::string(c.name) + ", " + o.name);
      PaintRecorder device(o.size);
      {
        QPainter p(&device);
        paintChart(p, QRectF(QPointF(0, 0), QSizeF(o.size)), c.data, o.style);
      }
      ASSERT_FALSE(device.texts().empty());
      const QRectF picture(QPointF(0, 0), QSizeF(o.size));
      for (const auto& t : device.texts())
        EXPECT_TRUE(picture.contains(t.box))
            << t.text.toStdString() << " at " << t.box.left() << ".." << t.box.right() << ", "
            << t.box.top() << ".." << t.box.bottom();
      if (std::string_view(c.name).starts_with("single") ||
          std::string_view(c.name).starts_with("one instant")) {
        ASSERT_EQ(device.marks().size(), 1u);
        const QPointF mark = device.marks().front().center();
        // The frame: the rectangle drawn last around the mark.
        std::optional<QRectF> frame;
        for (const QRectF& r : device.rects())
          if (r.contains(mark) && r != picture) frame = r;
        ASSERT_TRUE(frame.has_value());
        EXPECT_NEAR(mark.x(), frame->center().x(), 2.0);
      }
    }
  }
}

// On a run of any length the mark labels and the values read there stand clear of each other:
// where the marks crowd together one is moved beside its line or left out.
TEST(TestRunPainter, MarkLabelsAndValuesNeverOverprint) {
  for (const int seconds : {65, 700, 3 * 3600, 116 * 86400}) {
    SCOPED_TRACE(seconds);
    RecordTable t;
    const int step = std::max(1, seconds / 20'000);
    for (int s = 0; s <= seconds; s += step)
      t.append(s + 1, static_cast<int32_t>((36'000'000LL + s * 1000LL) % kMsPerDay),
               std::to_string(100 + s % 900), "M\xA6\xB8", "IR:1000V 40G\xA6\xB8", "Timed");
    TestRun run;
    run.lastRow = t.count() - 1;
    run.records = t.count();
    run.durationS = seconds;
    run.marks = {115e6, 130e6, 160e6, 700e6};
    PaintRecorder device(QSize(700, 420));
    {
      QPainter p(&device);
      paintTestRunCurve(p, QRectF(0, 0, 700, 420), run, testRunReadings(t.view(), run, "."));
    }
    std::vector<PaintRecorder::Text> labels;
    for (const auto& text : device.texts())
      if (text.text.endsWith(QStringLiteral(" s")) || text.text.endsWith(QStringLiteral("min")) ||
          (text.text.contains(QChar(0x03A9)) && text.box.left() > 100))
        labels.push_back(text);
    EXPECT_GE(labels.size(), 3u);
    for (size_t i = 0; i < labels.size(); ++i)
      for (size_t j = i + 1; j < labels.size(); ++j)
        EXPECT_FALSE(labels[i].box.intersects(labels[j].box))
            << labels[i].text.toStdString() << " and " << labels[j].text.toStdString();
  }
}

// A run that stays at a round resistance (100 MΩ, the usual minimum, or 1 GΩ) lies on the foot
// of its frame, where the seconds are written: the values read at the marks go above their points,
// inside the frame, and no text is drawn over another ("30" and "100 MΩ" never read "30100 MΩ").
TEST(TestRunPainter, ValuesAtTheFrameFootClearOfTheAxisLabels) {
  struct Case {
    const char* value;
    const char* unit;
    double ohms;
    int seconds;
    size_t values;  // the marks within the run: 30 s, 1 min, 10 min
  };
  const Case cases[] = {{"100", "M\xA6\xB8", 100e6, 65, 2},
                        {"1", "G\xA6\xB8", 1e9, 65, 2},
                        {"100", "M\xA6\xB8", 100e6, 700, 3},
                        {"10", "G\xA6\xB8", 10e9, 1200, 3}};
  for (const Case& c : cases) {
    for (const QSize size : {QSize(700, 420), QSize(1047, 330)}) {
      SCOPED_TRACE(std::to_string(c.ohms) + " ohms, " + std::to_string(c.seconds) + " s, " +
                   std::to_string(size.width()) + "x" + std::to_string(size.height()));
      RecordTable t;
      const int step = std::max(1, c.seconds / 2000);
      for (int s = 0; s <= c.seconds; s += step)
        t.append(s + 1, 36'000'000 + s * 1000, c.value, c.unit, "IR:1000V 40G\xA6\xB8", "Timed");
      TestRun run;
      run.lastRow = t.count() - 1;
      run.records = t.count();
      run.durationS = c.seconds;
      run.marks = {c.ohms, c.ohms, c.ohms, std::nullopt};
      if (c.seconds >= 600) run.marks[static_cast<size_t>(TestMark::R600)] = c.ohms;
      PaintRecorder device(size);
      {
        QPainter p(&device);
        paintTestRunCurve(p, QRectF(QPointF(0, 0), QSizeF(size)), run,
                          testRunReadings(t.view(), run, "."));
      }
      // The frame: the one rectangle drawn that is not the whole picture.
      std::optional<QRectF> frame;
      for (const QRectF& r : device.rects())
        if (r != QRectF(QPointF(0, 0), QSizeF(size))) frame = r;
      ASSERT_TRUE(frame.has_value());
      const auto& texts = device.texts();
      size_t values = 0;
      for (const auto& text : texts) {
        if (!text.text.contains(QChar(0x03A9)) || text.box.right() <= frame->left()) continue;
        ++values;  // right of the decades' labels: a value read at a mark
        EXPECT_TRUE(frame->adjusted(-0.5, -0.5, 0.5, 0.5).contains(text.box))
            << text.text.toStdString() << " at " << text.box.top() << ".." << text.box.bottom()
            << ", the frame " << frame->top() << ".." << frame->bottom();
      }
      EXPECT_EQ(values, c.values);
      for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = i + 1; j < texts.size(); ++j)
          EXPECT_FALSE(texts[i].box.intersects(texts[j].box))
              << texts[i].text.toStdString() << " and " << texts[j].text.toStdString();
    }
  }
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

// A stored run's readings reduce as the table's do: per column the true minimum and maximum of
// the readings in it, the readings themselves when they are few, and a break after a reading
// that is not a number.
TEST(TestRunPainter, StoredReadingsReduceToEachColumnsExtremes) {
  struct Case {
    const char* what;
    size_t count;
    int columns;
  };
  const Case cases[] = {
      {"more readings than columns", 5000, 37},
      {"about as many", 300, 299},
      {"fewer readings than columns", 40, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CurvePoint> points;
    uint32_t seed = 12345;
    const auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (size_t i = 0; i < c.count; ++i) {
      const double ohms = next() % 17 == 0 ? std::nan("") : 1e6 * (1 + next() % 1000);
      points.push_back({static_cast<double>(i) * 0.25, ohms});
    }
    const double seconds = static_cast<double>(c.count) * 0.25 + 1;
    const ChartTrace trace = curveTrace(points, seconds, c.columns);
    if (c.count <= static_cast<size_t>(c.columns)) {
      ASSERT_TRUE(trace.readings);
      size_t numbers = 0;
      bool gap = true;
      for (const CurvePoint& p : points) {
        if (std::isnan(p.ohms)) {
          gap = true;
          continue;
        }
        ASSERT_LT(numbers, trace.points.size());
        EXPECT_EQ(trace.points[numbers].value, p.ohms);
        EXPECT_EQ(trace.points[numbers].breakBefore, gap);
        ++numbers;
        gap = false;
      }
      EXPECT_EQ(numbers, trace.points.size());
      continue;
    }
    ASSERT_FALSE(trace.readings);
    ASSERT_EQ(trace.columns.size(), static_cast<size_t>(c.columns));
    const double width = (std::ceil(seconds * 1000) + 1) / c.columns;
    for (int col = 0; col < c.columns; ++col) {
      std::optional<double> lo, hi;
      for (const CurvePoint& p : points) {
        const auto at = static_cast<int>(std::llround(p.t * 1000) / width);
        if (at != col || std::isnan(p.ohms)) continue;
        lo = std::min(lo.value_or(p.ohms), p.ohms);
        hi = std::max(hi.value_or(p.ohms), p.ohms);
      }
      const ChartColumn& got = trace.columns[static_cast<size_t>(col)];
      ASSERT_EQ(got.used, lo.has_value()) << "column " << col;
      if (!lo) continue;
      EXPECT_EQ(got.min, *lo) << "column " << col;
      EXPECT_EQ(got.max, *hi) << "column " << col;
    }
  }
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
