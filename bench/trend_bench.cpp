// The Trend window's live series at scale: records taken into the series (target: ten million
// a second), and a redraw of the window's chart at 1200 x 700 (target: at most 20 ms at ten
// million records), following the newest two minutes and showing everything. A redraw reads
// only the series' fixed buckets, so its time does not grow with the table.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <cstdio>
#include <memory>

#include "chart/TrendSeries.h"
#include "chart/TrendView.h"
#include "records/RecordTable.h"

namespace {

// A reading every half second, as the meter sends them: volts, then an insulation test whose
// resistance rises, an "OL" now and then. Ten million records span 58 days.
void fill(kx::RecordTable& t, size_t n) {
  char value[16];
  for (size_t i = 0; i < n; ++i) {
    const size_t phase = i % 2000;
    const char* unit = "V";
    if (phase < 400) {
      std::snprintf(value, sizeof value, "%zu.%zu", 228 + i % 5, i % 10);
    } else if (i % 997 == 0) {
      std::snprintf(value, sizeof value, "OL");
      unit = "G\xA6\xB8";
    } else {
      const size_t r = 5 + (phase - 400) * 3;
      std::snprintf(value, sizeof value, "%zu.%03zu", r / 1000, r % 1000);
      unit = "G\xA6\xB8";
    }
    t.append(static_cast<int32_t>(i + 1), static_cast<int32_t>(i * 500 % kx::kMsPerDay), value,
             unit, "IR:1000V 40G\xA6\xB8", "Continuous");
  }
}

const kx::RecordTable& table(size_t n) {
  static size_t filled = 0;
  static auto* t = new kx::RecordTable;
  if (filled != n) {
    delete t;
    t = new kx::RecordTable;
    fill(*t, n);
    filled = n;
  }
  return *t;
}

// Every record of the table taken into a fresh series, one by one as the window takes them.
void BM_TrendAppend(benchmark::State& state) {
  const kx::RecordTable& t = table(static_cast<size_t>(state.range(0)));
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
  const kx::RecordTable& t = table(static_cast<size_t>(state.range(0)));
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

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
