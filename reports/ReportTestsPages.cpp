#include "reports/ReportTestsPages.h"

#include <QBuffer>
#include <QPainter>
#include <QSvgGenerator>
#include <cmath>

#include "analysis/TestRunText.h"
#include "chart/TestRunPainter.h"
#include "core/Cp936.h"
#include "reports/ReportChartPage.h"
#include "reports/ReportLayout.h"

namespace kx {
namespace {

constexpr int kRowsPerPage = 24;   // runs in the table on one page
constexpr int kCurvesPerPage = 2;  // curves on one page
constexpr double kFontPx = 11;
constexpr double kTitlePx = 18;

QString text(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

int tablePages(const TestsSummary& t) {
  return std::max<int>(1, static_cast<int>((t.runs.size() + kRowsPerPage - 1) / kRowsPerPage));
}

struct Column {
  const char* title;
  double width;  // design pixels
};
constexpr Column kColumns[] = {{"No.", 70}, {"Start", 58},  {"Time s", 46}, {"Function", 118},
                               {"R30", 62}, {"R60", 62},    {"R10min", 62}, {"DAR", 40},
                               {"PI", 40},  {"Verdict", 70}};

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
    s += QStringLiteral("; R60 at 40 \u00B0C %1").arg(text(ohmsText(j.r60At40C)));
  return s;
}

void setPx(QPainter& painter, double px, bool bold = false) {
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(static_cast<int>(std::lround(px)));
  f.setBold(bold);
  painter.setFont(f);
}

void paintTable(QPainter& painter, const TestsSummary& t, int page, const QSizeF& size) {
  double y = 0;
  setPx(painter, kTitlePx, true);
  painter.drawText(QRectF(0, y, size.width(), kTitlePx * 1.5), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Tests"));
  y += kTitlePx * 1.6;
  setPx(painter, kFontPx);
  painter.drawText(QRectF(0, y, size.width(), kFontPx * 1.5), Qt::AlignLeft | Qt::AlignVCenter,
                   t.basis);
  y += kFontPx * 2;
  if (t.runs.empty()) {
    painter.drawText(QPointF(0, y + kFontPx), QStringLiteral("No insulation test runs."));
    return;
  }
  setPx(painter, kFontPx, true);
  double x = 0;
  for (const Column& c : kColumns) {
    painter.drawText(QRectF(x, y, c.width, kFontPx * 1.5), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromLatin1(c.title));
    x += c.width;
  }
  y += kFontPx * 1.5;
  painter.setPen(QPen(Qt::black, 0));
  painter.drawLine(QPointF(0, y), QPointF(size.width(), y));
  y += 2;
  const size_t first = static_cast<size_t>(page) * kRowsPerPage;
  const size_t last = std::min(t.runs.size(), first + kRowsPerPage);
  for (size_t i = first; i < last; ++i) {
    setPx(painter, kFontPx);
    const QStringList cells = cellsOf(t.runs[i], t.judged[i]);
    x = 0;
    for (int c = 0; c < cells.size(); ++c) {
      painter.drawText(QRectF(x, y, kColumns[c].width - 4, kFontPx * 1.5),
                       Qt::AlignLeft | Qt::AlignVCenter, cells[c]);
      x += kColumns[c].width;
    }
    y += kFontPx * 1.5;
    setPx(painter, kFontPx * 0.9);
    painter.setPen(QColor(70, 70, 70));
    const QRectF reasons(kColumns[0].width, y, size.width() - kColumns[0].width, kFontPx * 2.6);
    painter.drawText(reasons, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                     reasonsOf(t.judged[i]));
    painter.setPen(Qt::black);
    y += kFontPx * 2.8;
  }
}

QString curveTitle(const TestRun& r, const Judgement& j) {
  return QStringLiteral("No. %1-%2  %3  %4  DAR %5  PI %6  %7")
      .arg(r.firstNo ? QString::number(*r.firstNo) : QStringLiteral("?"),
           r.lastNo ? QString::number(*r.lastNo) : QStringLiteral("?"),
           text(timeOfDayText(r.startMs)), text(cp936ToUtf8(r.function)), text(ratioText(r.dar)),
           text(ratioText(r.pi)), QString::fromLatin1(verdictName(j.verdict)));
}

void paintCurves(QPainter& painter, const TestsSummary& t, int curvePage, const QSizeF& size,
                 bool smooth) {
  const double slot = size.height() / kCurvesPerPage;
  for (int k = 0; k < kCurvesPerPage; ++k) {
    const size_t i = static_cast<size_t>(curvePage) * kCurvesPerPage + static_cast<size_t>(k);
    if (i >= t.runs.size()) break;
    const double top = k * slot;
    setPx(painter, kFontPx * 1.1, true);
    painter.drawText(QRectF(0, top, size.width(), kFontPx * 2), Qt::AlignLeft | Qt::AlignVCenter,
                     curveTitle(t.runs[i], t.judged[i]));
    TestRunCurveStyle style;
    style.fontPx = kFontPx;
    style.smoothLines = smooth;
    setPx(painter, kFontPx);
    paintTestRunCurve(painter, QRectF(0, top + kFontPx * 2.2, size.width(), slot - kFontPx * 4),
                      t.runs[i], testRunReadings(t.rows, t.runs[i], t.decimalSymbol), style);
  }
}

}  // namespace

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
  return tablePages(tests) +
         static_cast<int>((tests.runs.size() + kCurvesPerPage - 1) / kCurvesPerPage);
}

void paintTestsPage(QPainter& painter, int dotsPerInch, const TestsSummary& tests, int page,
                    bool smooth) {
  painter.save();
  const double scale = dotsPerInch / 96.0;
  painter.scale(scale, scale);
  painter.setPen(Qt::black);
  const QSizeF size(testsPageSizePx());
  if (page < tablePages(tests))
    paintTable(painter, tests, page, size);
  else
    paintCurves(painter, tests, page - tablePages(tests), size, smooth);
  painter.restore();
}

QImage testsPageImage(const TestsSummary& tests, int page, int dotsPerInch) {
  QImage image = blankPageImage(testsPageSizePx(), dotsPerInch);
  QPainter painter(&image);
  paintTestsPage(painter, dotsPerInch, tests, page, false);
  return image;
}

std::vector<PageText> testsPageTexts(const TestsSummary& tests, int page, int dotsPerInch) {
  const QSize px = testsPageSizePx();
  const double scale = dotsPerInch / 96.0;
  PageTextRecorder recorder(QSize(static_cast<int>(std::lround(px.width() * scale)),
                                  static_cast<int>(std::lround(px.height() * scale))),
                            dotsPerInch);
  {
    QPainter painter(&recorder);
    paintTestsPage(painter, dotsPerInch, tests, page, false);
  }
  return recorder.texts();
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
