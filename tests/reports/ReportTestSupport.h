#pragma once
// Tables, reports and readers of produced PDF files (poppler-utils) for the report tests.

#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/RecordTable.h"
#include "reports/DataReport.h"
#include "reports/ReportTestsPages.h"

namespace kx::test {

// Record i (from 0) has No i+1, the time 08:00:00 plus i seconds, and texts that tell it apart.
void fillTable(RecordTable& table, size_t count, size_t firstIndex = 0);
std::string valueText(size_t i);

std::shared_ptr<DataReport> reportOf(const RecordTable& table);

// A word as pdftotext -bbox reports it, in millimetres from the paper's top-left corner.
struct PdfWord {
  int page;  // from 1
  double left, top, right, bottom;
  QString text;
};

std::optional<int> pdfPageCount(const QString& path);  // pdfinfo
// pdftotext -bbox, of every page or of pages first to last (from 1).
std::vector<PdfWord> pdfWords(const QString& path, int first = 0, int last = 0);
bool havePoppler();

// `runs` insulation test runs, volts after each, for ieee43-form-b: R60 of 99.96 MΩ (a fail that
// three figures would show as 100 MΩ), 150 MΩ, 5.000 GΩ and 5.0004 GΩ with a PI of 1.00 (judged
// and failed, and not judged) and 80 MΩ; every third run a 10-minute test with a PI. A reading
// every `stepS` seconds (which must divide 60 and 600). `chinese`: a Chinese remark on
// the records of every fourth run from the first and a long Chinese Function text on every
// seventh run, which only Qt's PDF writer shows.
void fillTestRuns(RecordTable& table, int runs, bool chinese, int stepS = 30);
// A run's "No." cell: "first-last".
QString runNumbers(const TestRun& run);

// What is wrong on the Tests table pages `first` to `last` (from 1) of a PDF's words: a word
// outside the area inside the 10 mm margins, two words over each other, or a run's "No." cell
// missing, found twice or out of order. Empty when all is well.
std::vector<std::string> testsTableFaults(const std::vector<PdfWord>& words, int first, int last,
                                          const TestsSummary& tests);

// The first word on `page` whose text is `text` and that stands nearest to (leftMm, topMm).
std::optional<PdfWord> findWord(const std::vector<PdfWord>& words, int page, const QString& text,
                                double leftMm, double topMm);

}  // namespace kx::test
