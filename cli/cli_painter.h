#pragma once
// Commands that paint (a chart, a PDF report, the chart or Tests pages of an HTML report) need
// Qt's GUI libraries, and loading them takes several times as long as the rest of a command's
// start. So kx3816-cli is built without them and hands such a command, with its arguments,
// standard input and output, to kx3816-cli-paint, which is the same program with painting.

#include <QCoreApplication>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chart/ChartData.h"
#include "chart/ChartFiles.h"
#include "cli/Commands.h"
#include "files/RecordFiles.h"
#include "history/HistoryTypes.h"
#include "reports/ReportExport.h"

namespace kx::cli {

// A chart command, its arguments checked.
struct ChartJob {
  std::string in;  // as the command line gave it
  std::optional<RecordFileForm> form;
  std::vector<std::pair<ChartFileFormat, std::string>> outputs;  // paths to write
  QSize size;
  std::string separator;  // code page 936; the system's when empty
  // The stretch drawn, in ms since midnight of the recording's first day; the whole when none.
  std::optional<int64_t> from, to;
};

// What painting takes, in the program that paints.
struct Painter {
  // The GUI application (offscreen without a display).
  std::unique_ptr<QCoreApplication> (*application)(int& argc, char** argv);
  decltype(&kx::saveReport) saveReport;
  int (*chart)(const ChartJob& job);
  // The trend of an asset's tests written to `path`; a message when it cannot be.
  std::optional<std::string> (*historyPicture)(const history::Asset& asset,
                                               const std::vector<history::HistoryTest>& tests,
                                               ChartFileFormat format, const std::string& path);
};

// Null in kx3816-cli; kx3816-cli-paint sets it before it runs a command.
extern const Painter* painter;

// Runs `command` with `args` in kx3816-cli-paint, in place of this process; returns only when
// it cannot be started, with the exit status of a failure and a message on standard error.
int runInPainter(const char* command, const Args& args);

}  // namespace kx::cli
