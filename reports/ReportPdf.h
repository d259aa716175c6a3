#pragma once
// The report's own PDF writer: pages are written as they are painted, each with its content
// compressed, straight to the file writer, so that memory stays the same at any page count.
// It shows printable ASCII and the ohm sign in the embedded Arial; a report with other
// characters goes through Qt's PDF writer instead.

#include "chart/ChartData.h"
#include "files/SafeWriter.h"
#include "reports/DataReport.h"
#include "reports/ReportExport.h"
#include "reports/ReportTestsPages.h"

namespace kx {

// Whether the report's texts are all ones the writer can show.
bool reportPdfCovers(const DataReport& report);

// Writes every page of `report` (its production begun) to `out`, A4 portrait with 10 mm
// margins. `progress` is told after every page and may stop the writing. With a `chart`, a
// last page shows it as an image of 300 dots per inch, outside the report's page count; with
// `tests`, the Tests pages follow as images, outside it too.
ReportOutcome writeReportPdf(const DataReport& report, SafeWriter& out,
                             const ReportProgress& progress = {}, const ChartData* chart = nullptr,
                             const TestsSummary* tests = nullptr);

}  // namespace kx
