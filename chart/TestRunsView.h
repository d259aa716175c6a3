#pragma once
// The insulation test runs of a set of records as a widget: a list of the runs, each with its
// DAR, PI and verdict, the criteria and winding temperature they are judged by, and the curve
// of the selected run (resistance against seconds, log scale, with the 30 s, 1 min and 10 min
// marks). It shows whatever records it is given and knows nothing of the window around it.

#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/Criteria.h"
#include "analysis/TestRuns.h"
#include "chart/ReadingPyramid.h"
#include "records/RecordTable.h"

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QTableWidget;

namespace kx {

struct TestRunsViewOptions {
  TestRunOptions runs;                 // pause that ends a run, decimal symbol
  std::string criteria;                // a preset's name; empty: no criteria
  std::optional<double> ratedKv;       // for the (kV + 1) MΩ presets and the test voltage
  std::optional<double> temperatureC;  // the winding temperature; none: not corrected
};

class TestRunsView : public QWidget {
  Q_OBJECT
 public:
  explicit TestRunsView(QWidget* parent = nullptr);
  ~TestRunsView() override;

  // The records to find runs in (a snapshot: later changes of the table do not show).
  void setRecords(const RecordView& rows);
  // Runs found elsewhere in `rows` (a snapshot, for drawing a run's curve): no pass over the
  // records. The first `unchanged` are those shown already; only the rest are judged and
  // listed again. A curve is drawn from `pyramid` (over the rows from the first on), else
  // from a pyramid of the run's rows made when it is shown.
  void setRuns(const RecordView& rows, std::vector<TestRun> runs, size_t unchanged = 0,
               std::shared_ptr<const ReadingPyramid> pyramid = {});
  bool hasRecords() const { return hasRecords_; }
  // How runs are found and judged; the controls follow.
  void setOptions(const TestRunsViewOptions& options);
  const TestRunsViewOptions& options() const { return options_; }

  const std::vector<TestRun>& runs() const { return runs_; }
  const std::vector<Judgement>& judgements() const { return judged_; }
  // The selected runs, in order.
  std::vector<size_t> selectedRuns() const;
  // The selected run, -1 for none.
  int currentRun() const;
  void setCurrentRun(int index);

  QTableWidget* list() const { return list_; }
  QSize sizeHint() const override { return {760, 620}; }

 signals:
  // A run was activated (double click or Enter): the row of its first record in the records
  // given.
  void recordActivated(qulonglong row);
  // "Store in History..." was pressed, with the selected runs (indexes into runs()).
  void storeRequested(std::vector<size_t> runs);

 private:
  class CurveArea;
  void findRuns();
  void judge(size_t from = 0);
  void fillList(size_t from = 0);
  void showCurrent();
  void readControls();

  RecordView rows_;
  std::shared_ptr<const ReadingPyramid> pyramid_;
  bool hasRecords_ = false;
  TestRunsViewOptions options_;
  std::vector<TestRun> runs_;
  std::vector<Judgement> judged_;
  QComboBox* criteria_ = nullptr;
  QDoubleSpinBox* ratedKv_ = nullptr;
  QDoubleSpinBox* temperature_ = nullptr;
  QTableWidget* list_ = nullptr;
  CurveArea* curve_ = nullptr;
  QLabel* reasons_ = nullptr;
};

}  // namespace kx
