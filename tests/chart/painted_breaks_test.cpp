// A reading that is not a number breaks the line in every picture of readings: the chart as
// the command line and the report's chart page draw it, the Trend view following the newest
// readings, the runs panel's curve of a test run and a stored test's curve. Each picture is
// painted into an image whose pixel columns are read: none between the readings either side
// of the OL shows the line, and the lines before and after it are there. KX_SCREENSHOT_DIR,
// when set, receives the pictures.

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "analysis/TestRuns.h"
#include "chart/ChartData.h"
#include "chart/ChartPainter.h"
#include "chart/TestRunPainter.h"
#include "chart/TestRunsView.h"
#include "chart/TrendSeries.h"
#include "chart/TrendView.h"
#include "records/RecordTable.h"

namespace kx {
namespace {

const std::string kMOhm = "M\xA6\xB8";
constexpr int32_t kStart = 9 * 3'600'000;  // 09:00:00
constexpr int kStretchMs = 4000;           // 100 to 110, and 300 to 310, each over 4 s
constexpr int kOlMs = 8000;                // the OL, 4 s after the 110
constexpr int kLastMs = 16'000;            // the 310

// 100 rising to 110, OL, 300 rising to 310, in `unit`, as an insulation test would record
// them: `perStretch` readings over each stretch (2: the readings 100, 110, OL, 300, 310).
void record(RecordTable& t, const std::string& unit, int perStretch) {
  int32_t no = 1;
  const auto add = [&](int ms, const std::string& value) {
    t.append(no++, kStart + ms, value, unit, "IR:1000V 40G\xA6\xB8", "Timed");
  };
  const auto stretch = [&](int fromMs, double from) {
    for (int k = 0; k < perStretch; ++k) {
      char value[16];
      std::snprintf(value, sizeof value, "%.3f", from + 10.0 * k / (perStretch - 1));
      add(fromMs + kStretchMs * k / (perStretch - 1), value);
    }
  };
  stretch(0, 100);
  add(kOlMs, "OL");
  stretch(kOlMs + kStretchMs, 300);
}

// A picture, where its first and last readings stand, and the rows to read.
struct Picture {
  QImage image;
  double firstX = 0, lastX = 0;
  int top = 0, bottom = 0;  // rows [top, bottom); bottom 0: the whole height
};

bool isLine(QRgb c) {
  // The lines are blue (the chart's volts, the run curve): blue well above red and green. The
  // grid, frame and texts are grey, the marks orange.
  return qBlue(c) - std::max(qRed(c), qGreen(c)) >= 40;
}

// The first and last pixel column that shows the line; -1 for none.
std::pair<int, int> lineExtent(const QImage& image) {
  int first = -1, last = -1;
  for (int x = 0; x < image.width(); ++x)
    for (int y = 0; y < image.height(); ++y)
      if (isLine(image.pixel(x, y))) {
        if (first < 0) first = x;
        last = x;
        break;
      }
  return {first, last};
}

// The chart painted as kx3816-cli chart and the report's chart page paint it.
Picture chartPicture(const RecordTable& t, QSize size, const ChartStyle& style) {
  const ChartData data = buildChart(t, ".");
  Picture p{QImage(size, QImage::Format_RGB32)};
  p.image.fill(Qt::white);
  QPainter painter(&p.image);
  const ChartGeometry g = paintChart(painter, QRectF(QPointF(0, 0), QSizeF(size)), data, style);
  const auto x = [&](int64_t ms) {
    return g.plot.left() + static_cast<double>(ms - data.axisFromMs()) /
                               static_cast<double>(data.axisSpanMs()) * g.plot.width();
  };
  p.firstX = x(0);
  p.lastX = x(kLastMs);
  p.top = static_cast<int>(g.plot.top());
  p.bottom = static_cast<int>(g.plot.bottom()) + 4;
  return p;
}

// The Trend view as it follows the newest readings over its first span (2 min).
Picture trendPicture(const RecordTable& t) {
  TrendSeries series(".");
  series.addFrom(t, t.count(), t.count());
  TrendView view(series, t);
  view.resize(1600, 560);
  EXPECT_TRUE(view.following());
  Picture p{view.grab().toImage()};
  const double ratio = p.image.devicePixelRatio();
  p.firstX = view.xOf(0) * ratio;
  p.lastX = view.xOf(kLastMs) * ratio;
  return p;
}

// A curve, and where it begins and ends as found in it.
Picture curvePicture(QImage image) {
  Picture p{std::move(image)};
  const auto [first, last] = lineExtent(p.image);
  p.firstX = first;
  p.lastX = last;
  return p;
}

// The runs panel with the run of the readings selected: its curve.
Picture runsPanelPicture(const RecordTable& t) {
  TestRunsView view;
  view.resize(900, 760);
  view.setRecords(t.view());
  EXPECT_EQ(view.runs().size(), 1u);
  EXPECT_EQ(view.currentRun(), 0);
  view.show();
  QWidget* curve = view.findChild<QWidget*>("TestRunCurve");
  if (!curve) {
    ADD_FAILURE() << "no TestRunCurve";
    return {};
  }
  return curvePicture(curve->grab().toImage());
}

// A test's curve as stored in the history, drawn as the History window and the history's
// pictures draw it.
Picture storedCurvePicture(const RecordTable& t) {
  const std::vector<TestRun> runs = findTestRuns(t);
  EXPECT_EQ(runs.size(), 1u);
  if (runs.size() != 1) return {};
  const std::vector<CurvePoint> points = testRunCurve(t.view(), runs[0], ".");
  QImage image(800, 420, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  paintTestRunCurve(painter, QRectF(0, 0, 800, 420), runs[0], points);
  return curvePicture(image);
}

TEST(PaintedBreaks, NoLineAcrossANonNumber) {
  struct Way {
    const char* name;
    std::string unit;  // a test run is of resistance
    std::function<Picture(const RecordTable&)> paint;
  };
  const Way ways[] = {
      {"the chart (kx3816-cli chart)", "V",
       [](const RecordTable& t) {
         return chartPicture(t, {1200, 700}, {});
       }},
      {"the report's chart page", "V",
       [](const RecordTable& t) {
         return chartPicture(t, {1047, 718}, {13, QStringLiteral("Readings"), false, {}});
       }},
      {"the Trend view following the newest readings", "V", trendPicture},
      {"the runs panel's curve", kMOhm, runsPanelPicture},
      {"a stored test's curve", kMOhm, storedCurvePicture},
  };
  // Clear of the round marks of far-apart readings, and of the ends of the strokes.
  constexpr int kMargin = 6;
  for (const Way& way : ways)
    // The readings themselves; more readings than pixel columns, drawn column by column.
    for (const int perStretch : {2, 1001}) {
      SCOPED_TRACE(testing::Message() << way.name << ", " << perStretch << " readings a stretch");
      RecordTable t;
      record(t, way.unit, perStretch);
      const Picture p = way.paint(t);
      ASSERT_FALSE(p.image.isNull());
      if (const QByteArray out = qgetenv("KX_SCREENSHOT_DIR"); !out.isEmpty())
        p.image.save(QStringLiteral("%1/break-%2-%3.png")
                         .arg(QString::fromLocal8Bit(out))
                         .arg(&way - ways)
                         .arg(perStretch));
      ASSERT_GT(p.lastX - p.firstX, 100) << "the readings too close together to tell apart";
      const auto x = [&](int ms) { return p.firstX + (p.lastX - p.firstX) * ms / kLastMs; };
      const int bottom = p.bottom > 0 ? std::min(p.bottom, p.image.height()) : p.image.height();
      const auto showsLine = [&](int column) {
        for (int y = p.top; y < bottom; ++y)
          if (isLine(p.image.pixel(column, y))) return true;
        return false;
      };
      // Columns strictly between two times, clear of the readings there.
      const auto columns = [&](int fromMs, int toMs) {
        std::vector<int> out;
        for (int c = static_cast<int>(x(fromMs)) + kMargin + 1;
             c < static_cast<int>(x(toMs)) - kMargin; ++c)
          out.push_back(c);
        return out;
      };
      // The lines from 100 to 110 and from 300 to 310 are drawn in every column they cross.
      for (const auto& [from, to] :
           {std::pair{0, kStretchMs}, std::pair{kOlMs + kStretchMs, kLastMs}}) {
        const std::vector<int> cs = columns(from, to);
        ASSERT_FALSE(cs.empty());
        const int drawn = static_cast<int>(std::count_if(cs.begin(), cs.end(), showsLine));
        EXPECT_EQ(drawn, static_cast<int>(cs.size()))
            << "the line from " << from << " ms to " << to << " ms misses columns of " << cs.front()
            << ".." << cs.back();
      }
      // None crosses the OL's stretch from 110 to 300.
      const std::vector<int> gap = columns(kStretchMs, kOlMs + kStretchMs);
      ASSERT_FALSE(gap.empty());
      const int across = static_cast<int>(std::count_if(gap.begin(), gap.end(), showsLine));
      EXPECT_EQ(across, 0) << "the line goes on across the OL in " << across << " of the columns "
                           << gap.front() << ".." << gap.back();
    }
}

}  // namespace
}  // namespace kx
