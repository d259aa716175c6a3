#pragma once
// The chart as a widget: a view that draws a chart already built, at whatever size it is
// given. Building the chart is the caller's (one pass over the table); resizing only redraws.

#include <QWidget>
#include <memory>

#include "chart/ChartData.h"
#include "chart/ChartPainter.h"

namespace kx {

class ChartView : public QWidget {
 public:
  explicit ChartView(QWidget* parent = nullptr);

  // Shows `data` (none: an empty chart) and repaints.
  void setChart(std::shared_ptr<const ChartData> data, const ChartStyle& style = {});
  const std::shared_ptr<const ChartData>& chart() const { return data_; }

  QSize sizeHint() const override { return {720, 480}; }
  QSize minimumSizeHint() const override { return {320, 240}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::shared_ptr<const ChartData> data_;
  ChartStyle style_;
};

}  // namespace kx
