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

void expectSameBuckets(const ChartSeries& a, const ChartSeries& b) {
  ASSERT_EQ(a.buckets.size(), b.buckets.size());
  for (size_t i = 0; i < a.buckets.size(); ++i) {
    const ChartBucket &x = a.buckets[i], &y = b.buckets[i];
    ASSERT_EQ(x.used, y.used) << "bucket " << i;
    if (!x.used) continue;
    EXPECT_EQ(x.min, y.min) << i;
    EXPECT_EQ(x.max, y.max) << i;
    EXPECT_EQ(x.first, y.first) << i;
    EXPECT_EQ(x.last, y.last) << i;
    EXPECT_EQ(x.breakBefore, y.breakBefore) << i;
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
  // Short, then long enough to merge buckets many times, and past midnight.
  for (const auto& [count, stepMs] : {std::pair{50, 700}, std::pair{30'000, 1300}}) {
    RecordTable t;
    record(t, count, stepMs);
    TrendSeries s(",");
    for (size_t r = 0; r < t.count(); ++r) {
      const RecordFields f = t.fields(r);
      s.add(f.timeMs, f.texts[0], f.texts[1]);
    }
    const ChartData whole = buildChart(t, ",");
    const ChartData& live = s.chart();
    EXPECT_EQ(live.records, whole.records);
    EXPECT_EQ(live.gaps, whole.gaps);
    EXPECT_EQ(live.otherUnits, whole.otherUnits);
    EXPECT_EQ(live.untimed, whole.untimed);
    EXPECT_EQ(live.spanMs, whole.spanMs);
    EXPECT_EQ(live.bucketMs, whole.bucketMs);
    for (int f = 0; f < kUnitFamilyCount; ++f) {
      EXPECT_EQ(live.series[f].stats.count, whole.series[f].stats.count);
      EXPECT_EQ(live.series[f].stats.sum, whole.series[f].stats.sum);
      expectSameBuckets(live.series[f], whole.series[f]);
    }
    // A table taken in slices, as the window takes a load, ends the same.
    TrendSeries sliced(",");
    while (sliced.addFrom(t, t.count(), 777) > 0) {
    }
    EXPECT_EQ(sliced.rows(), t.count());
    for (int f = 0; f < kUnitFamilyCount; ++f)
      expectSameBuckets(sliced.chart().series[f], whole.series[f]);
  }
}

// The values of the records in [fromMs, toMs], by a walk of the table, in the window's buckets.
struct Expected {
  std::vector<double> min, max;
  std::vector<bool> used;
};
Expected walk(const RecordTable& t, UnitFamily family, const ChartData& w, int64_t fromMs,
              int64_t toMs, const TrendSeries& s) {
  Expected e;
  const size_t n = w.of(family).buckets.size();
  e.min.assign(n, 0);
  e.max.assign(n, 0);
  e.used.assign(n, false);
  const int64_t start = int64_t{w.startDay} * kMsPerDay + w.startMs - s.chart().startMs;
  int32_t previous = -1;
  int64_t days = 0;
  for (size_t r = 0; r < t.count(); ++r) {
    const RecordFields f = t.fields(r);
    if (!f.timeMs) continue;
    if (previous >= 0 && *f.timeMs < previous) days += kMsPerDay;
    previous = *f.timeMs;
    const int64_t elapsed = days + *f.timeMs - s.chart().startMs;
    const auto v = s.valueOf(f);
    if (!v || v->family != family || elapsed < start) continue;
    // Up to the end of the bucket that holds toMs.
    const auto b = static_cast<size_t>((elapsed - start) / w.bucketMs);
    if (b >= n) continue;
    if (!e.used[b]) {
      e.min[b] = e.max[b] = v->value;
      e.used[b] = true;
    }
    e.min[b] = std::min(e.min[b], v->value);
    e.max[b] = std::max(e.max[b], v->value);
  }
  EXPECT_LE(start, fromMs);
  EXPECT_EQ(n, static_cast<size_t>((toMs - start) / w.bucketMs + 1));
  return e;
}

TEST(TrendSeries, AStretchHoldsExactlyTheRecordsInIt) {
  // Ten hours at two records a second: the latest minutes come from the fine ring, the latest
  // hour from the coarse one, older stretches from the whole chart's buckets.
  RecordTable t;
  record(t, 72'000, 500, 7);
  TrendSeries s(".");
  s.addFrom(t, t.count(), t.count());
  const int64_t last = s.lastMs();
  struct Case {
    int64_t from, to, bucketMs;
  } cases[] = {
      {last - 120'000, last, 128},                 // 2 min
      {last - 600'000, last, 1024},                // 10 min: beyond the fine ring's 8.7 minutes
      {last - 3'600'000, last, 1024},              // 1 h
      {3'600'000, 3'720'000, s.chart().bucketMs},  // two minutes long ago
      {0, last, s.chart().bucketMs},               // everything
  };
  for (const Case& c : cases) {
    const ChartData w = s.window(c.from, c.to);
    EXPECT_EQ(w.bucketMs, c.bucketMs) << c.from;
    EXPECT_LE(w.of(UnitFamily::Volts).buckets.size(), ChartData::kBuckets + 1);
    for (UnitFamily f : {UnitFamily::Volts, UnitFamily::Ohms}) {
      const Expected e = walk(t, f, w, c.from, c.to, s);
      const auto& got = w.of(f).buckets;
      for (size_t b = 0; b < got.size(); ++b) {
        ASSERT_EQ(got[b].used, e.used[b]) << c.from << " bucket " << b;
        if (!e.used[b]) continue;
        EXPECT_EQ(got[b].min, e.min[b]);
        EXPECT_EQ(got[b].max, e.max[b]);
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
    if (s.valueOf(f)) charted.push_back({days + *f.timeMs - s.chart().startMs, r});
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
  s.clear();
  EXPECT_EQ(s.rows(), 0u);
  EXPECT_TRUE(s.chart().empty());
  EXPECT_EQ(s.window(0, 120'000).records, 0u);
  RecordTable small;
  small.append(1, 5000, "1.0", "V", "", "");
  s.addFrom(small, 1, 1);
  const ChartData w = s.window(0, 120'000);
  size_t used = 0;
  for (const ChartBucket& b : w.of(UnitFamily::Volts).buckets) used += b.used;
  EXPECT_EQ(used, 1u);  // nothing left over from before
}

}  // namespace
}  // namespace kx
