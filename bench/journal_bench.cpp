// The recovery journal's cost.
//
//   journal_bench [benchmark flags]
//
// BM_JournalAt10PerSecond: a timed run of the journal as recording uses it, ten records a second
// for KX_BENCH_SECONDS (default 20) into a journal in $TMPDIR (or /tmp). The process's CPU time
// (every thread: the caller's formatting and the writer thread's writes and syncs, user and
// system) over the wall time is reported as `cpu_percent` of one core; the target is at most 1.
// `rss_growth_kb` is the growth of the resident set from the first to the last record.
//
// BM_JournalAppend: the caller's side of one record (formatting and the hand-over), without the
// pacing.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "files/RecoveryJournal.h"

namespace {

using namespace kx;

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long residentKb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

std::string scratchFolder() {
  const char* tmp = std::getenv("TMPDIR");
  std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/kx-journal-bench-XXXXXX";
  if (!mkdtemp(base.data())) std::abort();
  return base;
}

RecordFields reading(RecordTable& t, int i) {
  char value[16];
  std::snprintf(value, sizeof value, "%d.%03d", i % 40, i * 7 % 1000);
  t.clear();
  t.append(i, (i * 100) % kMsPerDay, value, "M\xA6\xB8", "IR:1000V 40G\xA6\xB8", "Continuous");
  return t.fields(0);
}

void BM_JournalAt10PerSecond(benchmark::State& state) {
  const char* env = std::getenv("KX_BENCH_SECONDS");
  const int seconds = env ? std::atoi(env) : 20;
  const std::string folder = scratchFolder();
  for (auto _ : state) {
    RecoveryJournal::Options o;
    o.folder = folder;
    o.timeText = TimeText("%H:%M:%S");
    RecoveryJournal journal(o);
    RecordTable t;
    journal.append(reading(t, 0));
    journal.flush();  // the file is made before the measured run
    const long rssBefore = residentKb();
    const double cpuBefore = cpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= seconds * 10; ++i) {
      std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * i));
      journal.append(reading(t, i));
    }
    journal.flush();
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuSeconds() - cpuBefore;
    state.counters["cpu_percent"] = 100.0 * cpu / wall;
    state.counters["cpu_ms_per_s"] = 1000.0 * cpu / wall;
    state.counters["rss_growth_kb"] = static_cast<double>(residentKb() - rssBefore);
    state.counters["records"] = seconds * 10;
  }
  std::system(("rm -rf '" + folder + "'").c_str());
}
BENCHMARK(BM_JournalAt10PerSecond)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

void BM_JournalAppend(benchmark::State& state) {
  const std::string folder = scratchFolder();
  {
    RecoveryJournal::Options o;
    o.folder = folder;
    o.timeText = TimeText("%H:%M:%S");
    RecoveryJournal journal(o);
    RecordTable t;
    int i = 0;
    for (auto _ : state) journal.append(reading(t, ++i));
    journal.flush();
  }
  std::system(("rm -rf '" + folder + "'").c_str());
}
BENCHMARK(BM_JournalAppend);

}  // namespace

BENCHMARK_MAIN();
