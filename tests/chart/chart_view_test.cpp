// The chart widget: it draws the chart it is given at the size it has, and an empty chart
// without one.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "chart/ChartView.h"

namespace kx {
namespace {

// Pixels of the given series colour family in the image: blue-ish (volts) or orange-ish (ohms).
int countPixels(const QImage& image, bool orange) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = image.pixel(x, y);
      if (orange ? qRed(c) > 160 && qGreen(c) > 40 && qGreen(c) < 130 && qBlue(c) < 70
                 : qBlue(c) > 150 && qRed(c) < 80 && qGreen(c) < 140)
        ++n;
    }
  return n;
}

TEST(ChartView, DrawsTheChartItIsGivenAtItsSize) {
  ChartView view;
  view.resize(500, 340);
  const QImage empty = view.grab().toImage();
  EXPECT_EQ(countPixels(empty, true), 0);
  EXPECT_EQ(countPixels(empty, false), 0);

  ChartBuilder b(".");
  for (int i = 0; i < 600; ++i)
    b.add(i * 1000, i < 300 ? "230.0" : "5.5", i < 300 ? "V" : "G\xA6\xB8");
  view.setChart(std::make_shared<const ChartData>(b.finish()));
  const QImage small = view.grab().toImage();
  EXPECT_EQ(small.size(), QSize(500, 340) * small.devicePixelRatio());
  const int orangeSmall = countPixels(small, true);
  EXPECT_GT(orangeSmall, 100);
  EXPECT_GT(countPixels(small, false), 100);

  // Wider: the same chart over more pixel columns.
  view.resize(1000, 340);
  EXPECT_GT(countPixels(view.grab().toImage(), true), orangeSmall * 3 / 2);
}

}  // namespace
}  // namespace kx

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
