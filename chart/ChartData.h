#pragma once
// The chart of the record table: Value against Time, one series per unit family. A series is
// kept as a fixed number of time buckets, each holding the minimum, maximum, first and last
// value that fell into it, so the chart of ten million records takes the same memory as that
// of ten, is built in one pass over the table, and can be drawn at any width by reducing the
// buckets to pixel columns. No Qt.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/ChartReading.h"

namespace kx {

class RecordTable;
class RecordView;

// The values (in volts or ohms) of one stretch of time, or of one pixel column.
struct ChartBucket {
  double min = 0, max = 0;
  double first = 0, last = 0;  // in record order: where the joining line comes in and goes out
  bool used = false;           // false: no value fell into it
  bool breakBefore = false;    // the line does not come in from the previous value
};
using ChartColumn = ChartBucket;

struct SeriesStats {
  uint64_t count = 0;
  double min = 0, max = 0, sum = 0;
  double mean() const { return count ? sum / static_cast<double>(count) : 0; }
};

struct ChartSeries {
  UnitFamily family = UnitFamily::Volts;
  SeriesStats stats;
  // Bucket b covers the elapsed time [b * bucketMs, (b + 1) * bucketMs) of the chart.
  std::vector<ChartBucket> buckets;
  bool empty() const { return stats.count == 0; }
};

struct ChartData {
  static constexpr size_t kBuckets = 4096;  // per series; wider charts gain nothing from more

  int32_t startMs = 0;   // time of day of the first record with a time
  int32_t startDay = 0;  // days passed before startMs (a chart of a later stretch of a longer one)
  int64_t spanMs = 0;    // elapsed time from the first to the last record with a time
  int64_t bucketMs = 1;
  std::array<ChartSeries, kUnitFamilyCount> series;  // indexed by UnitFamily

  uint64_t records = 0;     // records read
  uint64_t gaps = 0;        // records of a charted unit whose Value is not a number
  uint64_t otherUnits = 0;  // records of a unit that is not charted (unknown, empty, none)
  uint64_t untimed = 0;     // records without a time: they have no place on the time axis

  const ChartSeries& of(UnitFamily f) const { return series[static_cast<int>(f)]; }
  bool empty() const;
  // The elapsed time the time axis covers: the span, at least one second.
  int64_t axisSpanMs() const { return spanMs < 1000 ? 1000 : spanMs; }
};

// A value as placed on the chart: for those that keep more than the chart (a live view).
struct ChartPoint {
  UnitFamily family;
  int64_t elapsedMs;  // since the first record with a time
  double value;       // in volts or ohms
  bool breakBefore;   // the line does not come in from the series' previous value
};

// Takes the records one by one, in table order, in one pass.
//
// Time: the first record with a time starts the axis; a time of day earlier than the one
// before it means a day has passed. Lines: a series' line joins values of records that follow
// each other; any record in between that is not a value of that series (a gap, another unit,
// no time) breaks it.
class ChartBuilder {
 public:
  // `decimalSymbol` is the system's; "." is read as well.
  explicit ChartBuilder(std::string decimalSymbol);

  // The value placed, if the record has one in a charted unit.
  std::optional<ChartPoint> add(std::optional<int32_t> timeMs,
                                std::optional<std::string_view> value,
                                std::optional<std::string_view> unit);
  // The chart of the records added so far, as it grows.
  const ChartData& data() const { return data_; }
  // The chart of the records added so far; the builder starts afresh.
  ChartData finish();

 private:
  void place(UnitFamily f, int64_t elapsed, double v);
  void halveResolution();
  void breakAllBut(int family);

  std::string decimalSymbol_;
  ChartData data_;
  ElapsedClock clock_;
  int bucketShift_ = 0;  // bucketMs is 1 << bucketShift_
  std::array<bool, kUnitFamilyCount> breakPending_{};
  // The unit text classified last: readings mostly keep the unit of the one before.
  bool classified_ = false;
  std::optional<std::string> lastUnitText_;
  std::optional<ChartUnit> lastUnit_;
};

// The chart of every record of `table`, or of the records a view of a table holds.
ChartData buildChart(const RecordTable& table, std::string_view decimalSymbol);
ChartData buildChart(const RecordView& rows, std::string_view decimalSymbol);

// The series reduced to `columns` pixel columns across the time axis (0 .. axisSpanMs): each
// column keeps the extremes of every value in it, so a spike of one record stays visible.
std::vector<ChartColumn> reduceToColumns(const ChartData& data, UnitFamily family, int columns);

// Adds the values of bucket `later` to `into`.
void mergeBucket(ChartBucket& into, const ChartBucket& later);

}  // namespace kx
