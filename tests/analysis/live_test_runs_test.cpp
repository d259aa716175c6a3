// The test runs kept up record by record equal a whole pass over the records present, however
// the records arrive: one at a time, in slices of any size, or again after a reset.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/LiveTestRuns.h"
#include "records/RecordTable.h"

namespace kx {
namespace {

const std::string kOhm = "\xA6\xB8";
const std::string kIr = "IR:1000V 40G" + kOhm;
constexpr int32_t kStart = 9 * 3'600'000;

struct Rec {
  int32_t ms;
  std::string value, unit, function;
};

// `seconds` of readings every 500 ms from `atMs`, rising from 1 GΩ; `ol` at these seconds.
void run(std::vector<Rec>& out, int32_t atMs, int seconds, std::vector<int> ol = {},
         const std::string& function = kIr) {
  for (int t = 0; t <= seconds * 1000; t += 500) {
    const bool over = t % 1000 == 0 && std::count(ol.begin(), ol.end(), t / 1000) > 0;
    out.push_back({(atMs + t) % kMsPerDay, over ? "OL" : std::to_string(1.0 + t / 60'000.0),
                   "G" + kOhm, function});
  }
}
void volts(std::vector<Rec>& out, int32_t atMs, int n) {
  for (int i = 0; i < n; ++i) out.push_back({atMs + i * 500, "230.1", "V", "DCV  600V"});
}

void append(RecordTable& t, const Rec& r) {
  t.append(static_cast<int32_t>(t.count() + 1), r.ms, r.value, r.unit, r.function, "Timed");
}

void expectSame(const std::vector<TestRun>& got, const std::vector<TestRun>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].firstRow, want[i].firstRow);
    EXPECT_EQ(got[i].lastRow, want[i].lastRow);
    EXPECT_EQ(got[i].firstNo, want[i].firstNo);
    EXPECT_EQ(got[i].lastNo, want[i].lastNo);
    EXPECT_EQ(got[i].startMs, want[i].startMs);
    EXPECT_EQ(got[i].endMs, want[i].endMs);
    EXPECT_EQ(got[i].durationS, want[i].durationS);
    EXPECT_EQ(got[i].function, want[i].function);
    EXPECT_EQ(got[i].testVoltageV, want[i].testVoltageV);
    EXPECT_EQ(got[i].records, want[i].records);
    EXPECT_EQ(got[i].marks, want[i].marks);
    EXPECT_EQ(got[i].dar, want[i].dar);
    EXPECT_EQ(got[i].pi, want[i].pi);
  }
}

struct Case {
  const char* name;
  std::vector<Rec> records;
};

std::vector<Case> cases() {
  std::vector<Case> out;
  {
    Case c{"TwoRunsClosed", {}};
    volts(c.records, kStart, 4);
    run(c.records, kStart + 3000, 70);
    volts(c.records, kStart + 75'000, 3);
    run(c.records, kStart + 80'000, 35);
    volts(c.records, kStart + 120'000, 2);
    out.push_back(std::move(c));
  }
  {
    Case c{"RunStillOpenAtTheEnd", {}};
    volts(c.records, kStart, 2);
    run(c.records, kStart + 1000, 20);
    volts(c.records, kStart + 22'000, 2);
    run(c.records, kStart + 25'000, 65);
    out.push_back(std::move(c));
  }
  {
    Case c{"AGapEndsARun", {}};
    run(c.records, kStart, 40);
    run(c.records, kStart + 48'000, 62);  // 8 s after the last reading
    out.push_back(std::move(c));
  }
  {
    Case c{"OverRangeAtAMark", {}};
    run(c.records, kStart, 70, {30, 59});
    volts(c.records, kStart + 72'000, 1);
    run(c.records, kStart + 75'000, 64, {60});
    out.push_back(std::move(c));
  }
  {
    Case c{"AcrossMidnight", {}};
    run(c.records, kMsPerDay - 40'000, 70);
    out.push_back(std::move(c));
  }
  // Past the last mark a run's records only lengthen it; a gap, another function or another
  // day still count.
  {
    Case c{"LongRunsEndedByAGapAndByAnotherFunction", {}};
    run(c.records, kStart, 640);
    run(c.records, kStart + 648'000, 610);  // 8 s after the last reading
    run(c.records, kStart + 1'258'500, 620, {}, "IR:500V 10G" + kOhm);
    volts(c.records, kStart + 1'880'000, 2);
    out.push_back(std::move(c));
  }
  {
    Case c{"LongRunAcrossMidnight", {}};
    run(c.records, kMsPerDay - 300'000, 620);
    out.push_back(std::move(c));
  }
  return out;
}

class LiveRuns : public ::testing::TestWithParam<size_t> {};

// Records arrive in slices of the given size; after each slice the runs so far equal a whole
// pass over the table as it is then, and the runs said to be unchanged are.
TEST_P(LiveRuns, EqualAWholePassAfterEverySlice) {
  const size_t slice = GetParam();
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    RecordTable table;
    LiveTestRuns live;
    std::vector<TestRun> before;
    for (size_t at = 0; at < c.records.size();) {
      const size_t end = std::min(c.records.size(), at + slice);
      for (; at < end; ++at) append(table, c.records[at]);
      const size_t taken = live.rows();
      ASSERT_EQ(live.addFrom(table, table.count(), slice), end - taken);
      ASSERT_TRUE(live.changed());
      LiveTestRuns::Update u = live.take();
      EXPECT_FALSE(live.changed());
      expectSame(u.runs, findTestRuns(table));
      ASSERT_LE(u.unchanged, std::min(before.size(), u.runs.size()));
      expectSame({u.runs.begin(), u.runs.begin() + static_cast<ptrdiff_t>(u.unchanged)},
                 {before.begin(), before.begin() + static_cast<ptrdiff_t>(u.unchanged)});
      before = std::move(u.runs);
    }
    EXPECT_FALSE(before.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(SliceSizes, LiveRuns, ::testing::Values(1, 7, 61, 100'000));

// Taking a table in slices smaller than asked for: a slice never passes `end` or the records
// present, and the rest comes with the next call.
TEST(LiveTestRunsSlices, ASnapshotInSlicesEqualsAWholePass) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    RecordTable table;
    for (const Rec& r : c.records) append(table, r);
    const RecordView view = table.view();
    LiveTestRuns live;
    EXPECT_EQ(live.addFrom(view, 10, 25), 10u);
    EXPECT_EQ(live.addFrom(view, view.count() + 50, 25), 25u);
    const size_t sizes[] = {3, 200, 1};
    for (size_t i = 0; live.rows() < view.count(); ++i)
      ASSERT_GT(live.addFrom(view, view.count() + 50, sizes[i % 3]), 0u);
    EXPECT_EQ(live.addFrom(view, view.count() + 50, 25), 0u);
    expectSame(live.take().runs, findTestRuns(view));
  }
}

// A reset in the middle (the table emptied, another loaded) starts afresh: nothing of the
// records taken before shows, and none of the runs counts as unchanged.
TEST(LiveTestRunsSlices, AResetStartsAfresh) {
  const std::vector<Case> all = cases();
  RecordTable table;
  for (const Rec& r : all[0].records) append(table, r);
  LiveTestRuns live;
  live.addFrom(table, table.count(), table.count() / 2);
  ASSERT_FALSE(live.take().runs.empty());

  table.clear();
  live.reset();
  EXPECT_TRUE(live.changed());
  EXPECT_EQ(live.rows(), 0u);
  EXPECT_TRUE(live.take().runs.empty());

  for (const Rec& r : all[3].records) append(table, r);
  while (live.addFrom(table, table.count(), 40) > 0) {
  }
  const LiveTestRuns::Update u = live.take();
  EXPECT_EQ(u.unchanged, 0u);
  expectSame(u.runs, findTestRuns(table));
  ASSERT_EQ(u.runs.size(), 2u);
  EXPECT_FALSE(u.runs[0].dar.has_value());  // OL at 30 s
}

// The finder's runs so far leave its pass going: finishing later gives the same runs as
// without the look.
TEST(TestRunFinderSoFar, LookingDoesNotEndThePass) {
  const std::vector<Case> all = cases();
  RecordTable table;
  for (const Rec& r : all[1].records) append(table, r);
  TestRunFinder finder;
  for (size_t r = 0; r < table.count(); ++r) {
    const RecordFields f = table.fields(r);
    finder.add(r, f.no, f.timeMs, f.texts[0], f.texts[1], f.texts[2]);
    if (r % 17 == 0) {
      const auto soFar = finder.runsSoFar();
      ASSERT_EQ(soFar.size(), finder.closedRuns().size() + (finder.openRun() ? 1 : 0));
    }
  }
  const auto soFar = finder.runsSoFar();
  ASSERT_TRUE(finder.openRun().has_value());
  EXPECT_TRUE(finder.openRun()->dar.has_value());
  const auto whole = findTestRuns(table);
  expectSame(soFar, whole);
  expectSame(finder.finish(), whole);
  EXPECT_TRUE(finder.runsSoFar().empty());
}

}  // namespace
}  // namespace kx
