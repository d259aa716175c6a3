// The live series of the Trend window: taken record by record it equals the chart built in one
// pass, its stretches equal the records in them, and the nearest record is the one a walk of
// the whole table finds.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "chart/TrendSeries.h"
#include "records/RecordTable.h"

namespace kx {
namespace {

const char kMOhm[] = "M\xA6\xB8";
const char kGOhm[] = "G\xA6\xB8";

void expectSameColumns(const std::vector<ChartColumn>& a, const std::vector<ChartColumn>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    const ChartColumn &x = a[i], &y = b[i];
    ASSERT_EQ(x.used, y.used) << "column " << i;
    if (!x.used) continue;
    EXPECT_EQ(x.min, y.min) << i;
    EXPECT_EQ(x.max, y.max) << i;
    EXPECT_EQ(x.first, y.first) << i;
    EXPECT_EQ(x.last, y.last) << i;
    EXPECT_EQ(x.breakBefore, y.breakBefore) << i;
  }
}

// The same picture of a series at a few widths.
void expectSameTrace(const ChartData& a, const ChartData& b, UnitFamily f) {
  for (int columns : {5, 700, 100'000}) {
    const ChartTrace x = traceOf(a, f, columns), y = traceOf(b, f, columns);
    ASSERT_EQ(x.readings, y.readings);
    ASSERT_EQ(x.points.size(), y.points.size());
    for (size_t i = 0; i < x.points.size(); ++i) {
      EXPECT_EQ(x.points[i].elapsedMs, y.points[i].elapsedMs);
      EXPECT_EQ(x.points[i].value, y.points[i].value);
      EXPECT_EQ(x.points[i].breakBefore, y.points[i].breakBefore);
    }
    expectSameColumns(x.columns, y.columns);
  }
}

// A recording of `count` records, one every `stepMs` from 23:00 (so it passes midnight), of
// volts and resistances, with gaps, another unit and records without a time among them.
void record(RecordTable& t, int count, int stepMs, unsigned seed = 1) {
  std::mt19937 rng(seed);
  int64_t at = 23LL * 3'600'000;
  for (int i = 0; i < count; ++i) {
    at += stepMs;
    const auto tod = static_cast<int32_t>(at % kMsPerDay);
    const int kind = static_cast<int>(rng() % 20);
    const std::string v = std::to_string(rng() % 5000) + "." + std::to_string(rng() % 10);
    if (kind == 0)
      t.append(i + 1, tod, "OL", kMOhm, "", "");
    else if (kind == 1)
      t.append(i + 1, tod, "12.0", "A", "", "");
    else if (kind == 2)
      t.append(Record{i + 1, std::nullopt, {"1.0", "V", "", ""}});
    else if (kind < 10)
      t.append(i + 1, tod, v, "V", "", "");
    else
      t.append(i + 1, tod, v, kind < 15 ? kMOhm : kGOhm, "", "");
  }
}

TEST(TrendSeries, TakenOneByOneEqualsTheChartBuiltAtOnce) {
  // Short, then long enough to fill many blocks, and past midnight.
  for (const auto& [count, stepMs] : {std::pair{50, 700}, std::pair{30'000, 1300}}) {
    RecordTable t;
    record(t, count, stepMs);
    TrendSeries s(",");
    for (size_t r = 0; r < t.count(); ++r) {
      const RecordFields f = t.fields(r);
      s.add(f.timeMs, f.texts[0], f.texts[1]);
    }
    const ChartData whole = buildChart(t, ",");
    const ChartData live = s.chart(t.view());
    EXPECT_EQ(live.records, whole.records);
    EXPECT_EQ(live.gaps, whole.gaps);
    EXPECT_EQ(live.otherUnits, whole.otherUnits);
    EXPECT_EQ(live.untimed, whole.untimed);
    EXPECT_EQ(live.spanMs, whole.spanMs);
    for (int f = 0; f < kUnitFamilyCount; ++f) {
      EXPECT_EQ(live.series[f].stats.count, whole.series[f].stats.count);
      EXPECT_EQ(live.series[f].stats.sum, whole.series[f].stats.sum);
      expectSameTrace(live, whole, static_cast<UnitFamily>(f));
    }
    // A table taken in slices, as the window takes a load, ends the same.
    TrendSeries sliced(",");
    while (sliced.addFrom(t, t.count(), 777) > 0) {
    }
    EXPECT_EQ(sliced.rows(), t.count());
    for (int f = 0; f < kUnitFamilyCount; ++f)
      expectSameTrace(sliced.chart(t.view()), whole, static_cast<UnitFamily>(f));
  }
}

TEST(TrendSeries, AStretchHoldsExactlyTheRecordsInIt) {
  // Ten hours at two records a second: the newest minutes, the newest hour, two minutes long
  // ago and everything, each in 100 columns.
  RecordTable t;
  record(t, 72'000, 500, 7);
  TrendSeries s(".");
  s.addFrom(t, t.count(), t.count());
  const int64_t last = s.lastMs();
  const std::pair<int64_t, int64_t> cases[] = {{last - 120'000, last},
                                               {last - 600'000, last},
                                               {last - 3'600'000, last},
                                               {3'600'000, 3'720'000},
                                               {0, last}};
  constexpr int kColumns = 100;
  for (const auto& [from, to] : cases) {
    const ChartData w = s.window(t.view(), from, to);
    EXPECT_EQ(w.spanMs, to - from);
    for (UnitFamily f : {UnitFamily::Volts, UnitFamily::Ohms}) {
      // The values of the records in each column, by a walk of the table.
      std::vector<ChartColumn> want(kColumns);
      ElapsedClock clock;
      for (size_t r = 0; r < t.count(); ++r) {
        const RecordFields fields = t.fields(r);
        if (!fields.timeMs) continue;
        const int64_t e = clock.elapsed(*fields.timeMs);
        const auto v = s.valueOf(fields);
        if (!v || v->family != f || e < from || e > to) continue;
        ChartColumn& c = want[static_cast<size_t>((e - from) * kColumns / (to - from + 1))];
        c.min = c.used ? std::min(c.min, v->value) : v->value;
        c.max = c.used ? std::max(c.max, v->value) : v->value;
        c.used = true;
      }
      const ChartTrace got = traceOf(w, f, kColumns);
      ASSERT_FALSE(got.readings) << from;
      for (size_t c = 0; c < want.size(); ++c) {
        ASSERT_EQ(got.columns[c].used, want[c].used) << from << " column " << c;
        if (!want[c].used) continue;
        EXPECT_EQ(got.columns[c].min, want[c].min);
        EXPECT_EQ(got.columns[c].max, want[c].max);
      }
      EXPECT_EQ(w.of(f).stats.count, s.chart().of(f).stats.count);  // the whole table's
    }
  }
}

TEST(TrendSeries, NearestIsTheClosestChartedRecord) {
  RecordTable t;
  record(t, 20'000, 2300, 3);  // past midnight, with gaps among the values
  TrendSeries s(".");
  s.addFrom(t, t.count(), t.count());
  // Every record's elapsed time, and which of them are charted.
  std::vector<std::pair<int64_t, size_t>> charted;
  int32_t previous = -1;
  int64_t days = 0;
  for (size_t r = 0; r < t.count(); ++r) {
    const RecordFields f = t.fields(r);
    if (!f.timeMs) continue;
    if (previous >= 0 && *f.timeMs < previous) days += kMsPerDay;
    previous = *f.timeMs;
    if (s.valueOf(f)) charted.push_back({days + *f.timeMs - s.startMs(), r});
  }
  std::mt19937 rng(5);
  std::vector<int64_t> at{-5000, 0, s.lastMs(), s.lastMs() + 100'000};
  for (int i = 0; i < 300; ++i) at.push_back(static_cast<int64_t>(rng() % (s.lastMs() + 1)));
  for (int64_t a : at) {
    const auto n = s.nearest(t, a);
    ASSERT_TRUE(n.has_value()) << a;
    int64_t best = INT64_MAX;
    for (const auto& [e, r] : charted) best = std::min<int64_t>(best, std::llabs(e - a));
    EXPECT_EQ(std::llabs(n->elapsedMs - a), best) << a;
    EXPECT_TRUE(s.valueOf(t.fields(n->row)).has_value());
  }
  // Nothing charted: nothing near.
  RecordTable gaps;
  gaps.append(1, 1000, "OL", kMOhm, "", "");
  TrendSeries none(".");
  none.addFrom(gaps, 1, 1);
  EXPECT_FALSE(none.nearest(gaps, 0).has_value());
}

TEST(TrendSeries, ClearStartsAfresh) {
  RecordTable t;
  record(t, 5000, 900);
  TrendSeries s(".");
  s.addFrom(t, t.count(), t.count());
  const auto before = s.pyramid();
  s.clear();
  EXPECT_EQ(s.rows(), 0u);
  EXPECT_TRUE(s.chart().empty());
  EXPECT_EQ(before->rows(), 5000u) << "a pyramid handed out stays whole";
  RecordTable small;
  small.append(1, 5000, "1.0", "V", "", "");
  s.addFrom(small, 1, 1);
  EXPECT_EQ(s.window(small.view(), 0, 120'000).records, 1u);
  const ChartTrace tr = traceOf(s.window(small.view(), 0, 120'000), UnitFamily::Volts, 800);
  EXPECT_EQ(tr.points.size(), 1u);  // nothing left over from before
}

}  // namespace
}  // namespace kx
