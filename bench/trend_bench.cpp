// The Trend window's live series at scale: records taken into the series (target: ten million
// a second), and a redraw of the window's chart at 1200 x 700 (target: at most 20 ms at ten
// million records), following the newest two minutes and showing everything. A redraw reads
// only the series' fixed buckets, so its time does not grow with the table.
//
// The window's test runs: one record taken by the live finder (records a second, at one and
// ten million records: the same rate means a cost per record that does not grow with the
// table), and one refresh of the list as recorded live (a reading appended, the runs so far
// taken, the changed ones judged) at one and ten million records.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "analysis/Criteria.h"
#include "analysis/LiveTestRuns.h"
#include "bench/MeterTable.h"
#include "chart/TrendSeries.h"
#include "chart/TrendView.h"
#include "records/RecordTable.h"

namespace {

// Every record of the table taken into a fresh series, one by one as the window takes them.
void BM_TrendAppend(benchmark::State& state) {
  const kx::RecordTable& t = kx::bench::meterTable(static_cast<size_t>(state.range(0)));
  kx::TrendSeries series(",");
  for (auto _ : state) {
    series.clear();
    series.addFrom(t, t.count(), t.count());
    benchmark::DoNotOptimize(series.rows());
  }
  state.counters["records_per_s"] =
      benchmark::Counter(static_cast<double>(t.count()) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TrendAppend)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

// One redraw of the window's chart view at 1200 x 700 over a series of range(0) records;
// range(1) is the span followed (0: everything).
void BM_TrendRedraw(benchmark::State& state) {
  const kx::RecordTable& t = kx::bench::meterTable(static_cast<size_t>(state.range(0)));
  kx::TrendSeries series(",");
  series.addFrom(t, t.count(), t.count());
  kx::TrendView view(series, t);
  view.resize(1200, 700);
  view.follow(state.range(1));
  QImage image(1200, 700, QImage::Format_RGB32);
  for (auto _ : state) {
    view.render(&image);
    benchmark::DoNotOptimize(image.bits());
  }
}
BENCHMARK(BM_TrendRedraw)
    ->Args({10'000, 120'000})
    ->Args({10'000'000, 120'000})
    ->Args({10'000'000, 3'600'000})
    ->Args({10'000'000, 0})
    ->Unit(benchmark::kMillisecond);

// `n` records: volts, then `tests` insulation tests of 1,470 readings each (a 10-minute test,
// then a 75 s one) at the end; the last is still going on.
const std::string kOhm = "\xA6\xB8";
void fillWithTests(kx::RecordTable& t, size_t n, size_t tests) {
  char value[16];
  const std::string pi = "IR:2500 100G" + kOhm, timed = "IR:1000V 40G" + kOhm;
  const size_t testsFrom = n - std::min(n, tests * 1470);
  for (size_t i = 0; i < n; ++i) {
    const int32_t ms = static_cast<int32_t>(i * 500 % kx::kMsPerDay);
    const size_t phase = (i - testsFrom) % 1470;
    if (i < testsFrom || phase < 120) {
      std::snprintf(value, sizeof value, "%zu.%zu", 228 + i % 5, i % 10);
      t.append(static_cast<int32_t>(i + 1), ms, value, "V", "DCV  600V", "Continuous");
    } else if (phase < 1320) {
      const size_t r = 300 + (phase - 120) * 3;
      std::snprintf(value, sizeof value, "%zu.%03zu", r / 1000, r % 1000);
      t.append(static_cast<int32_t>(i + 1), ms, value, "G" + kOhm, pi, "PI");
    } else {
      std::snprintf(value, sizeof value, "%zu.%zu", 200 + (phase - 1320) * 2, i % 10);
      t.append(static_cast<int32_t>(i + 1), ms, value, "M" + kOhm, timed, "Timed");
    }
  }
}

// Every record of a table of tests taken by a fresh live finder, one by one.
void BM_TrendRunsAppend(benchmark::State& state) {
  kx::RecordTable t;
  const auto n = static_cast<size_t>(state.range(0));
  fillWithTests(t, n, n / 1470);
  kx::LiveTestRuns live;
  for (auto _ : state) {
    live.reset();
    live.addFrom(t, t.count(), t.count());
    benchmark::DoNotOptimize(live.rows());
  }
  state.counters["records_per_s"] =
      benchmark::Counter(static_cast<double>(t.count()) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TrendRunsAppend)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

// One refresh while recording: a reading of the open test appended and taken, the runs so far
// taken and the changed ones judged, over range(0) records holding range(1) tests.
void BM_TrendRunsRefresh(benchmark::State& state) {
  kx::RecordTable t;
  fillWithTests(t, static_cast<size_t>(state.range(0)), static_cast<size_t>(state.range(1)));
  kx::LiveTestRuns live;
  live.addFrom(t, t.count(), t.count());
  live.take();
  std::string error;
  const auto criteria = kx::presetCriteria(kx::criteriaPresets().front().name, 1.0, error);
  std::vector<kx::Judgement> judged;
  int32_t ms = static_cast<int32_t>(t.count() * 500 % kx::kMsPerDay);
  for (auto _ : state) {
    ms = (ms + 500) % kx::kMsPerDay;
    t.append(static_cast<int32_t>(t.count() + 1), ms, "2.5", "G" + kOhm, "IR:1000V 40G" + kOhm,
             "Timed");
    live.addFrom(t, t.count(), 1);
    kx::LiveTestRuns::Update u = live.take();
    judged.resize(std::min(judged.size(), u.unchanged));
    for (size_t i = judged.size(); i < u.runs.size(); ++i)
      judged.push_back(kx::judgeTestRun(u.runs[i], criteria, 20.0));
    benchmark::DoNotOptimize(judged.data());
  }
  state.counters["runs"] = static_cast<double>(judged.size());
}
BENCHMARK(BM_TrendRunsRefresh)
    ->Args({1'000'000, 10})
    ->Args({10'000'000, 10})
    ->Args({10'000'000, 1000})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
