#pragma once
// The Trend window: the readings of the record table drawn live as they are recorded, beside
// the main window. It watches the table: appends are charted within a tenth of a second, and
// emptying or replacing the table starts the chart afresh. However large the table, the work
// done at a time on the GUI thread is bounded: a load is charted in slices between events.
//
// Beside the chart, the insulation test runs of the table (TestRunsView), whose time spans
// the chart marks. Each record is taken by the runs' finder once, with the chart's slices
// (LiveTestRuns); the list shows the runs so far, the one still open included, at most once a
// second and only while the window is shown.
//
// Room for more: addSidePanel() puts a panel beside the chart, and the window's signals say
// when the table's records were appended, emptied or replaced.

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "analysis/LiveTestRuns.h"
#include "chart/ChartFiles.h"
#include "chart/TrendSeries.h"
#include "records/RecordTable.h"

class QAbstractButton;
class QButtonGroup;
class QPushButton;
class QBoxLayout;
class QLabel;
class QSplitter;

namespace kx {

class TestRunsView;
class TrendView;

class TrendWindow : public QWidget, private RecordTableObserver {
  Q_OBJECT
 public:
  // Watches `table`, which outlives the window; values are read with "." or `decimalSymbol`.
  TrendWindow(RecordTable& table, std::string decimalSymbol, QWidget* parent = nullptr);
  ~TrendWindow() override;

  TrendView* view() const { return view_; }
  // Follows the newest readings over one of TrendView::kSpansMs, as its button does.
  void followSpanOf(int64_t spanMs) { followSpan(spanMs); }
  TestRunsView* testRuns() const { return runsView_; }
  const TrendSeries& series() const { return series_; }
  // Puts `panel` beside the chart, in a splitter the user can move; the window takes it.
  void addSidePanel(QWidget* panel);

  // Writes the chart as shown, at the size shown, as PNG, SVG or PDF (by the name's ending,
  // PNG when it has none of these). Empty on success, else the message.
  std::optional<QString> saveView(const QString& path);
  // Asks for a file name and saves the view there; says so when it fails.
  void saveViewAs();

  // Takes up every record announced so far at once, and shows the test runs (tests; the
  // window does it in slices, and the runs a while later).
  void catchUp();

  // Where the window keeps its size and place (saved when it goes), and whether the runs stand
  // under the chart rather than beside it.
  static constexpr char kGeometryKey[] = "Trend/geometry";
  static constexpr char kStackedKey[] = "Trend/stacked";
  // Whether the runs stand under the chart: narrower, where the first place had room for the
  // chart and the runs side by side neither beside nor below the window that opened it.
  bool stacked() const;

 signals:
  // Records first..last were appended to the table.
  void recordsAppended(qint64 first, qint64 last);
  // The table was emptied (Delete Data).
  void recordsCleared();
  // The table's records were replaced (a load).
  void recordsReloaded();
  // The user clicked the point of the record of `row`, or activated a test run whose first
  // record it is.
  void recordChosen(qint64 row);

 protected:
  void showEvent(QShowEvent*) override;

 private:
  void appended(size_t first, size_t last) override;
  void reset() override;
  void schedule();
  void pump();
  void restorePlace();
  // Puts the runs under the chart, or beside it.
  void setStacked(bool on);
  // Follows the newest readings over `spanMs`; the span's button shows it.
  void followSpan(int64_t spanMs);
  // Checks the span followed, none while the chart does not follow.
  void showSpan();
  void keepPlace() const;
  void runsChanged();
  void showRuns();

  RecordTable& table_;
  TrendSeries series_;
  size_t announced_ = 0;  // rows the table has announced: the series takes them up to here
  TrendView* view_ = nullptr;
  QSplitter* splitter_ = nullptr;
  // The bar of buttons above the chart, and its hint of the keys and the mouse (on a row of its
  // own under the bar while the runs stand under the chart) and where it stands in the bar.
  QBoxLayout* bar_ = nullptr;
  QLabel* hint_ = nullptr;
  int hintAt_ = 0;
  QButtonGroup* spans_ = nullptr;
  QPushButton* followButton_ = nullptr;
  QTimer pump_;
  QElapsedTimer sinceRedraw_;
  bool placed_ = false;
  TestRunsView* runsView_ = nullptr;
  LiveTestRuns runs_;
  QTimer runsTimer_;
  QElapsedTimer sinceRuns_;
};

}  // namespace kx
