// The Trend window's live series at scale: records taken into the series (target: ten million
// a second); a redraw of the window's chart at 1200 x 700 after the stretch shown moved (as a
// wheel notch or a drag step moves it), and a move of the pointer over it, at 1 and 10 million
// records, at every span, following the newest readings and deep among the oldest (target: at
// most 16 ms each); a load with the window open against one with it closed (target: at most
// 1.2 times); the test runs panel drawing a run of 600 and of ten million readings.
//
// The window's test runs: one record taken by the live finder (records a second, at one and
// ten million records: the same rate means a cost per record that does not grow with the
// table), and one refresh of the list as recorded live (a reading appended, the runs so far
// taken, the changed ones judged) at one and ten million records.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "analysis/Criteria.h"
#include "analysis/LiveTestRuns.h"
#include "bench/MeterTable.h"
#include "chart/TestRunPainter.h"
#include "chart/TestRunsView.h"
#include "chart/TrendSeries.h"
#include "chart/TrendView.h"
#include "chart/TrendWindow.h"
#include "files/RecordFiles.h"
#include "records/RecordTable.h"

#include <QMouseEvent>
#include <filesystem>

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

// The spans of the window's buttons, and where a stretch of that span is shown: 0 follows the
// newest readings, 1 starts a tenth of the way into the recording.
constexpr int64_t kSpans[] = {120'000, 600'000, 3'600'000, 0};

void showSpan(kx::TrendView& view, const kx::TrendSeries& series, int64_t span, bool old) {
  if (!old) {
    view.follow(span);
    return;
  }
  const int64_t length = span ? span : series.lastMs();
  const int64_t from = series.lastMs() / 10;
  view.showRange(from, from + length);
}

// One redraw of the window's chart view at 1200 x 700 over a series of range(0) records after
// the stretch shown moved by a millisecond; range(1) is the span (0: everything), range(2) 1
// for a stretch deep among the oldest records.
void BM_TrendRedraw(benchmark::State& state) {
  const kx::RecordTable& t = kx::bench::meterTable(static_cast<size_t>(state.range(0)));
  kx::TrendSeries series(",");
  series.addFrom(t, t.count(), t.count());
  kx::TrendView view(series, t);
  view.resize(1200, 700);
  showSpan(view, series, state.range(1), state.range(2) != 0);
  const kx::TrendView::Range r = view.range();
  QImage image(1200, 700, QImage::Format_RGB32);
  int64_t shift = 0;
  for (auto _ : state) {
    shift = 1 - shift;
    view.showRange(r.fromMs + shift, r.toMs + shift);
    view.render(&image);
    benchmark::DoNotOptimize(image.bits());
  }
  state.counters["chart_draws"] = view.chartDraws();
}

// One move of the pointer over the chart (the record nearest it found, the cursor and readout
// painted over the kept image), as BM_TrendRedraw's arguments.
void BM_TrendHover(benchmark::State& state) {
  const kx::RecordTable& t = kx::bench::meterTable(static_cast<size_t>(state.range(0)));
  kx::TrendSeries series(",");
  series.addFrom(t, t.count(), t.count());
  kx::TrendView view(series, t);
  view.resize(1200, 700);
  showSpan(view, series, state.range(1), state.range(2) != 0);
  QImage image(1200, 700, QImage::Format_RGB32);
  view.render(&image);
  const int drawsBefore = view.chartDraws();
  double x = 300;
  for (auto _ : state) {
    x = x > 900 ? 300 : x + 7;
    const QPointF at(x, 300);
    QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &move);
    view.render(&image);
    benchmark::DoNotOptimize(image.bits());
  }
  state.counters["chart_draws"] = view.chartDraws() - drawsBefore;  // 0: the kept image served
}

void redrawArgs(benchmark::internal::Benchmark* b) {
  for (int64_t n : {1'000'000, 10'000'000})
    for (int64_t span : kSpans)
      for (int64_t old : {0, 1})
        if (!(span == 0 && old)) b->Args({n, span, old});
}
BENCHMARK(BM_TrendRedraw)->Apply(redrawArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrendHover)->Apply(redrawArgs)->Unit(benchmark::kMillisecond);

// A record file of range(0) readings loaded into the table, range(1) with the Trend window
// open (the load taken up by the chart and the test runs before the time stops) or closed.
void BM_TrendLoad(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  const std::string path =
      (std::filesystem::temp_directory_path() / ("kx_trend_load_" + std::to_string(n) + ".txt"))
          .string();
  if (!std::filesystem::exists(path)) {
    if (auto error = kx::saveRecordFile(kx::bench::meterTable(n), path)) {
      state.SkipWithError(error->c_str());
      return;
    }
  }
  kx::RecordTable table;
  std::unique_ptr<kx::TrendWindow> window;
  if (state.range(1)) window = std::make_unique<kx::TrendWindow>(table, ",");
  double takeUpMs = 0;
  for (auto _ : state) {
    kx::RecordTable loaded;
    if (auto error = kx::loadRecordFile(loaded, path)) state.SkipWithError(error->c_str());
    table.replaceWith(loaded);
    if (window) {
      // The window's part alone, steadier than the load around it.
      const auto start = std::chrono::steady_clock::now();
      window->catchUp();
      takeUpMs +=
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
    }
    benchmark::DoNotOptimize(table.count());
  }
  state.counters["take_up_ms"] = takeUpMs / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TrendLoad)
    ->Args({1'000'000, 0})
    ->Args({1'000'000, 1})
    ->Args({10'000'000, 0})
    ->Args({10'000'000, 1})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()  // the file is read on worker threads
    ->UseRealTime()
    ->Iterations(2);

// A loaded table of range(0) readings taken up afresh by the chart's series and by the test
// runs, each timed apart.
void BM_TrendTakeUpParts(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  const std::string path =
      (std::filesystem::temp_directory_path() / ("kx_trend_load_" + std::to_string(n) + ".txt"))
          .string();
  kx::RecordTable table;
  if (auto error = kx::loadRecordFile(table, path)) {
    state.SkipWithError(error->c_str());
    return;
  }
  double seriesMs = 0, runsMs = 0;
  for (auto _ : state) {
    kx::TrendSeries series(",");
    kx::LiveTestRuns runs;
    auto start = std::chrono::steady_clock::now();
    series.addFrom(table, table.count(), table.count());
    auto mid = std::chrono::steady_clock::now();
    runs.addFrom(table, table.count(), table.count());
    auto end = std::chrono::steady_clock::now();
    seriesMs += std::chrono::duration<double, std::milli>(mid - start).count();
    runsMs += std::chrono::duration<double, std::milli>(end - mid).count();
    benchmark::DoNotOptimize(runs.rows());
  }
  state.counters["series_ms"] = seriesMs / static_cast<double>(state.iterations());
  state.counters["runs_ms"] = runsMs / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TrendTakeUpParts)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The test runs panel showing one run of range(0) readings (shown anew, the curve drawn at
// 700 x 420 through the series' pyramid), as the Trend window shows it.
void BM_TrendRunCurve(benchmark::State& state) {
  const auto n = static_cast<size_t>(state.range(0));
  kx::RecordTable t;
  const std::string function = "IR:1000V 40G\xA6\xB8";
  char value[16];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(value, sizeof value, "%zu.%zu", 100 + i % 900, i % 10);
    t.append(static_cast<int32_t>(i + 1), static_cast<int32_t>(i * 1000 % kx::kMsPerDay), value,
             "M\xA6\xB8", function, "Timed");
  }
  kx::TrendSeries series(".");
  series.addFrom(t, t.count(), t.count());
  kx::TestRunsView view;
  view.resize(700, 800);
  kx::TestRun run;
  run.firstRow = 0;
  run.lastRow = n - 1;
  run.records = n;
  run.durationS = static_cast<double>(n - 1);
  run.function = function;
  QImage image(700, 800, QImage::Format_RGB32);
  for (auto _ : state) {
    view.setRuns(t.view(), {run}, 0, series.pyramid());
    view.render(&image);
    benchmark::DoNotOptimize(image.bits());
  }
}
BENCHMARK(BM_TrendRunCurve)->Arg(600)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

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
