// The test runs widget: it lists the runs of the records it is given with their DAR, PI and
// verdict, judges them by the criteria and temperature chosen, draws the selected run's curve,
// and says which record a run starts at when it is activated.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTableWidget>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "chart/TestRunPainter.h"
#include "chart/TestRunsView.h"
#include "tests/chart/PaintRecorder.h"

namespace kx {
namespace {

const std::string kOhm = "\xA6\xB8";

// Volts, a 70 s test at 1000 V (R60 160 MΩ, DAR 160 / 130), volts, a 20 s test at 500 V.
void fillTwoRuns(RecordTable& t) {
  int no = 1;
  t.append(no++, 8 * 3'600'000, "230.5", "V", "DCV  600V", "Continuous");
  for (int s = 0; s <= 70; ++s)
    t.append(no++, (9 * 3600 + s) * 1000, std::to_string(100 + s), "M" + kOhm,
             "IR:1000V 40G" + kOhm, "Timed");
  t.append(no++, (9 * 3600 + 80) * 1000, "230.5", "V", "DCV  600V", "Continuous");
  for (int s = 0; s <= 20; ++s)
    t.append(no++, (9 * 3600 + 100 + s) * 1000, "5.0", "G" + kOhm, "IR:500V 20G" + kOhm,
             "Continuous");
}

int curvePixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = image.pixel(x, y);
      if (qBlue(c) > 130 && qRed(c) < 60 && qGreen(c) < 130) ++n;
    }
  return n;
}

TEST(TestRunsView, ListsJudgesAndDrawsTheRuns) {
  RecordTable table;
  fillTwoRuns(table);
  TestRunsView view;
  view.resize(800, 640);
  view.setRecords(table.view());
  ASSERT_EQ(view.runs().size(), 2u);
  QTableWidget* list = view.list();
  ASSERT_EQ(list->rowCount(), 2);
  EXPECT_EQ(list->item(0, 0)->text(), QStringLiteral("2-72"));
  EXPECT_EQ(list->item(0, 5)->text(), QStringLiteral("160 M\u03A9"));
  EXPECT_EQ(list->item(0, 7)->text(), QStringLiteral("1.23"));
  EXPECT_EQ(list->item(1, 7)->text(), QStringLiteral("-"));
  EXPECT_EQ(list->item(0, 9)->text(), QStringLiteral("not judged"));
  EXPECT_EQ(view.currentRun(), 0);  // the first run is selected

  // 100 MΩ minimum, PI of class B: the 70 s run has no PI and stays unjudged; with the user's
  // temperature of 20 °C its R60 is 40 MΩ at 40 °C and fails.
  auto* criteria = view.findChild<QComboBox*>("TestCriteria");
  ASSERT_TRUE(criteria);
  criteria->setCurrentIndex(criteria->findData(QStringLiteral("ieee43-form-b")));
  EXPECT_EQ(list->item(0, 9)->text(), QStringLiteral("not judged"));
  view.findChild<QDoubleSpinBox*>("TestTemperature")->setValue(20);
  EXPECT_EQ(list->item(0, 9)->text(), QStringLiteral("fail"));
  EXPECT_TRUE(list->item(0, 9)->toolTip().contains(QStringLiteral("40.0 M\u03A9 below")));
  EXPECT_EQ(view.options().criteria, "ieee43-form-b");
  EXPECT_EQ(view.options().temperatureC, 20);

  // Options set from outside move the controls.
  TestRunsViewOptions o = view.options();
  o.criteria.clear();
  o.temperatureC.reset();
  view.setOptions(o);
  EXPECT_EQ(criteria->currentIndex(), 0);
  EXPECT_EQ(list->item(0, 9)->text(), QStringLiteral("not judged"));

  view.show();
  const QImage withCurve = view.grab().toImage();
  EXPECT_GT(curvePixels(withCurve), 50);

  QSignalSpy activated(&view, &TestRunsView::recordActivated);
  view.setCurrentRun(1);
  emit list->activated(list->model()->index(1, 0));
  ASSERT_EQ(activated.size(), 1);
  EXPECT_EQ(activated[0][0].toULongLong(), 73u);  // the 20 s run starts at row 73 (No. 74)
}

// Rated kV serves every criteria, none included: a test voltage outside IEEE 43's guideline for
// the rating is noted among the reasons, and the verdict stays.
TEST(TestRunsView, RatedKvNotesATestVoltageOutsideTheGuideline) {
  RecordTable table;
  fillTwoRuns(table);
  TestRunsView view;
  view.setRecords(table.view());
  auto* ratedKv = view.findChild<QDoubleSpinBox*>("TestRatedKv");
  ASSERT_TRUE(ratedKv);
  EXPECT_TRUE(ratedKv->isEnabled());
  ratedKv->setValue(6.6);
  EXPECT_EQ(view.options().ratedKv, 6.6);
  QTableWidget* list = view.list();
  EXPECT_EQ(list->item(0, 9)->text(), QStringLiteral("not judged"));
  EXPECT_TRUE(list->item(0, 9)->toolTip().contains(QStringLiteral(
      "test voltage 1000 V outside IEEE 43's guideline for a rated 6.6 kV: 2500-5000 V")))
      << list->item(0, 9)->toolTip().toStdString();
  ratedKv->setValue(2);  // 500-1000 V: the 1000 V run is within, the 500 V one too
  EXPECT_FALSE(list->item(0, 9)->toolTip().contains(QStringLiteral("test voltage")));
  EXPECT_FALSE(list->item(1, 9)->toolTip().contains(QStringLiteral("test voltage")));
}

// Each row shows R60 as its verdict judged it and the reason the verdict rests on: a run of
// 99.96 MΩ fails 100 MΩ and reads so, never "100 MΩ ... fail"; one without a PI says that.
TEST(TestRunsView, EachRowShowsItsJudgedFiguresAndWhy) {
  RecordTable table;
  int no = 1;
  for (const char* r60 : {"99.96", "120.0"}) {
    const int32_t start = (9 * 3600 + (no > 1 ? 200 : 0)) * 1000;
    for (int s = 0; s <= 70; ++s)
      table.append(no++, start + s * 1000, r60, "M" + kOhm, "IR:1000V 40G" + kOhm, "Timed");
    table.append(no++, start + 80'000, "230.5", "V", "DCV  600V", "Continuous");
  }
  TestRunsView view;
  view.setRecords(table.view());
  QTableWidget* list = view.list();
  ASSERT_EQ(list->rowCount(), 2);
  ASSERT_EQ(list->columnCount(), 11);
  EXPECT_EQ(list->horizontalHeaderItem(10)->text(), QStringLiteral("Reasons"));
  EXPECT_EQ(list->item(0, 10)->text(), QStringLiteral("no criteria given"));

  auto* criteria = view.findChild<QComboBox*>("TestCriteria");
  ASSERT_TRUE(criteria);
  criteria->setCurrentIndex(criteria->findData(QStringLiteral("ieee43-form-b")));
  EXPECT_EQ(list->item(0, 5)->text(), QStringLiteral("99.96 M\u03A9"));
  EXPECT_EQ(list->item(0, 9)->text(), QStringLiteral("fail"));
  EXPECT_EQ(list->item(0, 10)->text(),
            QStringLiteral("R60 99.96 M\u03A9 below the minimum 100 M\u03A9"));
  EXPECT_TRUE(list->item(0, 10)->toolTip().contains(QStringLiteral("no PI")));
  EXPECT_EQ(list->item(1, 5)->text(), QStringLiteral("120 M\u03A9"));
  EXPECT_EQ(list->item(1, 9)->text(), QStringLiteral("not judged"));
  EXPECT_EQ(list->item(1, 10)->text(), QStringLiteral("no PI (no 10-minute reading)"));

  // A preset that needs the rated voltage, without one: that is what the row says.
  criteria->setCurrentIndex(criteria->findData(QStringLiteral("ieee43-kv1-b")));
  EXPECT_EQ(list->item(0, 9)->text(), QStringLiteral("not judged"));
  EXPECT_EQ(list->item(0, 10)->text(),
            QStringLiteral("ieee43-kv1-b needs the rated voltage (--rated-kv KV)"));
}

TEST(TestRunsView, RecordsWithoutRunsSaySo) {
  RecordTable table;
  table.append(1, 1000, "230.5", "V", "DCV  600V", "Continuous");
  TestRunsView view;
  view.setRecords(table.view());
  EXPECT_TRUE(view.runs().empty());
  EXPECT_EQ(view.currentRun(), -1);
  EXPECT_EQ(view.list()->rowCount(), 0);
}

// One insulation test of `seconds`, a reading each `step` seconds (the pause that ends a run set
// above it): from 100 MΩ at its start up to 1 GΩ, with a dip now and then.
void fillLongRun(RecordTable& t, int seconds, int step) {
  for (int s = 0, i = 0; s <= seconds; s += step, ++i) {
    const double mohm =
        i == 0 ? 100 : std::min(1000.0, 100 + 1000 * (1 - std::exp(-5.0 * s / seconds)));
    t.append(i + 1, static_cast<int32_t>((36'000'000LL + s * 1000LL) % kMsPerDay),
             std::to_string(i % 13 == 5 && mohm > 300 ? mohm * 0.8 : mohm), "M" + kOhm,
             "IR:1000V 40G" + kOhm, "Timed");
  }
}

struct RunCase {
  const char* what;
  int seconds, step;
  const char* unit;  // the time axis's
  double unitSeconds;
};
const RunCase kRunCases[] = {
    {"a minute", 60, 1, "seconds", 1},
    {"12 minutes", 720, 1, "minutes", 60},
    {"3 hours", 3 * 3600, 2, "hours", 3600},
    {"2 days", 2 * 86'400, 20, "hours", 3600},
    {"4 months", 116 * 86'400, 600, "days", 86'400},
};

// The runs panel showing the run of `t`, `extra` pixels wider and higher than its least size.
struct ShownRun {
  std::unique_ptr<TestRunsView> view;
  QWidget* curve = nullptr;
};
ShownRun showRun(const RecordTable& t, int step, QSize extra) {
  ShownRun s{std::make_unique<TestRunsView>(), nullptr};
  TestRunsViewOptions o = s.view->options();
  o.runs.maxGapS = step + 1;
  s.view->setOptions(o);
  s.view->setRecords(t.view());
  EXPECT_EQ(s.view->runs().size(), 1u);
  s.view->resize(s.view->minimumSizeHint() + extra);
  s.view->show();
  s.curve = s.view->findChild<QWidget*>("TestRunCurve");
  EXPECT_TRUE(s.curve);
  return s;
}

// The plot's frame: the one rectangle drawn that is not the background of the whole area.
QRectF plotFrame(const PaintRecorder& device) {
  std::vector<QRectF> frames;
  for (const QRectF& r : device.rects())
    if (r != QRectF(QPointF(0, 0), QSizeF(device.width(), device.height()))) frames.push_back(r);
  EXPECT_EQ(frames.size(), 1u);
  return frames.size() == 1 ? frames.front() : QRectF();
}

// What a curve painted into `device` shows of a run of case `c`: every text inside the area
// and clear of every other, the time axis's caption in the case's unit and the labels under the
// frame counting in it at an even step, every one of them there, from 0 at the frame's left to
// the end of the run.
void expectTimeAxisAndClearTexts(const PaintRecorder& device, const RunCase& c, bool small) {
  const QRectF frame = plotFrame(device);
  ASSERT_FALSE(frame.isEmpty());
  const QRectF area(0, 0, device.width(), device.height());
  const auto& texts = device.texts();
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_TRUE(area.contains(texts[i].box)) << texts[i].text.toStdString();
    for (size_t j = i + 1; j < texts.size(); ++j)
      EXPECT_FALSE(texts[i].box.intersects(texts[j].box))
          << texts[i].text.toStdString() << " and " << texts[j].text.toStdString();
  }
  // The caption, or in a small picture perhaps the unit's name alone.
  const QString caption = QStringLiteral("%1 since the start of the test").arg(c.unit);
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                          [&](const auto& text) {
                            return text.text == caption ||
                                   (small && text.text == QLatin1String(c.unit));
                          }),
            1);
  std::vector<std::pair<double, double>> ticks;  // value, centre
  for (const auto& text : texts) {
    bool number = false;
    const double v = text.text.toDouble(&number);
    if (number && text.box.top() > frame.bottom()) ticks.push_back({v, text.box.center().x()});
  }
  ASSERT_GE(ticks.size(), 3u);
  std::sort(ticks.begin(), ticks.end());
  EXPECT_EQ(ticks.front().first, 0);
  EXPECT_NEAR(ticks.front().second, frame.left(), 2);
  const double end = ticks.back().first * c.unitSeconds;
  EXPECT_LE(end, c.seconds * 1.05);
  EXPECT_GE(end, c.seconds * 0.5);
  // Every step labelled, each label where its value stands along the axis.
  const double step = ticks[1].first;
  const double perUnit = (ticks.back().second - ticks.front().second) / ticks.back().first;
  for (size_t i = 0; i < ticks.size(); ++i) {
    EXPECT_EQ(ticks[i].first, step * static_cast<double>(i)) << "label " << i;
    EXPECT_NEAR(ticks[i].second, frame.left() + ticks[i].first * perUnit, 2) << ticks[i].first;
  }
}

// The runs panel's curve at its least width and wider, for runs of a minute to months, and the
// same curve painted smaller still (as a cell of the history's pictures may be): the time axis
// counts in the unit the span asks for and no text overprints another. KX_SCREENSHOT_DIR, when
// set, receives the panels.
TEST(TestRunsView, TimeAxisInUnitsAndTextsClearAtEveryWidth) {
  for (const RunCase& c : kRunCases) {
    RecordTable t;
    fillLongRun(t, c.seconds, c.step);
    for (const QSize extra : {QSize(0, 0), QSize(120, 60), QSize(600, 300)}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(extra.width()) + " px wider");
      const ShownRun shown = showRun(t, c.step, extra);
      ASSERT_TRUE(shown.curve);
      if (const QByteArray out = qgetenv("KX_SCREENSHOT_DIR"); !out.isEmpty())
        shown.view->grab().save(QStringLiteral("%1/runs-panel-%2-%3.png")
                                    .arg(QString::fromLocal8Bit(out))
                                    .arg(c.seconds)
                                    .arg(extra.width()));
      PaintRecorder device(shown.curve->size());
      shown.curve->render(&device);
      expectTimeAxisAndClearTexts(device, c, false);
      if (extra.isNull()) {
        ASSERT_EQ(shown.view->runs().size(), 1u);
        const TestRun& run = shown.view->runs().front();
        for (const QSize small : {QSize(180, 130), QSize(240, 150)}) {
          SCOPED_TRACE(std::to_string(small.width()) + " x " + std::to_string(small.height()));
          PaintRecorder painted(small);
          QPainter painter(&painted);
          paintTestRunCurve(painter, QRectF(QPointF(0, 0), QSizeF(small)), run,
                            testRunReadings(t.view(), run, "."));
          painter.end();
          expectTimeAxisAndClearTexts(painted, c, true);
        }
      }
    }
  }
}

// The curve is smoothed and stays inside the plot's frame, however many readings it has and
// where they reach the top and bottom of the resistance axis: no pixel of its colour on the
// frame or outside it.
TEST(TestRunsView, CurveSmoothedAndInsideItsFrame) {
  const auto isCurve = [](QRgb c) { return qBlue(c) - qRed(c) >= 40; };
  for (const RunCase& c : {kRunCases[0], kRunCases[4]}) {
    RecordTable t;
    fillLongRun(t, c.seconds, c.step);
    for (const QSize extra : {QSize(0, 0), QSize(370, 170)}) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(extra.width()) + " px wider");
      const ShownRun shown = showRun(t, c.step, extra);
      ASSERT_TRUE(shown.curve);
      PaintRecorder device(shown.curve->size());
      shown.curve->render(&device);
      const QRectF frame = plotFrame(device);
      ASSERT_FALSE(frame.isEmpty());
      // The pixels the frame's lines cover.
      const int left = static_cast<int>(std::floor(frame.left())),
                right = static_cast<int>(std::floor(frame.right())),
                top = static_cast<int>(std::floor(frame.top())),
                bottom = static_cast<int>(std::floor(frame.bottom()));
      const QImage image = shown.curve->grab().toImage();
      int inside = 0, smoothed = 0, outside = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
          const QRgb p = image.pixel(x, y);
          if (!isCurve(p)) continue;
          if (x <= left || x >= right || y <= top || y >= bottom) {
            if (++outside <= 5) ADD_FAILURE() << "curve at " << x << ", " << y;
            continue;
          }
          ++inside;
          if (p != qRgb(0, 90, 170)) ++smoothed;
        }
      EXPECT_EQ(outside, 0);
      EXPECT_GT(inside, 200);
      // Smoothed: the curve's edges blend into the white.
      EXPECT_GT(smoothed, inside / 50) << smoothed << " of " << inside;
    }
  }
}

}  // namespace
}  // namespace kx

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
