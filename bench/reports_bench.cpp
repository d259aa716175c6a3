// The data report at scale: taking the report's records from the table, opening the preview
// (time, and memory above the table) at 100, 100,000 and 10,000,000 records, the PDF of
// 10,000 to 1,000,000 records (also with the chart as a last page), the CSV export, and the
// preview's chart shown the first time.
//
//   reports_bench [benchmark options]      the benchmarks
//   reports_bench --make N FILE            writes a table text file of N records for the CLI
//   reports_bench --preview-once N         one cold preview open of N records, timed
//
// scripts/bench-report runs the PDF through kx3816-cli beside LibreOffice Calc and prints
// both, with the preview figures of this program.

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "chart/ChartData.h"
#include "chart/ChartView.h"
#include "core/Prompts.h"
#include "files/RecordFiles.h"
#include "records/RecordTable.h"
#include "records/TimeText.h"
#include "reports/DataReport.h"
#include "reports/ReportExport.h"
#include "reports/ReportPageView.h"
#include "reports/ReportPreview.h"

namespace {

long statusKiB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(key);
  while (std::getline(status, line))
    if (line.compare(0, n, key) == 0) return std::stol(line.substr(n));
  return -1;
}
long peakKiB() {
  return statusKiB("VmHWM:");
}
long residentKiB() {
  return statusKiB("VmRSS:");
}

// Readings as the meter gives them: four digits with a decimal point, a few functions.
void fill(kx::RecordTable& t, size_t n) {
  static const char* functions[] = {"IR:500V 20G\xA6\xB8", "IR:1000V 40G\xA6\xB8", "DCV  600V",
                                    "ACV  600V"};
  char value[16];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(value, sizeof value, "%zu.%03zu", i % 10, i % 1000);
    t.append(static_cast<int32_t>(i + 1), static_cast<int32_t>(i % 86400) * 1000, value,
             "M\xA6\xB8", functions[i % 4], i % 3 ? "Continuous" : "Timed");
  }
}

// One table per size, kept for the whole run: filling ten million records takes a while.
const kx::RecordTable& table(size_t n) {
  static std::map<size_t, std::unique_ptr<kx::RecordTable>> tables;
  auto& t = tables[n];
  if (!t) {
    t = std::make_unique<kx::RecordTable>();
    fill(*t, n);
  }
  return *t;
}

std::shared_ptr<kx::DataReport> reportOf(const kx::RecordTable& t) {
  auto r = std::make_shared<kx::DataReport>(
      std::make_shared<const kx::ReportSnapshot>(t, kx::TimeText("%H:%M:%S")));
  r->setAllpageCaption(QString::number(kx::reportPageTotal(t.count())));
  return r;
}

const QString out = QDir::temp().filePath(QStringLiteral("kx_reports_bench.out"));

void BM_Snapshot(benchmark::State& state) {
  const auto& t = table(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    kx::ReportSnapshot s(t, kx::TimeText("%H:%M:%S"));
    benchmark::DoNotOptimize(s.count());
  }
}
BENCHMARK(BM_Snapshot)->Arg(10'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

void BM_Pdf(benchmark::State& state) {
  const auto& t = table(static_cast<size_t>(state.range(0)));
  const long before = residentKiB();
  for (auto _ : state) {
    auto report = reportOf(t);  // production starts from the table
    if (kx::saveReport(*report, kx::ReportFormat::Pdf, QFile::encodeName(out).toStdString()))
      state.SkipWithError("not written");
  }
  state.counters["pages"] = kx::reportPageTotal(t.count());
  state.counters["peak_above_MiB"] = static_cast<double>(peakKiB() - before) / 1024;
}
BENCHMARK(BM_Pdf)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pdf)->Arg(100'000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pdf)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Csv(benchmark::State& state) {
  const auto& t = table(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto report = reportOf(t);
    if (kx::saveReport(*report, kx::ReportFormat::Csv, QFile::encodeName(out).toStdString()))
      state.SkipWithError("not written");
  }
}
BENCHMARK(BM_Csv)->Arg(100'000)->Unit(benchmark::kMillisecond);

// The same with the chart of the readings as a last page (made beforehand, as the preview has
// it once shown): the cost of the chart's page alone, side by side with BM_Pdf.
void BM_PdfWithChart(benchmark::State& state) {
  const auto& t = table(static_cast<size_t>(state.range(0)));
  const kx::ChartData chart = kx::buildChart(t, ".");
  for (auto _ : state) {
    auto report = reportOf(t);
    if (kx::saveReport(*report, kx::ReportFormat::Pdf, QFile::encodeName(out).toStdString(), {},
                       &chart))
      state.SkipWithError("not written");
  }
}
BENCHMARK(BM_PdfWithChart)->Arg(10'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfWithChart)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);

class NoPrompts : public kx::Prompts {
 public:
  bool confirm(const std::string&, const std::string&) override { return false; }
  void information(const std::string&, const std::string&) override {}
  void notice(const std::string&) override {}
  void error(const std::string&) override {}
};

// Opening the preview as Print Data does: the report's records, the window, its first paint.
// Memory is what stays resident above the table once the window shows its first page.
void BM_PreviewOpen(benchmark::State& state) {
  const auto& t = table(static_cast<size_t>(state.range(0)));
  NoPrompts prompts;
  double aboveMiB = 0;
  for (auto _ : state) {
    const long before = residentKiB();
    auto* preview = new kx::ReportPreview(reportOf(t), prompts);
    preview->resize(820, 900);
    preview->show();
    QCoreApplication::processEvents();  // laid out and exposed
    preview->view()->viewport()->repaint();
    if (preview->view()->pageCount() != kx::reportPageTotal(t.count()) ||
        preview->view()->pagesPainted() == 0) {
      state.SkipWithError("pages missing");
      break;
    }
    state.PauseTiming();
    aboveMiB = std::max(aboveMiB, static_cast<double>(residentKiB() - before) / 1024);
    preview->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
  state.counters["above_table_MiB"] = aboveMiB;
  state.counters["pages"] = kx::reportPageTotal(t.count());
}
BENCHMARK(BM_PreviewOpen)->Arg(100)->Arg(100'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

// Jumping to the last page of the largest report.
void BM_PreviewLastPage(benchmark::State& state) {
  const auto& t = table(static_cast<size_t>(state.range(0)));
  NoPrompts prompts;
  auto* preview = new kx::ReportPreview(reportOf(t), prompts);
  preview->resize(820, 900);
  preview->show();
  QCoreApplication::processEvents();
  for (auto _ : state) {
    preview->view()->setCurrentPage(1);
    preview->view()->setCurrentPage(preview->view()->pageCount());
    preview->view()->viewport()->repaint();
  }
  preview->close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
BENCHMARK(BM_PreviewLastPage)->Arg(10'000'000)->Unit(benchmark::kMillisecond);

// The preview's Chart button the first time: the chart of the report's records is made and
// painted.
void BM_PreviewChart(benchmark::State& state) {
  const auto& t = table(static_cast<size_t>(state.range(0)));
  NoPrompts prompts;
  for (auto _ : state) {
    state.PauseTiming();
    auto* preview = new kx::ReportPreview(reportOf(t), prompts);
    preview->resize(820, 900);
    preview->show();
    QCoreApplication::processEvents();
    QAction* show = preview->findChild<QAction*>(QStringLiteral("ShowChart"));
    state.ResumeTiming();
    show->trigger();
    preview->chartView()->repaint();
    state.PauseTiming();
    if (!preview->chartView()->chart() || preview->chartView()->chart()->records != t.count())
      state.SkipWithError("no chart");
    preview->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PreviewChart)
    ->Arg(10'000)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMillisecond);

// A cold open in a fresh process, as the user's first Print Data: the time from the press to
// the first page painted, and the memory it leaves resident above the table.
int previewOnce(size_t n) {
  const auto& t = table(n);
  NoPrompts prompts;
  const long before = residentKiB();
  QElapsedTimer clock;
  clock.start();
  auto* preview = new kx::ReportPreview(reportOf(t), prompts);
  preview->resize(820, 900);
  preview->show();
  QCoreApplication::processEvents();
  preview->view()->viewport()->repaint();
  const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  const double above = static_cast<double>(residentKiB() - before) / 1024;
  clock.restart();
  preview->view()->setCurrentPage(preview->view()->pageCount());
  preview->view()->viewport()->repaint();
  const double lastMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
  std::printf(
      "preview %zu records (%d pages): open %.1f ms, %.1f MiB above the table "
      "(table %.1f MiB); last page %.1f ms\n",
      n, preview->view()->pageCount(), ms, above, static_cast<double>(t.memoryBytes()) / (1 << 20),
      lastMs);
  preview->close();
  return preview->view()->pagesPainted() > 0 ? 0 : 1;
}

int make(int argc, char** argv) {
  if (argc < 4) return 2;
  kx::RecordTable t;
  fill(t, std::stoul(argv[2]));
  const auto error = kx::saveRecordFile(t, argv[3], {.timeText = kx::TimeText("%H:%M:%S")});
  if (error) std::fprintf(stderr, "%s\n", error->c_str());
  return error ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && !std::strcmp(argv[1], "--make")) return make(argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc > 2 && !std::strcmp(argv[1], "--preview-once")) return previewOnce(std::stoul(argv[2]));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  QFile::remove(out);
  return 0;
}
