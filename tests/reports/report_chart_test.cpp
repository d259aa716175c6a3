// The chart of the readings as the last page of a saved report: only when asked for, after the
// report's pages, which stay as they are (their footers, their page total, their bytes).

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "chart/ChartData.h"
#include "reports/ReportExport.h"
#include "reports/ReportPdf.h"
#include "tests/reports/ReportTestSupport.h"

namespace kx {
namespace {

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The pixels of one page rendered by pdftoppm at 30 per inch.
QImage pageImage(const QString& pdf, int page, const QString& dir) {
  const QString prefix = dir + QStringLiteral("/page");
  QProcess p;
  p.start(QStringLiteral("pdftoppm"),
          {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
           QStringLiteral("-r"), QStringLiteral("30"), QStringLiteral("-singlefile"),
           QStringLiteral("-png"), pdf, prefix});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) return {};
  return QImage(prefix + QStringLiteral(".png"));
}

// Pixels close to the resistance series' colour: only the chart has that orange.
int orangePixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 150 && c.green() > 40 && c.green() < 140 && c.blue() < 90) ++n;
    }
  return n;
}

class ReportChartTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  // 75 records (3 pages) of megohms with a few volts among them; `otherText` adds a record
  // whose Remark the report's own PDF writer cannot show, so that Qt's writer takes it.
  std::shared_ptr<DataReport> report(bool otherText) {
    table_.clear();
    test::fillTable(table_, 70);
    for (int i = 0; i < 5; ++i)
      table_.append(71 + i, (8 * 3600 + 70 + i) * 1000, "230.5", "V", "DCV  600V",
                    otherText && i == 4 ? "\xD6\xD0" : "Continuous");
    chart_ = buildChart(table_, ".");
    auto r = test::reportOf(table_);
    r->setPrintDate(QDate(2024, 3, 5));
    return r;
  }
  QString save(DataReport& r, ReportFormat format, const char* name, bool withChart) {
    const QString path = dir_.filePath(QString::fromLatin1(name));
    const auto error = saveReport(r, format, QFile::encodeName(path).toStdString(), {},
                                  withChart ? &chart_ : nullptr);
    EXPECT_FALSE(error.has_value()) << *error;
    return path;
  }

  QTemporaryDir dir_;
  RecordTable table_;
  ChartData chart_;
};

TEST_F(ReportChartTest, PdfEndsWithTheChartAndKeepsTheReportsPagesWhicheverWriterTakesIt) {
  if (!test::havePoppler()) GTEST_SKIP() << "poppler-utils not installed";
  for (const bool otherText : {false, true}) {
    SCOPED_TRACE(otherText ? "Qt's writer" : "the report's own writer");
    auto r = report(otherText);
    r->begin();
    ASSERT_EQ(reportPdfCovers(*r), !otherText);
    const QString without = save(*r, ReportFormat::Pdf, "without.pdf", false);
    const QString with = save(*r, ReportFormat::Pdf, "with.pdf", true);
    ASSERT_EQ(test::pdfPageCount(without), 3);
    ASSERT_EQ(test::pdfPageCount(with), 4);

    // The report's pages read the same, their footers "The Page n Of 3" included.
    const auto a = test::pdfWords(without);
    const auto b = test::pdfWords(with);
    std::vector<test::PdfWord> reportWords;
    for (const auto& w : b)
      if (w.page <= 3) reportWords.push_back(w);
    ASSERT_EQ(reportWords.size(), a.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(reportWords[i].text, a[i].text);
      EXPECT_EQ(reportWords[i].page, a[i].page);
      EXPECT_NEAR(reportWords[i].left, a[i].left, 0.01);
      EXPECT_NEAR(reportWords[i].top, a[i].top, 0.01);
    }
    for (int page = 1; page <= 3; ++page) {
      SCOPED_TRACE(page);
      const double footerTop = 10 + 277 - (40 - 16) * kMmPerPx;
      for (const auto& [text, leftPx] :
           {std::pair{QString::number(page), 92}, std::pair{QStringLiteral("3"), 140}}) {
        const auto w = test::findWord(b, page, text, 10 + leftPx * kMmPerPx, footerTop);
        ASSERT_TRUE(w.has_value());
        EXPECT_NEAR(w->left, 10 + leftPx * kMmPerPx, 0.5);
        EXPECT_NEAR(w->top, footerTop, 0.5);
      }
    }
    // The chart's page has no footer, and it shows the chart: the resistance line is there.
    for (const auto& w : b) {
      if (w.page == 4) {
        EXPECT_NE(w.text, "Page");
      }
    }
    const QImage last = pageImage(with, 4, dir_.path());
    ASSERT_FALSE(last.isNull());
    EXPECT_GT(last.width(), last.height());  // landscape
    EXPECT_GT(orangePixels(last), 20);
    EXPECT_EQ(orangePixels(pageImage(with, 3, dir_.path())), 0);
  }
}

// The own writer writes the report's pages first: without the chart its file is, up to the
// page tree, the same bytes as with it.
TEST_F(ReportChartTest, OwnWriterWritesTheSameReportPagesWithOrWithoutTheChart) {
  auto r = report(false);
  r->begin();
  const QByteArray without = readAll(save(*r, ReportFormat::Pdf, "without.pdf", false));
  const QByteArray with = readAll(save(*r, ReportFormat::Pdf, "with.pdf", true));
  EXPECT_EQ(readAll(save(*r, ReportFormat::Pdf, "again.pdf", false)), without);
  const qsizetype tree = without.indexOf("\n2 0 obj\n");
  ASSERT_GT(tree, 0);
  EXPECT_EQ(with.left(tree), without.left(tree));
  EXPECT_TRUE(without.contains("/Count 3 "));
  EXPECT_TRUE(with.contains("/Count 4 "));
  EXPECT_TRUE(with.contains("/Subtype /Image"));
  EXPECT_FALSE(without.contains("/Subtype /Image"));
}

// HTML: the chart is an SVG image after the table; without it the page is what it was.
TEST_F(ReportChartTest, HtmlCarriesTheChartAsAnSvgImageAfterTheTable) {
  auto r = report(false);
  const QString without = QString::fromUtf8(readAll(save(*r, ReportFormat::Html, "a.htm", false)));
  const QString with = QString::fromUtf8(readAll(save(*r, ReportFormat::Html, "b.htm", true)));
  const QRegularExpression image(
      QStringLiteral("<div style=\"page-break-before: always\">\\n<img id=\"chart\"[^>]* "
                     "src=\"data:image/svg\\+xml;base64,([A-Za-z0-9+/=]+)\">\\n</div>\\n"));
  const auto m = image.match(with);
  ASSERT_TRUE(m.hasMatch());
  EXPECT_GT(m.capturedStart(), with.indexOf(QStringLiteral("</table>")));
  EXPECT_EQ(QString(with).remove(m.capturedStart(), m.capturedLength()), without);
  EXPECT_FALSE(without.contains(QStringLiteral("<img")));
  const QByteArray svg = QByteArray::fromBase64(m.captured(1).toLatin1());
  EXPECT_TRUE(svg.contains("<svg"));
  EXPECT_TRUE(svg.contains("Resistance"));
  EXPECT_TRUE(svg.contains("Voltage"));
}

}  // namespace
}  // namespace kx
