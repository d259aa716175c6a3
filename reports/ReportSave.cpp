// saveReport: the PDF painted, and HTML with the chart and the Tests pages painted into it;
// the rest is written as text.

#include <QPainter>
#include <QPdfWriter>
#include <optional>

#include "chart/ChartFiles.h"
#include "files/FileDevice.h"
#include "reports/ReportChartPage.h"
#include "reports/ReportExport.h"
#include "reports/ReportPdf.h"

namespace kx {
namespace {

// The chart on a page of its own after the table, as an SVG image inside the page.
QString htmlChart(const ChartData& chart) {
  const QSize size = chartPageSizePx();
  const QByteArray svg = chartSvg(chart, size, chartPageStyle());
  return QStringLiteral(
             "<div style=\"page-break-before: always\">\n<img id=\"chart\" "
             "alt=\"Chart of the readings\" width=\"%1\" height=\"%2\" "
             "style=\"max-width: 100%; height: auto\" src=\"data:image/svg+xml;base64,")
             .arg(size.width())
             .arg(size.height()) +
         QString::fromLatin1(svg.toBase64()) + QStringLiteral("\">\n</div>\n");
}

ReportOutcome writePdf(DataReport& report, SafeWriter& file, const ReportProgress& progress,
                       const ChartData* chart, const TestsSummary* tests) {
  if (reportPdfCovers(report)) return writeReportPdf(report, file, progress, chart, tests);
  ReportOutcome outcome = ReportOutcome::Done;
  // Characters beyond the report's own writer: Qt's PDF writer finds fonts for them.
  // The writer has written all of the document when it goes; only then is it handed on.
  FileDevice device(file);
  {
    QPdfWriter pdf(&device);
    pdf.setResolution(1200);
    pdf.setCreator(QStringLiteral("KX-3816"));
    pdf.setTitle(QStringLiteral(" TEST DATA REPORT"));
    bool cancelled = false;
    DataReport::ExtraPage extraPages;
    const std::optional<TestsPages> laidOut =
        tests ? std::optional<TestsPages>(std::in_place, *tests) : std::nullopt;
    if (chart || tests) {
      extraPages = [chart, &laidOut](QPainter& painter, QPagedPaintDevice& paged) {
        if (chart) {
          if (!paged.setPageLayout(chartPageLayout()) || !paged.newPage()) return false;
          paintChartPage(painter, paged.logicalDpiX(), *chart);
        }
        for (int p = 0; laidOut && p < laidOut->count(); ++p) {
          if (!paged.setPageLayout(testsPageLayout()) || !paged.newPage()) return false;
          laidOut->paint(painter, paged.logicalDpiX(), p);
        }
        return true;
      };
    }
    const bool ok = report.printPages(
        pdf,
        [&](size_t done, size_t total) {
          cancelled = progress && !progress(done, total);
          return !cancelled;
        },
        false, {}, extraPages);
    outcome = ok          ? ReportOutcome::Done
              : cancelled ? ReportOutcome::Cancelled
                          : ReportOutcome::Failed;
  }
  if (outcome == ReportOutcome::Done && !device.flush()) outcome = ReportOutcome::Failed;
  return outcome;
}

}  // namespace

std::optional<std::string> saveReport(DataReport& report, ReportFormat format,
                                      const std::string& path, const ReportProgress& progress,
                                      const ChartData* chart, const TestsSummary* tests) {
  if (format == ReportFormat::Pdf) {
    return writeReportFile(report, path, [&](SafeWriter& file) {
      return writePdf(report, file, progress, chart, tests);
    });
  }
  QString tail;
  if (format == ReportFormat::Html) {
    if (chart) tail += htmlChart(*chart);
    if (tests) tail += testsHtml(*tests);
  }
  return saveReportText(report, format, path, progress, tail);
}

}  // namespace kx
