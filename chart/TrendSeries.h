#pragma once
// The live chart of a growing record table, for the Trend window. No Qt.
//
// Every record costs O(1): it goes into a pyramid of the readings' extremes
// (ReadingPyramid), from which any stretch of time is drawn exactly at any zoom, at a cost that
// grows with the pixels drawn, not with the records. Emptying starts a new pyramid: whoever
// still holds the old one (a chart being saved, the test runs' curve) keeps it whole.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "chart/ChartData.h"
#include "chart/ReadingPyramid.h"
#include "records/RecordTable.h"

namespace kx {

class TrendSeries {
 public:
  // `decimalSymbol` is the system's; "." is read as well.
  explicit TrendSeries(std::string decimalSymbol);

  // Takes the next record of the table, row `rows()`.
  void add(std::optional<int32_t> timeMs, std::optional<std::string_view> value,
           std::optional<std::string_view> unit);
  // Takes rows rows() .. min(end, rows() + most) - 1 of `table`; returns how many.
  size_t addFrom(const RecordTable& table, size_t end, size_t most);
  void clear();

  size_t rows() const { return pyramid_->rows(); }
  // The pyramid of the records taken, shared with those that draw from it.
  std::shared_ptr<const ReadingPyramid> pyramid() const { return pyramid_; }
  // The chart of every record taken, the rows read from `rows` (none: its statistics alone).
  ChartData chart(const RecordView& rows = {}) const { return chartOf(pyramid_, rows); }
  bool empty() const;
  // Elapsed time of the newest record with a time (0 before any).
  int64_t lastMs() const { return pyramid_->lastMs(); }
  // The time of day of the first record with a time (0 before any).
  int32_t startMs() const { return pyramid_->startMs().value_or(0); }

  // The chart of the elapsed time [fromMs, toMs] of the rows of `rows` (the table these rows
  // came from), with the statistics and counts of the whole table.
  ChartData window(const RecordView& rows, int64_t fromMs, int64_t toMs) const;

  using Value = ReadingPyramid::Value;
  // A record's value as the chart reads it, if it has one in a charted unit.
  std::optional<Value> valueOf(const RecordFields& f) const { return pyramid_->valueOf(f); }

  using Nearest = ReadingPyramid::Nearest;
  // The charted value nearest in time to `atMs`, read from `table` (the table these rows came
  // from); none while nothing is charted.
  std::optional<Nearest> nearest(const RecordTable& table, int64_t atMs) const;

 private:
  std::string decimalSymbol_;
  std::shared_ptr<ReadingPyramid> pyramid_;
};

}  // namespace kx
