#pragma once
// The readings of a stretch of the record table summed up for drawing at any zoom. No Qt.
//
// Rows go in blocks of 64; for each block, and for each pair, four, eight... blocks above it,
// the pyramid keeps the minimum and maximum value of each unit family, and for each block the
// time the rows before it reached. A block is added to the levels above when it is full, so a
// record costs O(1) amortised and the pyramid about 1.3 bytes (the table spends 24 on it).
//
// Any stretch of time is then reduced to pixel columns exactly: a column's rows are found by
// time (a binary search over the blocks, then a walk of one block), the whole blocks inside it
// come from the pyramid, and the rows at its two ends are read from the table. The cost of a
// picture grows with its width, not with the records in it. Where a stretch holds fewer rows
// than columns, the readings themselves are handed out.
//
// Time: the first record with a time is elapsed 0; a time of day earlier than the one before is
// the next day. A record without a time stays where the record before it was. Lines: a series'
// line joins the values of two records that follow each other; any other record between them
// (a gap, another unit, no time) breaks it.

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/ChartReading.h"
#include "records/ChartValueReader.h"
#include "records/RecordTable.h"

namespace kx {

struct SeriesStats {
  uint64_t count = 0;
  double min = 0, max = 0, sum = 0;
  double mean() const { return count ? sum / static_cast<double>(count) : 0; }
};

// The values of one pixel column.
struct ChartColumn {
  double min = 0, max = 0;
  double first = 0, last = 0;  // in record order: where the joining line comes in and goes out
  bool used = false;           // false: no value fell into it
  bool breakBefore = false;    // the line does not come in from the series' previous value
};

// One reading placed on the time axis.
struct ChartReadingAt {
  int64_t elapsedMs;
  double value;      // in volts or ohms
  bool breakBefore;  // the line does not come in from the series' previous value
};

// What a series looks like over a stretch of time: its readings where there are fewer rows
// than columns, else one entry per column.
struct ChartTrace {
  bool readings = false;
  std::vector<ChartColumn> columns;    // dense: column c covers [from + c*w, from + (c+1)*w)
  std::vector<ChartReadingAt> points;  // sparse: every reading, with its neighbours outside
  bool empty() const;
};

class ReadingPyramid {
 public:
  static constexpr int kBlockBits = 6;
  static constexpr size_t kBlockRows = size_t{1} << kBlockBits;

  // Values are read with "." or `decimalSymbol`; the pyramid covers the rows of a table from
  // `firstRow` on.
  explicit ReadingPyramid(std::string decimalSymbol, size_t firstRow = 0);

  // Takes the next row, row firstRow() + rows(); the chart's value of it, if any.
  using Value = ChartValue;
  std::optional<Value> add(std::optional<int32_t> timeMs, std::optional<std::string_view> value,
                           std::optional<std::string_view> unit);
  // Takes rows up to `end` (exclusive) of `rows`, at most `most` of them; returns how many.
  // Texts read once are known again by their ids: a long table costs little more than its
  // distinct readings.
  size_t addFrom(const RecordView& rows, size_t end, size_t most = ~size_t{0});
  size_t addFrom(const RecordTable& table, size_t end, size_t most = ~size_t{0}) {
    return addFrom(table.view(), end, most);
  }

  size_t firstRow() const { return firstRow_; }
  size_t rows() const { return count_; }
  const std::string& decimalSymbol() const { return decimalSymbol_; }

  // The whole: the time of day of the first record with a time (none before it), the elapsed
  // time of the last, the statistics of each family, and the records of each kind.
  std::optional<int32_t> startMs() const { return startMs_; }
  int64_t lastMs() const { return lastElapsed_; }
  const SeriesStats& stats(UnitFamily f) const { return stats_[static_cast<size_t>(f)]; }
  uint64_t gaps() const { return gaps_; }
  uint64_t otherUnits() const { return otherUnits_; }
  uint64_t untimed() const { return untimed_; }
  // Resident bytes, for the benchmarks.
  size_t memoryBytes() const;

  // A record's value as the chart reads it, if it has one in a charted unit.
  std::optional<Value> valueOf(const RecordFields& f) const;

  // ---- Queries: `rows` is the table (or a view of it) the rows were taken from; only rows
  // both hold are read. ----

  // Series `family` over the elapsed time [fromMs, toMs) in `columns` columns, from the rows
  // [rowBegin, rowEnd) alone.
  ChartTrace trace(const RecordView& rows, UnitFamily family, int64_t fromMs, int64_t toMs,
                   int columns, size_t rowBegin = 0,
                   size_t rowEnd = std::numeric_limits<size_t>::max()) const;
  // The smallest and largest value of `family` in [fromMs, toMs) among rows [rowBegin, rowEnd).
  struct Extent {
    double min, max;
  };
  std::optional<Extent> extent(const RecordView& rows, UnitFamily family, int64_t fromMs,
                               int64_t toMs, size_t rowBegin = 0,
                               size_t rowEnd = std::numeric_limits<size_t>::max()) const;
  // The elapsed time of row `row` (a row without a time: that of the row with one before it).
  int64_t elapsedOf(const RecordView& rows, size_t row) const;
  // The row with a charted value nearest in time to `atMs`; none while there is none.
  struct Nearest {
    size_t row;
    int64_t elapsedMs;
  };
  std::optional<Nearest> nearest(const RecordView& rows, int64_t atMs) const;

 private:
  struct Node {
    std::array<double, kUnitFamilyCount> min{kEmptyMin, kEmptyMin}, max{kEmptyMax, kEmptyMax};
    bool has(int f) const { return min[static_cast<size_t>(f)] <= max[static_cast<size_t>(f)]; }
    bool hasAny() const { return has(0) || has(1); }
    void merge(const Node& o);
  };
  static constexpr double kEmptyMin = std::numeric_limits<double>::infinity();
  static constexpr double kEmptyMax = -std::numeric_limits<double>::infinity();
  // The clock before a block's first row: the elapsed time and time of day of the last row
  // with a time (a negative time of day: none yet).
  struct BlockTime {
    int64_t elapsed;
    int32_t tod;
  };
  class Reader;
  friend class Reader;
  // Takes the next row: its time of day (below 0: none), a value of `family` (-1: none; then
  // `otherUnit` tells a record of a unit not charted from a gap). Plain values: the walk of a
  // whole table calls this for every row.
  void take(int32_t timeMs, int family, double value, bool otherUnit);
  void startBlock();
  void blockFull(size_t block);
  size_t readable(const RecordView& rows) const;
  size_t rowAt(Reader& rd, int64_t atMs, size_t lo, size_t hi) const;
  size_t firstUsedBlock(int family, size_t b0, size_t b1) const;  // -1 (all): any family
  size_t lastUsedBlock(int family, size_t b0, size_t b1) const;
  Node nodeOver(size_t b0, size_t b1) const;
  // The first (or last) row of [r0, r1) with a value of `family` (-1: of any); ~0 for none.
  size_t findValue(Reader& rd, int family, size_t r0, size_t r1, bool forward) const;
  // The values of `family` in rows [r0, r1); a line comes in from no row before `lo`.
  void reduce(Reader& rd, int family, size_t r0, size_t r1, size_t lo, ChartColumn& out) const;

  std::string decimalSymbol_;
  // The values of the rows taken from the table, by their texts' ids.
  static constexpr int kAdderSlotBits = 13;
  std::unique_ptr<ChartValueReader> adder_;
  size_t firstRow_ = 0;
  size_t count_ = 0;
  std::vector<std::vector<Node>> levels_;  // levels_[0]: the blocks, the last one growing
  std::vector<BlockTime> times_;
  // The clock.
  std::optional<int32_t> startMs_;
  int32_t lastTod_ = -1;
  int64_t lastElapsed_ = 0;
  // The unit classified last: readings mostly keep the unit of the one before.
  bool classified_ = false;
  std::string lastUnitText_;
  bool lastUnitNull_ = false;
  std::optional<ChartUnit> lastUnit_;
  std::array<SeriesStats, kUnitFamilyCount> stats_{};
  uint64_t gaps_ = 0, otherUnits_ = 0, untimed_ = 0;
};

}  // namespace kx
