// The test runs widget: it lists the runs of the records it is given with their DAR, PI and
// verdict, judges them by the criteria and temperature chosen, draws the selected run's curve,
// and says which record a run starts at when it is activated.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QSignalSpy>
#include <QTableWidget>

#include "chart/TestRunsView.h"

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

}  // namespace
}  // namespace kx

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
