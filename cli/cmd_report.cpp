// kx3816-cli report: loads a record file and writes the data report as PDF, HTML, plain text
// or CSV, with the same layout code as the window's preview. Runs without a display.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chart/ChartData.h"
#include "cli/Commands.h"
#include "cli/cli_common.h"
#include "cli/cli_painter.h"
#include "cli/cli_tests_options.h"
#include "files/RecordFiles.h"
#include "files/SafeWriter.h"
#include "files/SaveBatch.h"
#include "records/RecordTable.h"
#include "records/TimeText.h"
#include "reports/DataReport.h"
#include "reports/ReportExport.h"

namespace kx::cli {

extern const CommandHelp reportHelp = {
    "report [--form FORM] [--chart] [--progress] [--tests [--gap S] [--temperature C]\n"
    "       [--criteria NAME | --min-r OHMS --min-pi X] [--rated-kv KV]] IN [--pdf OUT]\n"
    "       [--html OUT] [--txt OUT] [--csv OUT]",
    "Write the data report of a record file as PDF, HTML, plain text or CSV",
    "Arguments:\n"
    "  IN            the record file to read; - reads standard input\n"
    "Outputs (one at least, each to a file of its own; - writes standard output):\n"
    "  --pdf OUT     the report as PDF, A4 pages\n"
    "  --html OUT    the report as one HTML page\n"
    "  --txt OUT     the report as plain text\n"
    "  --csv OUT     the report's rows as CSV\n"
    "Options:\n"
    "  --form FORM   the form of IN: xls or txt (tab-separated text) or xml (XML data packet);\n"
    "                gives the form of -, overrides the extension\n"
    "  --chart       PDF and HTML end with the chart of the readings on a page of its own\n"
    "  --tests       PDF and HTML end with the Tests summary of the insulation test runs,\n"
    "                found and judged as the tests command does with the same options\n"
    "                (kx3816-cli tests --help lists them and the criteria)\n"
    "  --progress    show how far each file has come on standard error (the default when\n"
    "                that is a terminal); text outputs of a text file are written while it\n"
    "                is read, and show how far it is read\n"
    "Ctrl+C, SIGTERM or SIGHUP stops the run (status 130, 143 or 129) and leaves no file\n"
    "behind; the outputs are put in place together once all are written.\n",
};

namespace {

// How far a file has come, on one line of the terminal, at most ten times a second.
class TerminalProgress {
 public:
  explicit TerminalProgress(const std::string& path) : path_(path) {}
  ~TerminalProgress() {
    if (shown_) std::fputc('\n', stderr);
  }
  void operator()(size_t done, size_t total) {
    const auto now = std::chrono::steady_clock::now();
    if (done != total && shown_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    shown_ = true;
    std::fprintf(stderr, "\r%s: %3d%%", path_.c_str(),
                 static_cast<int>(done * 100 / std::max<size_t>(total, 1)));
    std::fflush(stderr);
  }

 private:
  std::string path_;
  std::chrono::steady_clock::time_point last_;
  bool shown_ = false;
};

// Whether the outputs can be written while IN is read: text outputs of a text file, each
// written aside, so that a load that fails half-way leaves no trace of them.
bool writableWhileReading(const std::string& in, const std::optional<RecordFileForm>& form,
                          const std::vector<std::pair<ReportFormat, std::string>>& outputs) {
  if ((form ? *form : recordFileForm(inputPath(in))) != RecordFileForm::Text) return false;
  for (const auto& [format, path] : outputs)
    if (format == ReportFormat::Pdf || !SafeWriter::replaces(path)) return false;
  return true;
}

// Writes the outputs while IN is read: the lines of each batch of records go out while the
// next batch is parsed, so that the disk's time and the parsing overlap. The files are the same
// as those written after the load.
int writeWhileReading(const std::string& in, LoadOptions load,
                      const std::vector<std::pair<ReportFormat, std::string>>& outputs,
                      bool progress) {
  DataReport dated(std::make_shared<const ReportSnapshot>());
  dated.begin();
  const TimeText timeText = TimeText::fromLocale();
  SaveBatch batch;
  std::vector<std::unique_ptr<ReportTextStream>> streams;
  for (const auto& [format, path] : outputs) {
    streams.push_back(std::make_unique<ReportTextStream>(format, path, timeText));
    if (const auto error = streams.back()->begin(dated.printDateText())) {
      std::fprintf(stderr, "%s\n", error->c_str());
      return kExitFailure;
    }
  }
  // One line for all outputs, as far as the input is read.
  std::optional<TerminalProgress> shown;
  struct stat st {};
  if (progress && ::stat(inputPath(in).c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
      st.st_size > 0) {
    std::string names;
    for (const auto& output : outputs) names += (names.empty() ? "" : ", ") + output.second;
    shown.emplace(names);
    const auto size = static_cast<uint64_t>(st.st_size);
    load.afterRead = [&shown, size](uint64_t done) { (*shown)(std::min(done, size), size); };
  }
  const ReportTextStream* failed = nullptr;
  load.appended = [&](const RecordTable& table) {
    for (const auto& stream : streams) {
      if (!stream->append(table)) {
        failed = stream.get();
        return false;
      }
    }
    return true;
  };
  RecordTable table;
  const auto error = loadRecordFileExplained(table, inputPath(in), load);
  shown.reset();
  if (failed) {
    std::fprintf(stderr, "%s\n", failed->failure().c_str());
    return kExitFailure;
  }
  if (error) {
    std::fprintf(stderr, "%s\n", error->text().c_str());
    return kExitFailure;
  }
  // Every batch's lines are out: the hook ran after the last one too.
  for (const auto& stream : streams) {
    if (const auto message = stream->finish()) {
      std::fprintf(stderr, "%s\n", message->c_str());
      return kExitFailure;
    }
  }
  return commitOutputs(batch);
}

}  // namespace

int cmdReport(const Args& args) {
  const auto usage = [] {
    std::fputs(usageText(reportHelp, "report").c_str(), stderr);
    return kExitUsage;
  };
  std::string in;
  std::optional<RecordFileForm> form;
  std::vector<std::pair<ReportFormat, std::string>> outputs;
  std::vector<NamedOutput> named;
  // Progress goes to a terminal only, unless asked for: scripts get clean output.
  bool progress = isatty(STDERR_FILENO) == 1;
  bool withChart = false;
  bool withTests = false;
  TestsOptions testsOptions;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const ReportFormat* format = nullptr;
    static constexpr ReportFormat kPdf = ReportFormat::Pdf, kHtml = ReportFormat::Html,
                                  kText = ReportFormat::Text, kCsv = ReportFormat::Csv;
    if (a == "--progress") {
      progress = true;
      continue;
    }
    if (a == "--chart") {
      withChart = true;
      continue;
    }
    if (a == "--tests") {
      withTests = true;
      continue;
    }
    if (std::string error; takeTestsOption(args, i, testsOptions, error)) {
      if (!error.empty()) {
        std::fprintf(stderr, "kx3816-cli report: %s\n", error.c_str());
        return usage();
      }
      continue;
    }
    if (a == "--form") {
      form = i + 1 < args.size() ? parseRecordFileForm(args[++i]) : std::nullopt;
      if (!form) {
        std::fprintf(stderr, "kx3816-cli report: --form takes xls, txt or xml\n");
        return usage();
      }
      continue;
    }
    if (a == "--pdf")
      format = &kPdf;
    else if (a == "--html")
      format = &kHtml;
    else if (a == "--txt")
      format = &kText;
    else if (a == "--csv")
      format = &kCsv;
    if (format) {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "kx3816-cli report: %s needs a file name\n", a.c_str());
        return usage();
      }
      named.push_back({a, args[++i]});
      outputs.emplace_back(*format, outputPath(args[i]));
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "kx3816-cli report: unknown option '%s'\n", a.c_str());
      return usage();
    } else if (in.empty()) {
      in = a;
    } else {
      std::fprintf(stderr, "kx3816-cli report: more than one input file\n");
      return usage();
    }
  }
  if (in.empty() || outputs.empty()) return usage();
  if (const auto trouble = outputTrouble(named, {namedInput(in)})) {
    std::fprintf(stderr, "kx3816-cli report: %s\n", trouble->c_str());
    return kExitUsage;
  }
  std::string criteriaError;
  const std::optional<Criteria> criteria = testsCriteria(testsOptions, criteriaError);
  if (!criteriaError.empty() || (testsOptions.any && !withTests)) {
    std::fprintf(
        stderr, "kx3816-cli report: %s\n",
        criteriaError.empty() ? "the test run options go with --tests" : criteriaError.c_str());
    return kExitUsage;
  }

  // Only a PDF, or the chart and test pages of HTML, are painted.
  bool paints = false;
  for (const auto& output : outputs)
    paints = paints || output.first == ReportFormat::Pdf ||
             ((withChart || withTests) && reportFormatTakesChart(output.first));
  if (paints && !painter) return runInPainter("report", args);

  const auto app = commandApplication(paints);
  LoadOptions load;
  load.form = form;
  if (!paints && writableWhileReading(in, form, outputs))
    return writeWhileReading(in, load, outputs, progress);
  RecordTable table;
  if (auto error = loadRecordFileExplained(table, inputPath(in), load)) {
    std::fprintf(stderr, "%s\n", error->text().c_str());
    return kExitFailure;
  }
  const int32_t pages = reportPageTotal(table.count());
  DataReport report(std::make_shared<const ReportSnapshot>(table, TimeText::fromLocale()));
  report.beforePrint = [&report, pages](bool&) {
    report.setAllpageCaption(QString::number(pages));
  };
  // The chart of the same records, made once for every file that carries it.
  std::optional<ChartData> chart;
  if (withChart) chart = buildChart(report.rows().records(), decimalSeparatorOrDot());
  std::optional<TestsSummary> tests;
  if (withTests) {
    TestRunOptions options;
    options.maxGapS = testsOptions.maxGapS;
    options.decimalSymbol = decimalSeparatorOrDot();
    tests = makeTestsSummary(report.rows().records(), options, criteria, testsOptions.temperatureC,
                             testsOptions.ratedKv);
  }
  // Every output new, or (after a failure or a signal) every one as it was.
  SaveBatch batch;
  for (size_t n = 0; n < outputs.size(); ++n) {
    const auto& [format, path] = outputs[n];
    std::optional<TerminalProgress> shown;
    if (progress) shown.emplace(named[n].argument == "-" ? "standard output" : path);
    const ReportProgress progressOf = [&](size_t done, size_t total) {
      if (shown) (*shown)(done, total);
      return true;
    };
    // The name's bytes as given: no text encoding between the command line and the file.
    const std::string& file = path;
    const auto error =
        painter ? painter->saveReport(report, format, file, progressOf,
                                      chart && reportFormatTakesChart(format) ? &*chart : nullptr,
                                      tests && reportFormatTakesChart(format) ? &*tests : nullptr)
                : saveReportText(report, format, file, progressOf);
    shown.reset();
    if (error) {
      std::fprintf(stderr, "%s\n", error->c_str());
      return kExitFailure;
    }
  }
  return commitOutputs(batch);
}

}  // namespace kx::cli
