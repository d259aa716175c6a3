// The chart's series from the record table: gaps, units sharing an axis, the time axis with
// its day rollover, bounded memory, and the reduction to pixel columns that keeps every
// extreme.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "chart/ChartData.h"
#include "records/RecordTable.h"

namespace kx {
namespace {

constexpr char kMOhm[] = "M\xA6\xB8";
constexpr char kGOhm[] = "G\xA6\xB8";

int32_t at(int h, int m, int s) {
  return ((h * 60 + m) * 60 + s) * 1000;
}

void add(RecordTable& t, std::optional<int32_t> ms, const char* value, const char* unit) {
  t.append(static_cast<int32_t>(t.count() + 1), ms, value, unit, "", "");
}

// The readings of a short series in time order, as the chart draws them.
std::vector<ChartReadingAt> used(const ChartData& d, UnitFamily f) {
  const ChartTrace t = traceOf(d, f, 1000);
  EXPECT_TRUE(t.readings);
  return t.points;
}

TEST(ChartBuilder, GapsAreNeverZeroAndBreakTheLine) {
  RecordTable t;
  add(t, at(10, 0, 0), "1.0", "V");
  add(t, at(10, 0, 1), "OL", "V");
  add(t, at(10, 0, 2), "", "V");
  add(t, at(10, 0, 3), "3.0", "V");
  add(t, at(10, 0, 4), "5.0", "V");
  t.append(6, at(10, 0, 5), {std::nullopt, std::string_view("V"), std::nullopt, std::nullopt});
  add(t, at(10, 0, 6), "4.0", "V");
  const ChartData d = buildChart(t, ".");
  const SeriesStats& s = d.of(UnitFamily::Volts).stats;
  EXPECT_EQ(s.count, 4u);
  EXPECT_DOUBLE_EQ(s.min, 1.0);
  EXPECT_DOUBLE_EQ(s.max, 5.0);
  EXPECT_DOUBLE_EQ(s.mean(), 13.0 / 4);
  EXPECT_EQ(d.gaps, 3u);
  const auto b = used(d, UnitFamily::Volts);
  ASSERT_EQ(b.size(), 4u);
  EXPECT_TRUE(b[1].breakBefore) << "a line across a gap";
  EXPECT_FALSE(b[2].breakBefore);
  EXPECT_TRUE(b[3].breakBefore) << "a value without a text is a gap as well";
}

TEST(ChartBuilder, OhmUnitsShareOneSeriesInOhmsAndOtherUnitsAreCountedOnly) {
  RecordTable t;
  add(t, at(9, 0, 0), "500", kMOhm);
  add(t, at(9, 0, 1), "1.5", kGOhm);
  add(t, at(9, 0, 2), "200", "k\xA6\xB8");
  add(t, at(9, 0, 3), "2", "T\xA6\xB8");
  add(t, at(9, 0, 4), "230", "V");
  add(t, at(9, 0, 5), "7", "NULL");
  add(t, at(9, 0, 6), "7", "A");
  add(t, std::nullopt, "9", kMOhm);
  add(t, at(9, 0, 7), "1,2", kMOhm);  // the system symbol is ","
  const ChartData d = buildChart(t, ",");
  const SeriesStats& ohms = d.of(UnitFamily::Ohms).stats;
  EXPECT_EQ(ohms.count, 5u);
  EXPECT_DOUBLE_EQ(ohms.min, 2e5);
  EXPECT_DOUBLE_EQ(ohms.max, 2e12);
  EXPECT_DOUBLE_EQ(ohms.sum, 500e6 + 1.5e9 + 2e5 + 2e12 + 1.2e6);
  EXPECT_EQ(d.of(UnitFamily::Volts).stats.count, 1u);
  EXPECT_EQ(d.otherUnits, 2u);
  EXPECT_EQ(d.untimed, 1u);
  EXPECT_EQ(d.records, 9u);
  // The volts reading and the records between break the resistance line.
  const auto b = used(d, UnitFamily::Ohms);
  ASSERT_EQ(b.size(), 5u);
  EXPECT_FALSE(b[3].breakBefore);
  EXPECT_TRUE(b[4].breakBefore);
}

TEST(ChartBuilder, ATimeOfDayEarlierThanTheOneBeforeIsTheNextDay) {
  struct Step {
    int32_t ms;
    int64_t elapsed;  // expected from the first record
  };
  const Step steps[] = {
      {at(23, 59, 0), 0},
      {at(23, 59, 30), 30'000},
      {at(23, 59, 30), 30'000},  // the same time again: no day passes
      {at(0, 0, 30), 90'000},
      {at(12, 0, 0), 60'000 + at(12, 0, 0)},
      {at(6, 0, 0), 60'000 + kMsPerDay + at(6, 0, 0)},  // earlier again: a second day
  };
  // The span after each record, from a builder fed the records up to it.
  for (size_t k = 0; k < std::size(steps); ++k) {
    ChartBuilder b(".");
    for (size_t i = 0; i <= k; ++i) b.add(steps[i].ms, "1", "V");
    EXPECT_EQ(b.finish().spanMs, steps[k].elapsed) << "record " << k;
  }
  ChartBuilder b(".");
  for (const Step& st : steps) b.add(st.ms, "1", "V");
  const ChartData d = b.finish();
  EXPECT_EQ(d.startMs, at(23, 59, 0));
  EXPECT_EQ(d.spanMs, 60'000 + kMsPerDay + at(6, 0, 0));
  // The last value stands at its elapsed time.
  ASSERT_EQ(used(d, UnitFamily::Volts).size(), std::size(steps));
  EXPECT_EQ(used(d, UnitFamily::Volts).back().elapsedMs, d.spanMs);
  // The builder starts afresh after a chart.
  b.add(at(1, 0, 0), "2", "V");
  const ChartData again = b.finish();
  EXPECT_EQ(again.records, 1u);
  EXPECT_EQ(again.startMs, at(1, 0, 0));
  EXPECT_EQ(again.spanMs, 0);
}

// One reading a second for a million seconds (over eleven days, so the clock wraps), steady at
// 100 MΩ but for one spike and one dip.
ChartData spikeChart(bool withExtremes) {
  ChartBuilder b(".");
  for (int i = 0; i < 1'000'000; ++i) {
    const char* v = "100";
    if (withExtremes && i == 654'321) v = "5000";
    if (withExtremes && i == 123'456) v = "1";
    b.add(static_cast<int32_t>((static_cast<int64_t>(i) * 1000 + at(8, 0, 0)) % kMsPerDay), v,
          kMOhm);
  }
  return b.finish();
}

TEST(ChartBuilder, TheDrawingCostsAFewPercentOfTheRecords) {
  const ChartData d = spikeChart(true);
  EXPECT_EQ(d.spanMs, 999'999'000);
  EXPECT_EQ(d.of(UnitFamily::Ohms).stats.count, 1'000'000u);
  // The table spends 24 bytes on a record.
  EXPECT_LT(d.pyramid->memoryBytes(), 1'000'000u * 24 / 12);
}

TEST(ChartBuilder, PixelColumnsKeepTheSpikeAndTheDip) {
  const ChartData d = spikeChart(true);
  for (int columns : {1, 7, 300, 1000, 5000}) {
    SCOPED_TRACE(columns);
    const ChartTrace t = traceOf(d, UnitFamily::Ohms, columns);
    ASSERT_FALSE(t.readings);
    const std::vector<ChartColumn>& cols = t.columns;
    ASSERT_EQ(cols.size(), static_cast<size_t>(columns));
    // The axis runs over the span and its last millisecond.
    auto columnOf = [&](int second) {
      return static_cast<size_t>(static_cast<int64_t>(second) * 1000 * columns / (d.spanMs + 1));
    };
    std::vector<size_t> highs, lows;
    for (size_t c = 0; c < cols.size(); ++c) {
      ASSERT_TRUE(cols[c].used) << "column " << c;
      if (cols[c].max != 1e8) highs.push_back(c);
      if (cols[c].min != 1e8) lows.push_back(c);
    }
    // Exactly one column shows each extreme: that of its record's time.
    ASSERT_EQ(highs, std::vector<size_t>{columnOf(654'321)});
    ASSERT_EQ(lows, std::vector<size_t>{columnOf(123'456)});
    EXPECT_EQ(cols[highs[0]].max, 5e9);
    EXPECT_EQ(cols[lows[0]].min, 1e6);
  }
}

}  // namespace
}  // namespace kx
