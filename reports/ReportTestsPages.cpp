#include "reports/ReportTestsPages.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPainter>
#include <QSvgGenerator>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

#include "analysis/TestRunText.h"
#include "chart/TestRunPainter.h"
#include "core/Cp936.h"
#include "reports/ReportChartPage.h"
#include "reports/ReportLayout.h"

namespace kx {
namespace {

constexpr int kCurvesPerPage = 2;  // curves on one page
constexpr double kFontPx = 11;
constexpr double kTitlePx = 18;
constexpr double kReasonsPx = kFontPx * 0.9;
constexpr double kLinePx = kFontPx * 1.5;           // a line of a cell, of the basis, a head
constexpr double kReasonLinePx = kReasonsPx * 1.3;  // a line of the reasons
constexpr double kRowGapPx = 6;                     // under a row's reasons
constexpr double kCellGapPx = 4;                    // between a cell's text and the next column
constexpr int kMaxCellLines = 4;                    // a longer cell ends in "…"
constexpr int kMaxCurveReasonLines = 4;

QString text(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

struct Column {
  const char* title;
  double width;  // design pixels
};
constexpr Column kColumns[] = {{"No.", 70}, {"Start", 58},  {"Time s", 46}, {"Function", 118},
                               {"R30", 72}, {"R60", 72},    {"R10min", 72}, {"DAR", 40},
                               {"PI", 48},  {"Verdict", 70}};

QStringList cellsOf(const TestRun& r, const Judgement& j) {
  QStringList cells;
  for (const std::string& cell : runCells(r, j)) cells << text(cell);
  return cells;
}

QString reasonsOf(const Judgement& j) {
  QStringList out;
  for (const std::string& r : j.reasons) out << text(r);
  QString s = out.join(QStringLiteral("; "));
  if (j.r60At40C && !s.contains(QStringLiteral("R60 at 40")))
    s += QStringLiteral("; R60 at 40 \u00B0C %1").arg(text(r60At40CText(j)));
  return s;
}

QFont fontOf(double px, bool bold = false) {
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(static_cast<int>(std::lround(px)));
  f.setBold(bold);
  return f;
}

// `text` broken into lines no wider than `width` (at word boundaries, or anywhere in a word
// wider than that), `maxLines` at most: the last of them then ends in "…". The lines are
// drawn one by one where the layout put them, so every writer breaks them alike.
QStringList wrapped(const QString& text, const QFont& font, double width, int maxLines) {
  QString plain = text;
  for (QChar& c : plain)
    if (c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) c = u' ';
  QStringList lines;
  if (plain.trimmed().isEmpty() || maxLines < 1) return lines;
  QTextLayout layout(plain, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  std::vector<std::pair<int, int>> spans;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    spans.emplace_back(line.textStart(), line.textLength());
  }
  layout.endLayout();
  for (size_t k = 0; k < spans.size(); ++k) {
    if (lines.size() + 1 == maxLines && k + 1 < spans.size()) {
      lines << QFontMetricsF(font).elidedText(plain.mid(spans[k].first).trimmed(), Qt::ElideRight,
                                              width);
      break;
    }
    lines << plain.mid(spans[k].first, spans[k].second).trimmed();
  }
  return lines;
}

void drawLines(QPainter& painter, const QStringList& lines, double x, double y, double width,
               double pitch) {
  for (const QString& line : lines) {
    painter.drawText(QRectF(x, y, width, pitch), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += pitch;
  }
}

QString curveTitle(const TestRun& r, const Judgement& j) {
  return QStringLiteral("No. %1-%2  %3  %4  DAR %5  PI %6  %7")
      .arg(r.firstNo ? QString::number(*r.firstNo) : QStringLiteral("?"),
           r.lastNo ? QString::number(*r.lastNo) : QStringLiteral("?"),
           text(timeOfDayText(r.startMs)), text(cp936ToUtf8(r.function)), text(ratioText(r.dar)),
           text(piText(r, j)), QString::fromLatin1(verdictName(j.verdict)));
}

}  // namespace

// A row of the table as it is drawn: each cell's lines, then the reasons' lines under them.
struct TestsPages::Layout {
  struct TableRow {
    std::vector<QStringList> cells;
    QStringList reasons;
    double height = 0;
  };
  QSizeF size;
  std::vector<double> widths;  // of the columns: kColumns', the figures' widened to fit them
  QStringList basis;
  double tableTop = 0;  // under the column heads' rule
  std::vector<TableRow> rows;
  std::vector<size_t> pageStarts;  // the first row of each table page

  double cellsHeight(const TableRow& row) const {
    size_t lines = 1;
    for (const QStringList& cell : row.cells)
      lines = std::max<size_t>(lines, static_cast<size_t>(cell.size()));
    return static_cast<double>(lines) * kLinePx;
  }
};

TestsPages::TestsPages(const TestsSummary& tests) : tests_(tests) {
  auto layout = std::make_unique<Layout>();
  layout->size = QSizeF(testsPageSizePx());
  const double width = layout->size.width(), height = layout->size.height();
  layout->basis = wrapped(tests.basis, fontOf(kFontPx), width, 3);
  layout->tableTop = kTitlePx * 1.6 +
                     static_cast<double>(std::max<qsizetype>(1, layout->basis.size())) * kLinePx +
                     (kFontPx * 2 - kLinePx) + kLinePx + 2;
  const QFont cellFont = fontOf(kFontPx), reasonsFont = fontOf(kReasonsPx);
  const double reasonsWidth = width - kColumns[0].width;
  std::vector<QStringList> allCells;
  allCells.reserve(tests.runs.size());
  for (size_t i = 0; i < tests.runs.size(); ++i)
    allCells.push_back(cellsOf(tests.runs[i], tests.judged[i]));
  // A figure is never broken between lines: the columns of figures (R30 to the PI) take what
  // their widest needs, as far as the page's spare width goes (a limit of many figures, a PI
  // minimum of many decimals).
  for (const Column& c : kColumns) layout->widths.push_back(c.width);
  {
    const QFontMetricsF fm(cellFont);
    constexpr size_t kFirstFigure = 4, kLastFigure = 8;  // R30 .. PI
    std::vector<double> more(std::size(kColumns), 0.0);
    double wanted = 0, spare = width;
    for (const Column& c : kColumns) spare -= c.width;
    for (size_t c = kFirstFigure; c <= kLastFigure; ++c) {
      double widest = 0;
      for (const QStringList& cells : allCells)
        if (static_cast<qsizetype>(c) < cells.size())
          widest = std::max(widest, fm.horizontalAdvance(cells[static_cast<qsizetype>(c)]));
      more[c] = std::max(0.0, std::ceil(widest) + 1 + kCellGapPx - kColumns[c].width);
      wanted += more[c];
    }
    const double share = wanted > spare ? std::max(0.0, spare) / wanted : 1.0;
    for (size_t c = kFirstFigure; c <= kLastFigure; ++c) layout->widths[c] += more[c] * share;
  }
  layout->rows.reserve(tests.runs.size());
  for (size_t i = 0; i < tests.runs.size(); ++i) {
    Layout::TableRow row;
    const QStringList& cells = allCells[i];
    for (qsizetype c = 0; c < cells.size() && c < static_cast<qsizetype>(std::size(kColumns)); ++c)
      row.cells.push_back(wrapped(
          cells[c], cellFont, layout->widths[static_cast<size_t>(c)] - kCellGapPx, kMaxCellLines));
    // A row never outgrows a page of its own: its reasons end in "…" first.
    const double room = height - layout->tableTop - layout->cellsHeight(row) - kRowGapPx;
    const int maxReasonLines = std::max(1, static_cast<int>(room / kReasonLinePx));
    row.reasons = wrapped(reasonsOf(tests.judged[i]), reasonsFont, reasonsWidth, maxReasonLines);
    row.height = layout->cellsHeight(row) +
                 static_cast<double>(row.reasons.size()) * kReasonLinePx + kRowGapPx;
    layout->rows.push_back(std::move(row));
  }
  // As many rows on a page as fit under its heads; a row that does not goes to the next page.
  layout->pageStarts.push_back(0);
  double y = layout->tableTop;
  for (size_t i = 0; i < layout->rows.size(); ++i) {
    const double rowHeight = layout->rows[i].height;
    if (i > layout->pageStarts.back() && y + rowHeight > height) {
      layout->pageStarts.push_back(i);
      y = layout->tableTop;
    }
    y += rowHeight;
  }
  layout_ = std::move(layout);
}

TestsPages::~TestsPages() = default;

int TestsPages::tablePages() const {
  return static_cast<int>(layout_->pageStarts.size());
}

int TestsPages::count() const {
  return tablePages() +
         static_cast<int>((tests_.runs.size() + kCurvesPerPage - 1) / kCurvesPerPage);
}

std::vector<TestsPages::Row> TestsPages::rows(int page) const {
  std::vector<Row> out;
  if (page < 0 || page >= tablePages()) return out;
  const auto& starts = layout_->pageStarts;
  const size_t first = starts[static_cast<size_t>(page)];
  const size_t last = static_cast<size_t>(page) + 1 < starts.size()
                          ? starts[static_cast<size_t>(page) + 1]
                          : layout_->rows.size();
  double y = layout_->tableTop;
  for (size_t i = first; i < last; ++i) {
    const double h = layout_->rows[i].height;
    out.push_back({i, QRectF(0, y, layout_->size.width(), h)});
    y += h;
  }
  return out;
}

void TestsPages::paint(QPainter& painter, int dotsPerInch, int page, bool smooth) const {
  painter.save();
  const double scale = dotsPerInch / 96.0;
  painter.scale(scale, scale);
  painter.setPen(Qt::black);
  const QSizeF size = layout_->size;
  if (page < tablePages()) {
    double y = 0;
    painter.setFont(fontOf(kTitlePx, true));
    painter.drawText(QRectF(0, y, size.width(), kTitlePx * 1.5), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Tests"));
    y += kTitlePx * 1.6;
    painter.setFont(fontOf(kFontPx));
    drawLines(painter, layout_->basis, 0, y, size.width(), kLinePx);
    y += static_cast<double>(std::max<qsizetype>(1, layout_->basis.size())) * kLinePx +
         (kFontPx * 2 - kLinePx);
    if (tests_.runs.empty()) {
      painter.drawText(QRectF(0, y, size.width(), kLinePx), Qt::AlignLeft | Qt::AlignVCenter,
                       QStringLiteral("No insulation test runs."));
    } else {
      painter.setFont(fontOf(kFontPx, true));
      double x = 0;
      for (size_t c = 0; c < std::size(kColumns); ++c) {
        painter.drawText(QRectF(x, y, layout_->widths[c], kLinePx),
                         Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(kColumns[c].title));
        x += layout_->widths[c];
      }
      y += kLinePx;
      painter.setPen(QPen(Qt::black, 0));
      painter.drawLine(QPointF(0, y), QPointF(size.width(), y));
      for (const Row& placed : rows(page)) {
        const Layout::TableRow& row = layout_->rows[placed.run];
        const double top = placed.area.top();
        painter.setFont(fontOf(kFontPx));
        painter.setPen(Qt::black);
        x = 0;
        for (size_t c = 0; c < row.cells.size(); ++c) {
          drawLines(painter, row.cells[c], x, top, layout_->widths[c] - kCellGapPx, kLinePx);
          x += layout_->widths[c];
        }
        painter.setFont(fontOf(kReasonsPx));
        painter.setPen(QColor(70, 70, 70));
        drawLines(painter, row.reasons, kColumns[0].width, top + layout_->cellsHeight(row),
                  size.width() - kColumns[0].width, kReasonLinePx);
      }
    }
  } else {
    const int curvePage = page - tablePages();
    const double slot = size.height() / kCurvesPerPage;
    for (int k = 0; k < kCurvesPerPage; ++k) {
      const size_t i = static_cast<size_t>(curvePage) * kCurvesPerPage + static_cast<size_t>(k);
      if (i >= tests_.runs.size()) break;
      const TestRun& run = tests_.runs[i];
      const Judgement& j = tests_.judged[i];
      double top = k * slot;
      painter.setPen(Qt::black);
      const QFont titleFont = fontOf(kFontPx * 1.1, true);
      const QStringList title = wrapped(curveTitle(run, j), titleFont, size.width(), 2);
      painter.setFont(titleFont);
      drawLines(painter, title, 0, top + (kFontPx * 2 - kLinePx) / 2, size.width(), kLinePx);
      top += static_cast<double>(title.size()) * kLinePx + (kFontPx * 2 - kLinePx);
      const QFont reasonsFont = fontOf(kReasonsPx);
      const QStringList reasons =
          wrapped(reasonsOf(j), reasonsFont, size.width(), kMaxCurveReasonLines);
      painter.setFont(reasonsFont);
      painter.setPen(QColor(70, 70, 70));
      drawLines(painter, reasons, 0, top, size.width(), kReasonLinePx);
      top += static_cast<double>(reasons.size()) * kReasonLinePx + kFontPx * 0.2;
      painter.setPen(Qt::black);
      TestRunCurveStyle style;
      style.fontPx = kFontPx;
      style.smoothLines = smooth;
      painter.setFont(fontOf(kFontPx));
      const double bottom = (k + 1) * slot - kFontPx * 1.8;
      paintTestRunCurve(painter, QRectF(0, top, size.width(), bottom - top), run,
                        testRunReadings(tests_.rows, run, tests_.decimalSymbol), style);
    }
  }
  painter.restore();
}

QImage TestsPages::image(int page, int dotsPerInch) const {
  QImage image = blankPageImage(testsPageSizePx(), dotsPerInch);
  QPainter painter(&image);
  paint(painter, dotsPerInch, page, false);
  return image;
}

std::vector<PageText> TestsPages::texts(int page, int dotsPerInch) const {
  const QSize px = testsPageSizePx();
  const double scale = dotsPerInch / 96.0;
  PageTextRecorder recorder(QSize(static_cast<int>(std::lround(px.width() * scale)),
                                  static_cast<int>(std::lround(px.height() * scale))),
                            dotsPerInch);
  {
    QPainter painter(&recorder);
    paint(painter, dotsPerInch, page, false);
  }
  return recorder.texts();
}

QPageLayout testsPageLayout() {
  return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                     QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                     QPageLayout::Millimeter);
}

QSize testsPageSizePx() {
  return {static_cast<int>(std::lround((kPaperWidthMm - 2 * kMarginMm) / 25.4 * 96)),
          static_cast<int>(std::lround((kPaperHeightMm - 2 * kMarginMm) / 25.4 * 96))};
}

int testsPageCount(const TestsSummary& tests) {
  return TestsPages(tests).count();
}

void paintTestsPage(QPainter& painter, int dotsPerInch, const TestsSummary& tests, int page,
                    bool smooth) {
  TestsPages(tests).paint(painter, dotsPerInch, page, smooth);
}

QImage testsPageImage(const TestsSummary& tests, int page, int dotsPerInch) {
  return TestsPages(tests).image(page, dotsPerInch);
}

std::vector<PageText> testsPageTexts(const TestsSummary& tests, int page, int dotsPerInch) {
  return TestsPages(tests).texts(page, dotsPerInch);
}

QString testsHtml(const TestsSummary& tests) {
  QString html = QStringLiteral(
                     "<div id=\"tests\" style=\"page-break-before: always\">\n"
                     "<h2>Tests</h2>\n<p>%1</p>\n")
                     .arg(tests.basis.toHtmlEscaped());
  if (tests.runs.empty()) return html + QStringLiteral("<p>No insulation test runs.</p>\n</div>\n");
  html += QStringLiteral("<table border=\"1\">\n<thead>\n<tr>");
  for (const Column& c : kColumns) html += QStringLiteral("<th>%1</th>").arg(c.title);
  html += QStringLiteral("<th>Reasons</th></tr>\n</thead>\n<tbody>\n");
  for (size_t i = 0; i < tests.runs.size(); ++i) {
    html += QStringLiteral("<tr>");
    for (const QString& cell : cellsOf(tests.runs[i], tests.judged[i]))
      html += QStringLiteral("<td>") + cell.toHtmlEscaped() + QStringLiteral("</td>");
    html += QStringLiteral("<td>") + reasonsOf(tests.judged[i]).toHtmlEscaped() +
            QStringLiteral("</td></tr>\n");
  }
  html += QStringLiteral("</tbody>\n</table>\n");
  const QSize size(testsPageSizePx().width(), 420);
  for (size_t i = 0; i < tests.runs.size(); ++i) {
    QByteArray svg;
    {
      QBuffer buffer(&svg);
      QSvgGenerator generator;
      generator.setOutputDevice(&buffer);
      generator.setSize(size);
      generator.setViewBox(QRect(QPoint(0, 0), size));
      QPainter painter(&generator);
      paintTestRunCurve(painter, QRectF(QPointF(0, 0), QSizeF(size)), tests.runs[i],
                        testRunReadings(tests.rows, tests.runs[i], tests.decimalSymbol));
    }
    html += QStringLiteral(
                "<h3>%1</h3>\n<img class=\"test-run\" alt=\"Curve of the test run\" "
                "width=\"%2\" height=\"%3\" style=\"max-width: 100%; height: auto\" "
                "src=\"data:image/svg+xml;base64,")
                .arg(curveTitle(tests.runs[i], tests.judged[i]).toHtmlEscaped())
                .arg(size.width())
                .arg(size.height()) +
            QString::fromLatin1(svg.toBase64()) + QStringLiteral("\">\n");
  }
  return html + QStringLiteral("</div>\n");
}

}  // namespace kx
