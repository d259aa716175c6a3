// kx3816-cli-paint: kx3816-cli with the commands that paint, which kx3816-cli hands over to it
// (see cli_painter.h). It answers to the same command line.

#include <QFileInfo>
#include <QGuiApplication>
#include <cstdio>
#include <cstring>
#include <memory>

#include "chart/ChartData.h"
#include "chart/ChartFiles.h"
#include "cli/cli_common.h"
#include "cli/cli_main.h"
#include "cli/cli_painter.h"
#include "files/RecordFiles.h"
#include "files/SaveBatch.h"
#include "history/HistoryPicture.h"
#include "records/RecordTable.h"
#include "reports/ReportExport.h"

namespace kx::cli {
namespace {

std::unique_ptr<QCoreApplication> paintingApplication(int& argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return std::make_unique<QGuiApplication>(argc, argv);
}

int drawChart(const ChartJob& job) {
  const auto app = commandApplication(true);
  RecordTable table;
  LoadOptions load;
  load.form = job.form;
  if (auto error = loadRecordFileExplained(table, inputPath(job.in), load)) {
    std::fprintf(stderr, "%s\n", error->text().c_str());
    return kExitFailure;
  }
  ChartData data =
      buildChart(table, job.separator.empty() ? decimalSeparatorOrDot() : job.separator);
  if (job.from || job.to) {
    // Times since the first day's midnight, as elapsed times of the recording.
    const int64_t start = data.pyramid->startMs().value_or(0);
    const int64_t from = job.from ? *job.from - start : 0;
    const int64_t to = job.to ? *job.to - start : data.pyramid->lastMs();
    if (to <= from) {
      std::fputs(job.from ? "kx3816-cli chart: --from comes after the recording ends\n"
                          : "kx3816-cli chart: --to comes before the recording begins\n",
                 stderr);
      return kExitFailure;
    }
    data = chartOf(data.pyramid, data.rows, from, to);
  }
  ChartStyle style;
  if (job.in != "-")
    style.title = QFileInfo(QFile::decodeName(QByteArray::fromStdString(job.in))).fileName();
  SaveBatch batch;  // every output new, or every one as it was
  for (const auto& [format, path] : job.outputs) {
    // The name's bytes as given: no text encoding between the command line and the file.
    if (auto error = saveChart(data, format, path, job.size, style)) {
      std::fprintf(stderr, "%s\n", error->c_str());
      return kExitFailure;
    }
  }
  return commitOutputs(batch);
}

std::optional<std::string> drawHistory(const history::Asset& asset,
                                       const std::vector<history::HistoryTest>& tests,
                                       ChartFileFormat format, const std::string& path) {
  // The name's bytes as given, as for the chart.
  return history::saveHistoryPicture(asset, tests, format, path);
}

const Painter kPainter = {paintingApplication, saveReport, drawChart, drawHistory};

}  // namespace
}  // namespace kx::cli

int main(int argc, char** argv) {
  kx::cli::painter = &kx::cli::kPainter;
  return kx::cli::runMain(argc, argv);
}
