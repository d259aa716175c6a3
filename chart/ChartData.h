#pragma once
// The chart of the record table: Value against Time, one series per unit family. The chart
// holds the statistics of each series and, for drawing, a pyramid of the readings' extremes
// beside the rows it was built from: the chart of ten million records draws as fast as that
// of ten, at any width and over any stretch of time, every pixel column showing the true
// minimum and maximum of the readings in it. No Qt.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/ChartReading.h"
#include "chart/ReadingPyramid.h"
#include "records/RecordTable.h"

namespace kx {

struct ChartSeries {
  UnitFamily family = UnitFamily::Volts;
  SeriesStats stats;  // of every record the chart was built from
  bool empty() const { return stats.count == 0; }
};

struct ChartData {
  int32_t startMs = 0;   // time of day where the time axis starts
  int32_t startDay = 0;  // days passed before startMs (a chart of a later stretch of a longer one)
  int64_t spanMs = 0;    // elapsed time the axis covers: from the first to the last record
  std::array<ChartSeries, kUnitFamilyCount> series;  // indexed by UnitFamily

  uint64_t records = 0;     // records read
  uint64_t gaps = 0;        // records of a charted unit whose Value is not a number
  uint64_t otherUnits = 0;  // records of a unit that is not charted (unknown, empty, none)
  uint64_t untimed = 0;     // records without a time: they have no place on the time axis

  // What is drawn: the readings of `rows` summed up in `pyramid`, from the pyramid's elapsed
  // time `fromMs` on (the start of the time axis), and of the rows [rowBegin, rowEnd) alone.
  std::shared_ptr<const ReadingPyramid> pyramid;
  RecordView rows;
  int64_t fromMs = 0;
  size_t rowBegin = 0, rowEnd = ~size_t{0};

  const ChartSeries& of(UnitFamily f) const { return series[static_cast<int>(f)]; }
  bool empty() const;
  // The elapsed time the time axis covers: the span, at least one second.
  int64_t axisSpanMs() const { return spanMs < 1000 ? 1000 : spanMs; }
  // The elapsed time of the pyramid where the axis begins: records less than a second apart
  // (a single one, say) stand in the middle of the axis.
  int64_t axisFromMs() const { return fromMs - (axisSpanMs() - spanMs) / 2; }
};

// A value as placed on the chart.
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
  // The chart of the records added so far; the builder starts afresh.
  ChartData finish();

 private:
  std::string decimalSymbol_;
  RecordTable table_;  // the records added, for drawing them
  std::shared_ptr<ReadingPyramid> pyramid_;
  int familyBefore_ = -1;  // the family of the record before's value, -1: none
};

// The chart of the whole of what `pyramid` summed up (rows of `rows`).
ChartData chartOf(std::shared_ptr<const ReadingPyramid> pyramid, const RecordView& rows);
// The same over the elapsed time [fromMs, toMs] alone, with the statistics of the whole.
ChartData chartOf(std::shared_ptr<const ReadingPyramid> pyramid, const RecordView& rows,
                  int64_t fromMs, int64_t toMs);

// The chart of every record of `table`, or of the records a view of a table holds.
ChartData buildChart(const RecordTable& table, std::string_view decimalSymbol);
ChartData buildChart(const RecordView& rows, std::string_view decimalSymbol);

// A series of the chart over its time axis in `columns` pixel columns: each column keeps the
// extremes of every value in it, so a spike of one record stays visible; where the axis holds
// fewer records than columns, the readings themselves.
ChartTrace traceOf(const ChartData& data, UnitFamily family, int columns);
// The smallest and largest value of a series on the chart's time axis.
std::optional<ReadingPyramid::Extent> extentOf(const ChartData& data, UnitFamily family);

}  // namespace kx
