// The main window's Trend window: Record > Trend opens it beside the window; a click on a point,
// or an activated test run, selects that record in the grid.

#include "app/KxApplication.h"
#include "app/TFrmTest.h"
#include "chart/TestRunsView.h"
#include "chart/TrendWindow.h"

namespace kx {

void TFrmTest::TrendClick() {
  if (trendWindow_) {
    trendWindow_->showNormal();
    trendWindow_->raise();
    trendWindow_->activateWindow();
    return;
  }
  runCommand(*prompts_, [this] {
    auto* trend = new TrendWindow(cds1_, SystemDecimalSeparator(), this);
    trend->setAttribute(Qt::WA_DeleteOnClose);
    trendWindow_ = trend;
    connect(trend, &TrendWindow::recordChosen, this,
            [this](qint64 row) { selectRow(static_cast<int>(row)); });
    TestRunsView* runs = trend->testRuns();
    connect(runs, &TestRunsView::storeRequested, this,
            [this, runs](std::vector<size_t> selected) { storeInHistory(*runs, selected); });
    trend->show();
  });
}

}  // namespace kx

namespace kx {

void TFrmTest::openTrend(int64_t spanMs) {
  TrendClick();
  if (auto* trend = qobject_cast<TrendWindow*>(trendWindow_.data())) trend->followSpanOf(spanMs);
}

}  // namespace kx
