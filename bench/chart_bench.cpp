// The trend chart at scale: reading 10,000, 1,000,000 and 10,000,000 records into series, and
// the whole chart (reading plus drawing a 1200 x 700 image). The chart's own memory does not
// grow with the table: `chart_MiB` is the growth of the process's peak while the chart is made,
// on top of the table (`table_MiB`).
//
// End to end from a file: `kx3816-cli chart FILE --png OUT` under /usr/bin/time -v.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <fstream>
#include <string>

#include "chart/ChartData.h"
#include "chart/ChartPainter.h"
#include "records/RecordTable.h"

namespace {

long peakKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// A reading every half second: runs of volts, then insulation tests whose resistance rises
// over minutes, an "OL" now and then. Ten million records span 58 days, so the clock wraps.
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

void BM_BuildChart(benchmark::State& state) {
  const kx::RecordTable& t = table(static_cast<size_t>(state.range(0)));
  const long before = peakKiB();
  for (auto _ : state) {
    const kx::ChartData d = kx::buildChart(t, ",");
    benchmark::DoNotOptimize(d.records);
  }
  state.counters["records_per_s"] = benchmark::Counter(
      static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate);
  state.counters["table_MiB"] = static_cast<double>(t.memoryBytes()) / (1 << 20);
  state.counters["chart_MiB"] = static_cast<double>(peakKiB() - before) / 1024;
}
BENCHMARK(BM_BuildChart)
    ->Arg(10'000)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond);

void BM_ChartImage(benchmark::State& state) {
  const kx::RecordTable& t = table(static_cast<size_t>(state.range(0)));
  const long before = peakKiB();
  QImage image(1200, 700, QImage::Format_RGB32);
  for (auto _ : state) {
    const kx::ChartData d = kx::buildChart(t, ",");
    QPainter p(&image);
    kx::paintChart(p, QRectF(0, 0, 1200, 700), d);
  }
  state.counters["chart_MiB"] = static_cast<double>(peakKiB() - before) / 1024;
  state.counters["peak_MiB"] = static_cast<double>(peakKiB()) / 1024;
}
BENCHMARK(BM_ChartImage)
    ->Arg(10'000)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
