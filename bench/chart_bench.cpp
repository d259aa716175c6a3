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

#include "bench/MeterTable.h"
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

void BM_BuildChart(benchmark::State& state) {
  const kx::RecordTable& t = kx::bench::meterTable(static_cast<size_t>(state.range(0)));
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
  const kx::RecordTable& t = kx::bench::meterTable(static_cast<size_t>(state.range(0)));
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
