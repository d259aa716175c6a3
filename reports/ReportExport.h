#pragma once
// Saving the data report: PDF (the report's own pages), HTML (a table), plain text and
// comma-separated values; PDF and HTML may end with the chart of the readings. Every format lists
// the same records as the report; texts are written as UTF-8.

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "chart/ChartData.h"
#include "files/SafeWriter.h"
#include "records/RecordTable.h"
#include "records/TimeText.h"
#include "reports/DataReport.h"
#include "reports/ReportTestsPages.h"

namespace kx {

enum class ReportFormat { Pdf, Html, Text, Csv };

// The format a file name asks for by its extension (.pdf, .htm/.html, .txt, .csv).
std::optional<ReportFormat> reportFormatForPath(const QString& path);

// Whether a format can carry the chart of the readings (PDF and HTML).
bool reportFormatTakesChart(ReportFormat format);

// Writes the report to `path` (the file name's bytes, as the system takes them), replacing the
// file only once it is complete. Returns an empty optional on success, else the message to show
// (8-bit text in the locale's encoding, the name's bytes as they are); stopping through `progress`
// writes nothing and returns the message "Cancelled". With a `chart`, PDF and HTML end with it on a
// page of its own after the report's pages, and with `tests` the Tests pages follow; the report's
// pages and their page total stay as they are.
std::optional<std::string> saveReport(DataReport& report, ReportFormat format,
                                      const std::string& path, const ReportProgress& progress = {},
                                      const ChartData* chart = nullptr,
                                      const TestsSummary* tests = nullptr);

// The same for HTML, plain text and CSV, with nothing painted, so that a program without Qt's
// GUI libraries can write them: `htmlTail` goes into an HTML file after the table (saveReport
// puts the chart and the Tests pages there). A PDF is refused with a message.
std::optional<std::string> saveReportText(DataReport& report, ReportFormat format,
                                          const std::string& path,
                                          const ReportProgress& progress = {},
                                          const QString& htmlTail = {});

// A report's HTML, plain text or CSV written while its records are still being read: each
// append() writes the lines of the records the table gained since the one before. The file is
// the one saveReportText() writes of the whole table, put in place by finish() only; dropped
// without finish(), it leaves no trace when SafeWriter::replaces() its path.
class ReportTextStream {
 public:
  ReportTextStream(ReportFormat format, const std::string& path, TimeText timeText);
  ~ReportTextStream();
  ReportTextStream(const ReportTextStream&) = delete;
  ReportTextStream& operator=(const ReportTextStream&) = delete;

  // Opens the file and writes what comes before the records; the message on failure.
  std::optional<std::string> begin(const QString& printDate);
  // Writes the lines of the table's records not written yet; false once the file failed
  // (failure() tells why).
  bool append(const RecordTable& table);
  // Writes the end and puts the file in place; the message on failure.
  std::optional<std::string> finish(const QString& htmlTail = {});
  // "Cannot write FILE: reason".
  std::string failure() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// How the writing of a report's file ended.
enum class ReportOutcome { Done, Failed, Cancelled };
// Opens `path` through the file writer, begins the report and has `write` write it; commits
// the file when done, discards it when cancelled. The message to show, or none on success.
std::optional<std::string> writeReportFile(DataReport& report, const std::string& path,
                                           const std::function<ReportOutcome(SafeWriter&)>& write);

// The report's column captions, in print order, and the CSV line of one record.
QString reportCsvHeader();
QString reportCsvLine(const ReportSnapshot& rows, size_t row);

}  // namespace kx
