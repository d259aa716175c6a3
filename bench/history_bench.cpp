// The test history at a maintenance team's scale: 10,000 assets with 100,000 tests, one of them
// with 1,000. Timed: the list of assets (target under 0.2 s), the history of the asset with
// 1,000 tests (under 0.1 s) and the store of a 10-minute run with its 1,200 readings (under
// 50 ms), on SQLite and, when the PG* environment names a server (run it under pg_virtualenv, as
// bench/history-side-by-side does), on PostgreSQL side by side in the same run.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "history/History.h"
#include "history/HistoryTest.h"
#include "history/PostgresDatabase.h"
#include "history/Schema.h"

namespace {

using namespace kx::history;

constexpr int kAssets = 10'000;
constexpr int kTests = 100'000;
constexpr int kBigTests = 1'000;  // the asset "BIG"

std::string dateOf(int day) {
  const std::time_t when = static_cast<std::time_t>(1'420'070'400 + int64_t{day} * 86'400);
  std::tm t{};
  gmtime_r(&when, &t);
  char out[16];
  std::strftime(out, sizeof out, "%Y-%m-%d", &t);
  return out;
}

// A 10-minute PI test at 2500 V, two readings a second.
HistoryTest tenMinuteRun(const std::string& date) {
  HistoryTest t;
  t.date = date;
  t.startMs = 36'000'000;
  t.endMs = t.startMs + 600'000;
  t.function = "IR:2500 100G\u03A9";
  t.testVoltageV = 2500;
  t.records = 1201;
  for (int i = 0; i <= 1200; ++i) t.readings.push_back({i / 2.0, 1e9 * (1 + std::log1p(i))});
  t.r15 = t.readings[30].ohms;
  t.r30 = t.readings[60].ohms;
  t.r60 = t.readings[120].ohms;
  t.r600 = t.readings[1200].ohms;
  t.dar = *t.r60 / *t.r30;
  t.pi = *t.r600 / *t.r60;
  t.temperatureC = 25;
  return t;
}

// Fills the tables in one transaction (the readings of the filled tests are left out: the
// lists timed here never read them).
void fill(Database& db) {
  Transaction t(db);
  for (int a = 0; a < kAssets; ++a) {
    char tag[16];
    std::snprintf(tag, sizeof tag, a == 0 ? "BIG" : "M-%05d", a);
    const auto id = db.run(
        "INSERT INTO asset (tag, kind, site, criteria) VALUES (?, 'motor', 'Plant', "
        "'ieee43-form-b') RETURNING id",
        {std::string(tag)});
    const int64_t assetId = *intOf(id[0][0]);
    const int tests = a == 0 ? kBigTests : (kTests - kBigTests) / (kAssets - 1) + (a % 11 == 0);
    for (int i = 0; i < tests; ++i)
      db.run(
          "INSERT INTO test (asset_id, test_date, start_ms, function, test_voltage_v, records, "
          "r15_ohm, r30_ohm, r60_ohm, r600_ohm, dar, pi, temperature_c, r60_40c_ohm, verdict, "
          "reasons) VALUES (?, ?, 36000000, 'IR:2500V', 2500, 1201, 1e9, 1.5e9, 2e9, 5e9, 1.33, "
          "2.5, 25, ?, 'pass', 'R60 at 40 \u00B0C meets the minimum')",
          {assetId, dateOf(i * 3 + a % 3), 2e9 / (1 + i % 7)});
  }
  summariseAssets(db);
  t.commit();
}

struct Backend {
  const char* name;
  std::string url;
  std::unique_ptr<History> history;
};

History openUrl(const std::string& url) {
  std::string error;
  return History::open(*parseDatabaseUrl(url, error));
}

Backend& backend(int which) {
  static Backend backends[2] = {{"sqlite", {}, {}}, {"postgresql", {}, {}}};
  Backend& b = backends[which];
  if (b.history) return b;
  if (which == 0) {
    // The file goes when the benchmark ends.
    static struct Removed {
      std::string path;
      ~Removed() {
        for (const char* end : {"", "-wal", "-shm"}) std::filesystem::remove(path + end);
      }
    } file{"/tmp/kx3816-history-bench-" + std::to_string(::getpid()) + ".sqlite"};
    b.url = "sqlite:" + file.path;
  } else {
    auto admin = openPostgres("postgresql://");  // a fresh database of its own on the server
    admin->run("DROP DATABASE IF EXISTS kx_history_bench");
    admin->run("CREATE DATABASE kx_history_bench");
    b.url = "postgresql:///kx_history_bench";
  }
  b.history = std::make_unique<History>(openUrl(b.url));
  fill(b.history->database());
  return b;
}

bool skip(benchmark::State& state) {
  if (state.range(0) == 1 && !std::getenv("PGHOST") && !std::getenv("PGPORT")) {
    state.SkipWithError("no PostgreSQL server: run bench/history-side-by-side");
    return true;
  }
  return false;
}

void BM_Assets(benchmark::State& state) {
  if (skip(state)) return;
  Backend& b = backend(static_cast<int>(state.range(0)));
  state.SetLabel(b.name);
  size_t n = 0;
  for (auto _ : state) n = b.history->assets().size();
  if (n != kAssets) state.SkipWithError("wrong count of assets");
}

void BM_HistoryOf1000Tests(benchmark::State& state) {
  if (skip(state)) return;
  Backend& b = backend(static_cast<int>(state.range(0)));
  state.SetLabel(b.name);
  size_t n = 0;
  for (auto _ : state) n = b.history->tests("BIG")->size();
  if (n != kBigTests) state.SkipWithError("wrong count of tests");
}

void BM_StoreTenMinuteRun(benchmark::State& state) {
  if (skip(state)) return;
  Backend& b = backend(static_cast<int>(state.range(0)));
  state.SetLabel(b.name);
  static int day[2] = {20'000, 20'000};  // after the filled dates: each store is a new test
  int again = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<HistoryTest> tests{tenMinuteRun(dateOf(day[state.range(0)]++))};
    state.ResumeTiming();
    again += b.history->store("M-00042", std::move(tests))[0].alreadyStored;
  }
  if (again) state.SkipWithError("stored before");
}

BENCHMARK(BM_Assets)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_HistoryOf1000Tests)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_StoreTenMinuteRun)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
