#pragma once
// The test runs of a record table kept up as records arrive: each record is taken once, in
// table order, by one TestRunFinder; emptying or replacing the table starts it afresh, and
// the table is then taken up again in slices. Asking for the runs so far costs in the number
// of runs, never in the number of records. No Qt.

#include <cstddef>
#include <vector>

#include "analysis/TestRuns.h"
#include "records/ChartValueReader.h"
#include "records/RecordTable.h"

namespace kx {

class LiveTestRuns {
 public:
  explicit LiveTestRuns(TestRunOptions options = {});

  // Starts afresh: the table was emptied or its records replaced.
  void reset();
  // Takes rows rows() .. min(end, rows() + most) - 1; returns how many.
  size_t addFrom(const RecordTable& table, size_t end, size_t most);
  size_t addFrom(const RecordView& rows, size_t end, size_t most);
  // Rows taken since the last reset.
  size_t rows() const { return rows_; }

  // Whether rows were taken or a reset happened since the last take().
  bool changed() const { return changed_; }
  struct Update {
    std::vector<TestRun> runs;  // the runs so far, the one still open last
    size_t unchanged = 0;       // the first this many are as the last take() gave them
  };
  Update take();

 private:
  // The values of the rows taken, by their texts' ids.
  static constexpr int kValueSlotBits = 13;
  ChartValueReader values_;
  TestRunFinder finder_;
  size_t rows_ = 0;
  bool changed_ = true;
  size_t closedAtTake_ = 0;  // runs closed at the last take(): they never change
};

}  // namespace kx
