// The pyramid of readings against a plain walk of the table: every pixel column of any stretch
// at any width holds exactly the extremes, the first and last value and the line's break of the
// records in it; few records come out as themselves; a spike or dip of one reading shows at
// every zoom; the nearest record is the nearest.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "chart/ReadingPyramid.h"
#include "records/RecordTable.h"

namespace kx {
namespace {

const char kMOhm[] = "M\xA6\xB8";
const char kGOhm[] = "G\xA6\xB8";

// A recording of `count` records from 23:00 (so it passes midnight), a step of up to `stepMs`
// apart (several at one instant too), of volts and resistances in stretches, with gaps, another
// unit and records without a time among them.
void record(RecordTable& t, size_t count, int stepMs, unsigned seed) {
  std::mt19937 rng(seed);
  int64_t at = 23LL * 3'600'000;
  int kind = 0;
  for (size_t i = 0; i < count; ++i) {
    at += static_cast<int64_t>(rng() % static_cast<unsigned>(stepMs + 1));
    const auto tod = static_cast<int32_t>(at % kMsPerDay);
    const auto no = static_cast<int32_t>(i + 1);
    if (rng() % 50 == 0) kind = static_cast<int>(rng() % 2);  // the unit changes now and then
    const unsigned odd = rng() % 40;
    const std::string v = std::to_string(rng() % 5000) + "." + std::to_string(rng() % 10);
    if (odd == 0)
      t.append(no, tod, "OL", kMOhm, "", "");
    else if (odd == 1)
      t.append(no, tod, "12.0", "A", "", "");
    else if (odd == 2)
      t.append(Record{no, std::nullopt, {"1.0", "V", "", ""}});
    else if (odd == 3)
      t.append(no, tod, "-.-", "V", "", "");
    else if (kind == 0)
      t.append(no, tod, v, "V", "", "");
    else
      t.append(no, tod, v, rng() % 2 ? kMOhm : kGOhm, "", "");
  }
}

// Each row as a plain walk reads it.
struct Row {
  bool timed;
  int64_t elapsed;
  int family;  // -1: no value
  double value;
};
std::vector<Row> walk(const RecordTable& t) {
  std::vector<Row> rows;
  ElapsedClock clock;
  int64_t last = 0;
  for (size_t r = 0; r < t.count(); ++r) {
    const RecordFields f = t.fields(r);
    Row row{f.timeMs.has_value(), last, -1, 0};
    if (f.timeMs) row.elapsed = last = clock.elapsed(*f.timeMs);
    const auto unit = f.texts[1] ? classifyUnit(*f.texts[1]) : std::nullopt;
    const auto value = f.texts[0] ? readChartValue(*f.texts[0], ".") : std::nullopt;
    if (f.timeMs && unit && value) {
      row.family = static_cast<int>(unit->family);
      row.value = *value * unit->factor;
    }
    rows.push_back(row);
  }
  return rows;
}

// What a trace of rows [lo, hi) over [from, to) in n columns must hold. Records before the first
// with a time stand at elapsed 0.
ChartTrace expected(const std::vector<Row>& rows, int family, int64_t from, int64_t to, int n,
                    size_t lo, size_t hi) {
  ChartTrace out;
  const int64_t span = to - from;
  // The rows of the stretch: [first, end), times only grow.
  size_t first = lo, end = lo;
  while (first < hi && rows[first].elapsed < from) ++first;
  for (end = first; end < hi && rows[end].elapsed < to;) ++end;
  auto is = [&](size_t r) { return r >= lo && r < hi && rows[r].family == family; };
  auto breakBefore = [&](size_t r) { return r == lo || rows[r - 1].family != family; };
  if (end - first <= static_cast<size_t>(n)) {
    out.readings = true;
    auto put = [&](size_t r) {
      out.points.push_back({rows[r].elapsed, rows[r].value, breakBefore(r)});
    };
    // The line from the reading before the stretch into it, and on to the one after.
    if (first > lo && is(first - 1) && is(first)) put(first - 1);
    for (size_t r = first; r < end; ++r)
      if (is(r)) put(r);
    if (first > lo && first == end && is(first - 1) && is(end))
      put(end);
    else if (end > first && is(end - 1) && is(end))
      put(end);
    return out;
  }
  out.columns.resize(static_cast<size_t>(n));
  for (size_t r = first; r < end; ++r) {
    if (rows[r].family != family) continue;
    const auto c = static_cast<size_t>((rows[r].elapsed - from) * n / span);
    ChartColumn& col = out.columns[c];
    const double v = rows[r].value;
    if (!col.used) {
      col = {v, v, v, v, true, breakBefore(r)};
    } else {
      col.min = std::min(col.min, v);
      col.max = std::max(col.max, v);
      col.last = v;
    }
  }
  return out;
}

void expectSame(const ChartTrace& got, const ChartTrace& want) {
  ASSERT_EQ(got.readings, want.readings);
  if (want.readings) {
    ASSERT_EQ(got.points.size(), want.points.size());
    for (size_t i = 0; i < want.points.size(); ++i) {
      EXPECT_EQ(got.points[i].elapsedMs, want.points[i].elapsedMs) << "reading " << i;
      EXPECT_EQ(got.points[i].value, want.points[i].value) << "reading " << i;
      EXPECT_EQ(got.points[i].breakBefore, want.points[i].breakBefore) << "reading " << i;
    }
    return;
  }
  ASSERT_EQ(got.columns.size(), want.columns.size());
  for (size_t c = 0; c < want.columns.size(); ++c) {
    const ChartColumn &g = got.columns[c], &w = want.columns[c];
    ASSERT_EQ(g.used, w.used) << "column " << c;
    if (!w.used) continue;
    EXPECT_EQ(g.min, w.min) << "column " << c;
    EXPECT_EQ(g.max, w.max) << "column " << c;
    EXPECT_EQ(g.first, w.first) << "column " << c;
    EXPECT_EQ(g.last, w.last) << "column " << c;
    EXPECT_EQ(g.breakBefore, w.breakBefore) << "column " << c;
  }
}

TEST(ReadingPyramid, EveryColumnHoldsExactlyTheReadingsInIt) {
  struct Table {
    size_t count;
    int stepMs;
    unsigned seed;
  };
  // A few blocks; many, past midnight; an unfinished last block of readings a few ms apart.
  const Table tables[] = {{150, 3000, 1}, {40'000, 2500, 2}, {70'001, 9, 3}};
  for (const Table& tc : tables) {
    RecordTable t;
    record(t, tc.count, tc.stepMs, tc.seed);
    const std::vector<Row> rows = walk(t);
    ReadingPyramid p(".");
    p.addFrom(t, t.count());
    ASSERT_EQ(p.rows(), t.count());
    const int64_t last = p.lastMs();
    std::mt19937 rng(tc.seed * 7);
    struct Range {
      int64_t from, to;
    };
    std::vector<Range> ranges = {{0, last + 1},
                                 {-5000, last + 5000},
                                 {last - 120'000, last + 1},
                                 {last / 3, last / 3 + 1},
                                 {last + 10, last + 1000}};
    for (int i = 0; i < 12; ++i) {
      const int64_t a = static_cast<int64_t>(rng() % static_cast<uint64_t>(last + 1));
      const int64_t len =
          1 + static_cast<int64_t>(rng() % static_cast<uint64_t>(last / (1 + i) + 1));
      ranges.push_back({a, a + len});
    }
    for (const Range& r : ranges)
      for (int columns : {1, 3, 97, 800, 4096})
        for (int f = 0; f < kUnitFamilyCount; ++f) {
          SCOPED_TRACE(testing::Message() << tc.count << " records, [" << r.from << ", " << r.to
                                          << "), " << columns << " columns, family " << f);
          expectSame(p.trace(t.view(), static_cast<UnitFamily>(f), r.from, r.to, columns),
                     expected(rows, f, r.from, r.to, columns, 0, rows.size()));
          // A stretch of the rows alone, as a test run's curve reads them.
          const size_t lo = rows.size() / 5, hi = rows.size() - rows.size() / 4;
          expectSame(p.trace(t.view(), static_cast<UnitFamily>(f), r.from, r.to, columns, lo, hi),
                     expected(rows, f, r.from, r.to, columns, lo, hi));
        }
  }
}

// A non-number among the newest readings breaks the line at every width, wherever it falls: in
// the block still filling or the one before, at a column's edge, inside a column; and as well
// where the newest block has just been filled.
TEST(ReadingPyramid, ANonNumberAmongTheNewestBreaksTheLine) {
  // 120 rows: the second block still filling; 128: both full.
  for (size_t count : {size_t{120}, size_t{128}})
    for (size_t gap : {size_t{3}, size_t{63}, size_t{64}, size_t{100}, size_t{118}, size_t{126}}) {
      if (gap + 1 >= count) continue;
      RecordTable t;
      for (size_t i = 0; i < count; ++i)
        t.append(static_cast<int32_t>(i + 1), static_cast<int32_t>(1000 * i),
                 i == gap ? "OL" : "230", "V", "", "");
      const std::vector<Row> rows = walk(t);
      ReadingPyramid p(".");
      p.addFrom(t, t.count());
      const auto spanMs = static_cast<int64_t>(count * 1000);
      for (int columns : {16, 64, 100, 127, 1000}) {
        SCOPED_TRACE(testing::Message()
                     << count << " rows, OL at " << gap << ", " << columns << " columns");
        const ChartTrace tr = p.trace(t.view(), UnitFamily::Volts, 0, spanMs, columns);
        expectSame(tr, expected(rows, 0, 0, spanMs, columns, 0, rows.size()));
        // The reading after the gap comes in without a line where it stands apart from the one
        // before it.
        if (tr.readings) {
          ASSERT_EQ(tr.points.size(), count - 1);
          EXPECT_TRUE(tr.points[gap].breakBefore);
        } else {
          const auto columnOf = [&](size_t i) {
            return i * 1000 * static_cast<size_t>(columns) / static_cast<size_t>(spanMs);
          };
          if (columnOf(gap + 1) != columnOf(gap - 1)) {
            EXPECT_TRUE(tr.columns[columnOf(gap + 1)].breakBefore);
          }
        }
      }
    }
}

// One reading a second for a million seconds (over eleven days), steady at 100 MΩ but for one
// spike and one dip: each shows in the column of its time at every zoom around it.
TEST(ReadingPyramid, ASpikeAndADipOfOneReadingShowAtEveryZoom) {
  RecordTable t;
  const int spike = 654'321, dip = 123'456;
  for (int i = 0; i < 1'000'000; ++i)
    t.append(i + 1, static_cast<int32_t>((int64_t{i} * 1000 + 8 * 3'600'000) % kMsPerDay),
             i == spike ? "5000"
             : i == dip ? "1"
                        : "100",
             kMOhm, "", "");
  ReadingPyramid p(".");
  p.addFrom(t, t.count());
  for (int64_t span : {int64_t{1'000'000'000}, int64_t{50'000'000}, int64_t{3'600'000},
                       int64_t{600'000}, int64_t{120'000}, int64_t{5'000}}) {
    for (const auto& [second, value] : {std::pair{spike, 5e9}, std::pair{dip, 1e6}}) {
      SCOPED_TRACE(testing::Message() << "span " << span << ", reading " << second);
      const int64_t at = int64_t{second} * 1000;
      const int64_t from = std::max<int64_t>(0, at - span / 3);
      const int columns = 800;
      const ChartTrace tr = p.trace(t.view(), UnitFamily::Ohms, from, from + span, columns);
      if (tr.readings) {
        const auto it = std::find_if(tr.points.begin(), tr.points.end(),
                                     [&](const ChartReadingAt& r) { return r.value == value; });
        ASSERT_NE(it, tr.points.end());
        EXPECT_EQ(it->elapsedMs, at);
        continue;
      }
      // The columns other than 100 MΩ: those of the spike and the dip in view.
      std::vector<size_t> want;
      for (int s : {dip, spike})
        if (int64_t{s} * 1000 >= from && int64_t{s} * 1000 < from + span)
          want.push_back(static_cast<size_t>((int64_t{s} * 1000 - from) * columns / span));
      std::vector<size_t> odd;
      for (size_t k = 0; k < tr.columns.size(); ++k)
        if (tr.columns[k].used && (tr.columns[k].min != 1e8 || tr.columns[k].max != 1e8))
          odd.push_back(k);
      ASSERT_EQ(odd, want);
      const auto c = static_cast<size_t>((at - from) * columns / span);
      EXPECT_EQ(value > 1e8 ? tr.columns[c].max : tr.columns[c].min, value);
    }
  }
}

TEST(ReadingPyramid, FewerReadingsThanColumnsComeOutAsThemselves) {
  RecordTable t;
  record(t, 5000, 1500, 9);
  const std::vector<Row> rows = walk(t);
  ReadingPyramid p(".");
  p.addFrom(t, t.count());
  // 1000 records' time in 1200 columns: every reading there, at its own time.
  const int64_t from = rows[2000].elapsed, to = rows[3000].elapsed;
  const ChartTrace tr = p.trace(t.view(), UnitFamily::Volts, from, to, 1200);
  ASSERT_TRUE(tr.readings);
  std::vector<int64_t> want;
  for (const Row& r : rows)
    if (r.family == 0 && r.elapsed >= from && r.elapsed < to) want.push_back(r.elapsed);
  std::vector<int64_t> got;
  for (const ChartReadingAt& r : tr.points)
    if (r.elapsedMs >= from && r.elapsedMs < to) got.push_back(r.elapsedMs);
  EXPECT_EQ(got, want);
  EXPECT_GT(want.size(), 100u);
}

TEST(ReadingPyramid, NearestIsTheClosestChartedRecordAndStatisticsCountEveryKind) {
  RecordTable t;
  record(t, 20'000, 4600, 3);
  const std::vector<Row> rows = walk(t);
  ReadingPyramid p(".");
  p.addFrom(t, t.count());
  std::mt19937 rng(5);
  std::vector<int64_t> at{-5000, 0, p.lastMs(), p.lastMs() + 100'000};
  for (int i = 0; i < 300; ++i) at.push_back(static_cast<int64_t>(rng() % (p.lastMs() + 1)));
  for (int64_t a : at) {
    const auto n = p.nearest(t.view(), a);
    ASSERT_TRUE(n.has_value()) << a;
    int64_t best = INT64_MAX;
    for (const Row& r : rows)
      if (r.family >= 0) best = std::min<int64_t>(best, std::llabs(r.elapsed - a));
    EXPECT_EQ(std::llabs(n->elapsedMs - a), best) << a;
    EXPECT_GE(rows[n->row].family, 0);
    EXPECT_EQ(rows[n->row].elapsed, n->elapsedMs);
  }
  size_t volts = 0, untimed = 0;
  for (const Row& r : rows) {
    volts += r.family == 0;
    untimed += !r.timed;
  }
  EXPECT_EQ(p.stats(UnitFamily::Volts).count, volts);
  EXPECT_EQ(p.untimed(), untimed);
  // Nothing charted: nothing near.
  RecordTable gaps;
  gaps.append(1, 1000, "OL", kMOhm, "", "");
  ReadingPyramid none(".");
  none.addFrom(gaps, 1);
  EXPECT_FALSE(none.nearest(gaps.view(), 0).has_value());
}

TEST(ReadingPyramid, CostsAFewPercentOfTheTable) {
  RecordTable t;
  record(t, 300'000, 1000, 4);
  ReadingPyramid p(".");
  p.addFrom(t, t.count());
  EXPECT_LT(p.memoryBytes(), t.memoryBytes() / 12);
}

}  // namespace
}  // namespace kx
