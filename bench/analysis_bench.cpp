// Insulation test runs at scale: one pass over 10,000,000 records finding the runs and their
// DAR and PI, against loading the same records from a text file, side by side in one run.
// `ratio` is the pass's time over the load's; the target is at most 1.5.

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <string>

#include "analysis/TestRuns.h"
#include "files/RecordFiles.h"
#include "records/RecordTable.h"

namespace {

// Two readings a second: volts for a minute, then a 10-minute PI test at 2500 V whose
// resistance rises, with an "OL" now and then, then a 75 s timed test at 1000 V.
void fill(kx::RecordTable& t, size_t n) {
  char value[16];
  const std::string ohm = "\xA6\xB8";
  const std::string pi = "IR:2500 100G" + ohm, timed = "IR:1000V 40G" + ohm;
  for (size_t i = 0; i < n; ++i) {
    const size_t phase = i % 1470;  // 120 volts, 1200 PI test, 150 timed test
    const int32_t ms = static_cast<int32_t>(i * 500 % kx::kMsPerDay);
    if (phase < 120) {
      std::snprintf(value, sizeof value, "%zu.%zu", 228 + i % 5, i % 10);
      t.append(static_cast<int32_t>(i + 1), ms, value, "V", "DCV  600V", "Continuous");
    } else if (phase < 1320) {
      const size_t r = 300 + (phase - 120) * 3;
      if (i % 997 == 0)
        std::snprintf(value, sizeof value, "OL");
      else
        std::snprintf(value, sizeof value, "%zu.%03zu", r / 1000, r % 1000);
      t.append(static_cast<int32_t>(i + 1), ms, value, "G" + ohm, pi, "PI");
    } else {
      std::snprintf(value, sizeof value, "%zu.%zu", 200 + (phase - 1320) * 2, i % 10);
      t.append(static_cast<int32_t>(i + 1), ms, value, "M" + ohm, timed, "Timed");
    }
  }
}

std::string path;  // the file, rewritten for each size

const std::string& textFile(size_t n) {
  static size_t written = 0;
  if (written != n) {
    kx::RecordTable t;
    fill(t, n);
    path = "/tmp/kx3816-analysis-bench-" + std::to_string(getpid()) + ".xls";
    kx::SaveOptions o;
    o.timeText = kx::TimeText("%H:%M:%S");
    if (kx::saveRecordFile(t, path, o)) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    written = n;
  }
  return path;
}

double seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void BM_TestRunsAgainstTextLoad(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  const std::string& path = textFile(n);
  kx::LoadOptions o;
  o.timeText = kx::TimeText("%H:%M:%S");
  double load = 0, pass = 0;
  size_t runs = 0;
  for (auto _ : state) {
    kx::RecordTable t;
    const auto t0 = std::chrono::steady_clock::now();
    if (kx::loadRecordFile(t, path, o)) state.SkipWithError("load failed");
    const auto t1 = std::chrono::steady_clock::now();
    const auto found = kx::findTestRuns(t);
    const auto t2 = std::chrono::steady_clock::now();
    load += seconds(t1 - t0);
    pass += seconds(t2 - t1);
    runs = found.size();
    benchmark::DoNotOptimize(found.data());
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["load_s"] = load / iterations;
  state.counters["runs_s"] = pass / iterations;
  state.counters["ratio"] = pass / load;
  state.counters["runs"] = static_cast<double>(runs);
}
BENCHMARK(BM_TestRunsAgainstTextLoad)
    ->Arg(100'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!path.empty()) std::remove(path.c_str());
  return 0;
}
