#include "reports/ReportExport.h"

#include <QPainter>
#include <QPdfWriter>

#include "chart/ChartFiles.h"
#include "files/FileDevice.h"
#include "files/SafeWriter.h"
#include "reports/ReportChartPage.h"
#include "reports/ReportPdf.h"

namespace kx {
namespace {

// The detail items in print order, with their column captions.
struct Column {
  Field field;
  const char* caption;
  int leftPx;
};
constexpr Column kColumns[] = {
    {Field::No, "No", 32},      {Field::Time, "Time", 128},        {Field::Value, "Value", 243},
    {Field::Unit, "Unit", 376}, {Field::V_Range, "Function", 468}, {Field::I_Range, "Remark", 616},
};
constexpr size_t kRowsPerWrite = 4096;

QString csvField(const QString& text) {
  if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
      !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
    return text;
  QString quoted = text;
  quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Plain text: each column starts where the report prints it, at 8 design pixels a character,
// and at least one blank follows every text.
QString textLine(const std::array<QString, std::size(kColumns)>& cells) {
  QString line;
  for (size_t c = 0; c < std::size(kColumns); ++c) {
    const int at = kColumns[c].leftPx / 8;
    if (line.size() < at)
      line.append(QString(at - line.size(), QLatin1Char(' ')));
    else if (!line.isEmpty())
      line.append(QLatin1Char(' '));
    line.append(cells[c]);
  }
  while (line.endsWith(QLatin1Char(' '))) line.chop(1);
  return line;
}

class Writer {
 public:
  Writer(SafeWriter& file, const ReportProgress& progress) : file_(file), progress_(progress) {}
  void add(const QString& text) { buffer_.append(text.toUtf8()); }
  bool flush() {
    if (!file_.write(buffer_.constData(), static_cast<size_t>(buffer_.size()))) return false;
    buffer_.clear();
    return true;
  }
  bool tick(size_t done, size_t total) { return !progress_ || progress_(done, total); }

 private:
  SafeWriter& file_;
  const ReportProgress& progress_;
  QByteArray buffer_;
};

// Every export ends the way the PDF writer does.
using Outcome = PdfOutcome;

Outcome writeRows(Writer& w, const ReportSnapshot& rows,
                  const std::function<void(Writer&, size_t)>& line) {
  const size_t n = rows.count();
  for (size_t r = 0; r < n; ++r) {
    line(w, r);
    if ((r + 1) % kRowsPerWrite == 0 || r + 1 == n) {
      if (!w.flush()) return Outcome::Failed;
      if (!w.tick(r + 1, n)) return Outcome::Cancelled;
    }
  }
  return w.flush() ? Outcome::Done : Outcome::Failed;
}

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

Outcome writeHtml(Writer& w, DataReport& report, const ChartData* chart,
                  const TestsSummary* tests) {
  const ReportSnapshot& rows = report.rows();
  w.add(QStringLiteral("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                       "<title> TEST DATA REPORT</title>\n</head>\n<body>\n"
                       "<h1> TEST DATA REPORT</h1>\n<p>Print Date: %1</p>\n"
                       "<table border=\"1\">\n<thead>\n<tr>")
            .arg(report.printDateText().toHtmlEscaped()));
  for (const auto& c : kColumns) w.add(QStringLiteral("<th>%1</th>").arg(c.caption));
  w.add(QStringLiteral("</tr>\n</thead>\n<tbody>\n"));
  const Outcome o = writeRows(w, rows, [&rows](Writer& out, size_t r) {
    QString line = QStringLiteral("<tr>");
    for (const auto& c : kColumns)
      line +=
          QStringLiteral("<td>") + rows.text(r, c.field).toHtmlEscaped() + QStringLiteral("</td>");
    out.add(line + QStringLiteral("</tr>\n"));
  });
  if (o != Outcome::Done) return o;
  w.add(QStringLiteral("</tbody>\n</table>\n"));
  if (chart) w.add(htmlChart(*chart));
  if (tests) w.add(testsHtml(*tests));
  w.add(QStringLiteral("</body>\n</html>\n"));
  return w.flush() ? Outcome::Done : Outcome::Failed;
}

Outcome writeText(Writer& w, DataReport& report) {
  const ReportSnapshot& rows = report.rows();
  w.add(QStringLiteral(" TEST DATA REPORT\nPrint Date: %1\n\n").arg(report.printDateText()));
  std::array<QString, std::size(kColumns)> cells;
  for (size_t c = 0; c < cells.size(); ++c) cells[c] = QString::fromLatin1(kColumns[c].caption);
  w.add(textLine(cells) + QLatin1Char('\n'));
  return writeRows(w, rows, [&rows](Writer& out, size_t r) {
    std::array<QString, std::size(kColumns)> line;
    for (size_t c = 0; c < line.size(); ++c) line[c] = rows.text(r, kColumns[c].field);
    out.add(textLine(line) + QLatin1Char('\n'));
  });
}

Outcome writeCsv(Writer& w, DataReport& report) {
  const ReportSnapshot& rows = report.rows();
  w.add(reportCsvHeader() + QStringLiteral("\r\n"));
  return writeRows(w, rows, [&rows](Writer& out, size_t r) {
    out.add(reportCsvLine(rows, r) + QStringLiteral("\r\n"));
  });
}

}  // namespace

QString reportCsvHeader() {
  QStringList captions;
  for (const auto& c : kColumns) captions << QString::fromLatin1(c.caption);
  return captions.join(QLatin1Char(','));
}

QString reportCsvLine(const ReportSnapshot& rows, size_t row) {
  QString line;
  for (size_t c = 0; c < std::size(kColumns); ++c) {
    if (c > 0) line.append(QLatin1Char(','));
    line.append(csvField(rows.text(row, kColumns[c].field)));
  }
  return line;
}

bool reportFormatTakesChart(ReportFormat format) {
  return format == ReportFormat::Pdf || format == ReportFormat::Html;
}

std::optional<ReportFormat> reportFormatForPath(const QString& path) {
  const QString lower = path.toLower();
  if (lower.endsWith(QLatin1String(".pdf"))) return ReportFormat::Pdf;
  if (lower.endsWith(QLatin1String(".html")) || lower.endsWith(QLatin1String(".htm")))
    return ReportFormat::Html;
  if (lower.endsWith(QLatin1String(".txt"))) return ReportFormat::Text;
  if (lower.endsWith(QLatin1String(".csv"))) return ReportFormat::Csv;
  return std::nullopt;
}

std::optional<QString> saveReport(DataReport& report, ReportFormat format, const QString& path,
                                  const ReportProgress& progress, const ChartData* chart,
                                  const TestsSummary* tests) {
  SafeWriter file(path.toLocal8Bit().toStdString());
  const auto failed = [&] {
    return QStringLiteral("Cannot write %1: %2")
        .arg(path, QString::fromLocal8Bit(file.errorText().c_str()));
  };
  if (!file.open()) return failed();
  Outcome outcome = Outcome::Done;
  if (!report.begin()) {
    file.discard();
    return QStringLiteral("Cancelled");
  }
  if (format == ReportFormat::Pdf && reportPdfCovers(report)) {
    outcome = writeReportPdf(report, file, progress, chart, tests);
  } else if (format == ReportFormat::Pdf) {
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
      if (chart || tests) {
        extraPages = [chart, tests](QPainter& painter, QPagedPaintDevice& paged) {
          if (chart) {
            if (!paged.setPageLayout(chartPageLayout()) || !paged.newPage()) return false;
            paintChartPage(painter, paged.logicalDpiX(), *chart);
          }
          for (int p = 0; tests && p < testsPageCount(*tests); ++p) {
            if (!paged.setPageLayout(testsPageLayout()) || !paged.newPage()) return false;
            paintTestsPage(painter, paged.logicalDpiX(), *tests, p);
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
      outcome = ok ? Outcome::Done : cancelled ? Outcome::Cancelled : Outcome::Failed;
    }
    if (outcome == Outcome::Done && !device.flush()) outcome = Outcome::Failed;
  } else {
    Writer w(file, progress);
    switch (format) {
      case ReportFormat::Html:
        outcome = writeHtml(w, report, chart, tests);
        break;
      case ReportFormat::Text:
        outcome = writeText(w, report);
        break;
      default:
        outcome = writeCsv(w, report);
        break;
    }
  }
  if (outcome == Outcome::Cancelled) {
    file.discard();
    return QStringLiteral("Cancelled");
  }
  if (outcome == Outcome::Failed || !file.commit()) return failed();
  return std::nullopt;
}

}  // namespace kx
