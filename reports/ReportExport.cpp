#include "reports/ReportExport.h"

#include <charconv>
#include <cstring>
#include <string>
#include <vector>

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
  void add(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    buffer_.append(utf8.constData(), static_cast<size_t>(utf8.size()));
  }
  std::string& bytes() { return buffer_; }
  bool flush() {
    if (!file_.write(buffer_.data(), buffer_.size())) return false;
    buffer_.clear();
    return true;
  }
  bool tick(size_t done, size_t total) { return !progress_ || progress_(done, total); }

 private:
  SafeWriter& file_;
  const ReportProgress& progress_;
  std::string buffer_;
};

// Every export ends the way the PDF writer does.
using Outcome = PdfOutcome;

// The cells of the record lines as UTF-8 bytes, each text in the form its format writes it
// (quoted for CSV, escaped for HTML). A text is converted once while it stays in a small
// cache: readings repeat their unit, function and remark, and a second's time text stays for
// many records.
class Cells {
 public:
  struct Cell {
    std::string_view bytes;
    qsizetype width = 0;  // UTF-16 units of the display text, for the plain text columns
  };

  Cells(const ReportSnapshot& rows, ReportFormat format)
      : rows_(rows), format_(format), plainTime_(rows.timeText().plain()) {
    // The bytes that make a plain ASCII text differ from what the format writes.
    const char* special = format == ReportFormat::Csv    ? ",\"\r\n"
                          : format == ReportFormat::Html ? "&<>\""
                                                         : "";
    for (const char* c = special; *c; ++c) special_[static_cast<unsigned char>(*c)] = true;
    for (int c = 0x80; c < 0x100; ++c) special_[c] = true;
  }

  Cell get(size_t r, Field f) {
    if (r != row_) {
      fields_ = rows_.records().fields(r);
      row_ = r;
    }
    switch (f) {
      case Field::No: {
        if (!fields_.no) return {};
        const auto end = std::to_chars(digits_, digits_ + sizeof digits_, *fields_.no).ptr;
        const auto size = static_cast<size_t>(end - digits_);
        return {std::string_view(digits_, size), static_cast<qsizetype>(size)};
      }
      case Field::Time: {
        if (!fields_.timeMs) return {};
        // "HH:MM:SS" is ASCII in every format.
        const int32_t s = *fields_.timeMs / 1000;
        if (plainTime_ && s < 100 * 3600) {
          const int32_t v[3] = {s / 3600, s / 60 % 60, s % 60};
          for (int i = 0; i < 3; ++i) {
            time_[i * 3] = static_cast<char>('0' + v[i] / 10);
            time_[i * 3 + 1] = static_cast<char>('0' + v[i] % 10);
          }
          return {std::string_view(time_, 8), 8};
        }
        // A second's text, made once.
        if (times_.empty()) times_.resize(kMsPerDay / 1000);
        Made& t = times_[static_cast<size_t>(*fields_.timeMs / 1000)];
        if (!t.made) {
          make(t, rows_.text(r, Field::Time));
          t.made = true;
        }
        return {t.bytes, t.width};
      }
      default: {
        const uint32_t id = rows_.records().textId(r, f);
        Slot& slot = texts_[id % texts_.size()];
        if (slot.made && slot.id == id) return {slot.view, slot.width};
        // Plain ASCII that the format writes as it is needs no conversion; the view stays
        // valid with the snapshot's texts.
        const std::string_view bytes =
            fields_.texts[static_cast<int>(f) - 2].value_or(std::string_view());
        bool plain = true;
        for (const char c : bytes) plain = plain && !special_[static_cast<unsigned char>(c)];
        if (plain) {
          slot.view = bytes;
          slot.width = static_cast<qsizetype>(bytes.size());
        } else {
          make(slot, rows_.text(r, f));
          slot.view = slot.bytes;
        }
        slot.id = id;
        slot.made = true;
        return {slot.view, slot.width};
      }
    }
  }

 private:
  struct Made {
    bool made = false;
    std::string bytes;
    qsizetype width = 0;
  };
  struct Slot : Made {
    uint32_t id = 0;
    std::string_view view;  // the bytes to write
  };

  void make(Made& cell, const QString& text) const {
    QByteArray utf8;
    switch (format_) {
      case ReportFormat::Csv:
        utf8 = csvField(text).toUtf8();
        break;
      case ReportFormat::Html:
        utf8 = text.toHtmlEscaped().toUtf8();
        break;
      default:
        utf8 = text.toUtf8();
        break;
    }
    cell.bytes.assign(utf8.constData(), static_cast<size_t>(utf8.size()));
    cell.width = text.size();
  }

  const ReportSnapshot& rows_;
  const ReportFormat format_;
  const bool plainTime_;
  char time_[8] = {0, 0, ':', 0, 0, ':', 0, 0};
  std::array<bool, 256> special_{};
  char digits_[16];
  size_t row_ = SIZE_MAX;
  RecordFields fields_{};
  std::vector<Made> times_;
  std::array<Slot, 1024> texts_;
};

// Room for exactly `n` more bytes at the end of `out`.
char* grow(std::string& out, size_t n) {
  const size_t at = out.size();
  out.resize(at + n);
  return out.data() + at;
}

char* put(char* to, std::string_view s) {
  if (!s.empty()) std::memcpy(to, s.data(), s.size());  // an empty cell's view may be null
  return to + s.size();
}

Outcome writeRows(Writer& w, const ReportSnapshot& rows, ReportFormat format,
                  const std::function<void(std::string&, Cells&, size_t)>& line) {
  Cells cells(rows, format);
  const size_t n = rows.count();
  for (size_t r = 0; r < n; ++r) {
    line(w.bytes(), cells, r);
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
  const Outcome o =
      writeRows(w, rows, ReportFormat::Html, [](std::string& out, Cells& cells, size_t r) {
        std::array<Cells::Cell, std::size(kColumns)> row;
        size_t size = 4 + std::size(kColumns) * 9 + 6;
        for (size_t c = 0; c < row.size(); ++c) {
          row[c] = cells.get(r, kColumns[c].field);
          size += row[c].bytes.size();
        }
        char* p = grow(out, size);
        p = put(p, "<tr>");
        for (const auto& cell : row) {
          p = put(p, "<td>");
          p = put(p, cell.bytes);
          p = put(p, "</td>");
        }
        put(p, "</tr>\n");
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
  std::array<QString, std::size(kColumns)> captions;
  for (size_t c = 0; c < captions.size(); ++c)
    captions[c] = QString::fromLatin1(kColumns[c].caption);
  w.add(textLine(captions) + QLatin1Char('\n'));
  return writeRows(w, rows, ReportFormat::Text, [](std::string& out, Cells& cells, size_t r) {
    // As textLine() lays out a line, counting UTF-16 units; a blank is one byte in UTF-8, so
    // the trailing blanks go byte by byte.
    const size_t start = out.size();
    qsizetype width = 0;
    for (const auto& c : kColumns) {
      const int at = c.leftPx / 8;
      if (width < at) {
        out.append(static_cast<size_t>(at - width), ' ');
        width = at;
      } else if (width > 0) {
        out.push_back(' ');
        ++width;
      }
      const Cells::Cell cell = cells.get(r, c.field);
      out.append(cell.bytes);
      width += cell.width;
    }
    while (out.size() > start && out.back() == ' ') out.pop_back();
    out.push_back('\n');
  });
}

Outcome writeCsv(Writer& w, DataReport& report) {
  const ReportSnapshot& rows = report.rows();
  w.add(reportCsvHeader() + QStringLiteral("\r\n"));
  return writeRows(w, rows, ReportFormat::Csv, [](std::string& out, Cells& cells, size_t r) {
    std::array<Cells::Cell, std::size(kColumns)> row;
    size_t size = std::size(kColumns) - 1 + 2;
    for (size_t c = 0; c < row.size(); ++c) {
      row[c] = cells.get(r, kColumns[c].field);
      size += row[c].bytes.size();
    }
    char* p = grow(out, size);
    for (size_t c = 0; c < row.size(); ++c) {
      if (c > 0) *p++ = ',';
      p = put(p, row[c].bytes);
    }
    put(p, "\r\n");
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
