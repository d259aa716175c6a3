#pragma once
// The live chart of a growing record table, for the Trend window. No Qt.
//
// Every record costs O(1): it goes into the chart's fixed time buckets (ChartBuilder; when the
// time span outgrows them, pairs of buckets merge in place), and into two rings of fixed,
// finer buckets that hold the latest minutes and the latest hour, so that following the newest
// readings stays sharp however long the recording has run. A stretch of time is drawn from the
// finest buckets that hold it, so drawing costs the same at ten records as at ten million.
//
// Each bucket also keeps the row of the first value that fell into it: finding the record
// nearest a time reads only the rows of a few buckets.

#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "chart/ChartData.h"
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

  size_t rows() const { return rows_; }
  // The chart of every record taken.
  const ChartData& chart() const { return builder_.data(); }
  // Elapsed time of the newest record with a time (0 before any).
  int64_t lastMs() const { return chart().spanMs; }

  // The chart of the elapsed time [fromMs, toMs] at the finest resolution held for it, with the
  // statistics and counts of the whole table. Its time axis starts at fromMs rounded down to
  // that resolution.
  ChartData window(int64_t fromMs, int64_t toMs) const;

  struct Value {
    UnitFamily family;
    double value;  // in volts or ohms
  };
  // A record's value as the chart reads it, if it has one in a charted unit.
  std::optional<Value> valueOf(const RecordFields& f) const;

  struct Nearest {
    size_t row;
    int64_t elapsedMs;
  };
  // The charted value nearest in time to `atMs`, read from `table` (the table these rows came
  // from); none while nothing is charted.
  std::optional<Nearest> nearest(const RecordTable& table, int64_t atMs) const;

  // The rings' bucket counts and widths, for tests.
  static constexpr size_t kRingBuckets = 4096;
  static constexpr int kRingShifts[] = {7, 10};  // 128 ms and 1024 ms

 private:
  static constexpr uint64_t kNoRow = ~uint64_t{0};
  // Buckets of one resolution with the first row and time of each: the whole chart's (which
  // grow), or a ring over the latest stretch.
  struct RowIndex {
    std::vector<uint64_t> firstRow;
    std::vector<int64_t> firstMs;
  };
  struct Ring {
    int shift = 0;
    std::vector<int64_t> slot;  // the bucket number (elapsed >> shift) each entry holds now
    std::array<std::vector<ChartBucket>, kUnitFamilyCount> buckets;
    RowIndex index;
    int64_t newest = -1;  // the highest bucket number placed
    bool holds(int64_t bucket) const {
      return newest >= 0 && bucket <= newest && bucket > newest - static_cast<int64_t>(slot.size());
    }
  };
  void place(const ChartPoint& p, size_t row);
  // The charted value nearest `atMs` among rows [begin, end), row `begin` being at `beginMs`.
  std::optional<Nearest> nearestIn(const RecordTable& table, size_t begin, size_t end,
                                   int64_t beginMs, int64_t atMs) const;
  void followHalving();

  std::string decimalSymbol_;
  ChartBuilder builder_;
  size_t rows_ = 0;
  RowIndex allIndex_;  // beside the whole chart's buckets
  int64_t allBucketMs_ = 1;
  std::array<Ring, std::size(kRingShifts)> rings_;
};

}  // namespace kx
