// The Tests summary after a saved report: only when asked for, after the report's pages (and
// the chart), which stay as they are; one row per insulation test run, then each run's curve.

#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>

#include "analysis/TestRunText.h"
#include "reports/ReportExport.h"
#include "reports/ReportLayout.h"
#include "reports/ReportPdf.h"
#include "reports/ReportTestsPages.h"
#include "tests/reports/ReportTestSupport.h"

namespace kx {
namespace {

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const std::string kOhm = "\xA6\xB8";

class ReportTestsPagesTest : public ::testing::Test {
 protected:
  // Three insulation tests of 70 s (a reading a second), volts after each: 216 records,
  // 6 pages of the report. `otherText` adds a Remark only Qt's PDF writer can show.
  std::shared_ptr<DataReport> report(bool otherText) {
    table_.clear();
    int no = 1;
    for (int run = 0; run < 3; ++run) {
      const int32_t start = (9 * 3600 + run * 100) * 1000;
      for (int t = 0; t <= 70; ++t)
        table_.append(no++, start + t * 1000, std::to_string(100 + run * 50 + t), "M" + kOhm,
                      "IR:1000V 40G" + kOhm, "Timed");
      table_.append(no++, start + 80'000, "230.5", "V", "DCV  600V",
                    otherText && run == 2 ? "\xD6\xD0" : "Continuous");
    }
    auto r = test::reportOf(table_);
    r->setPrintDate(QDate(2024, 3, 5));
    r->begin();
    tests_ = makeTestsSummary(table_.view(), {}, std::nullopt, std::nullopt);
    return r;
  }
  QString save(DataReport& r, ReportFormat format, const char* name, bool withTests) {
    const QString path = dir_.filePath(QString::fromLatin1(name));
    const auto error = saveReport(r, format, QFile::encodeName(path).toStdString(), {}, nullptr,
                                  withTests ? &tests_ : nullptr);
    EXPECT_FALSE(error.has_value()) << *error;
    return path;
  }

  QTemporaryDir dir_;
  RecordTable table_;
  TestsSummary tests_;
};

TEST_F(ReportTestsPagesTest, PdfEndsWithTheTestsPagesAndKeepsTheReportsPages) {
  if (!test::havePoppler()) GTEST_SKIP() << "poppler-utils not installed";
  for (const bool otherText : {false, true}) {
    SCOPED_TRACE(otherText ? "Qt's writer" : "the report's own writer");
    auto r = report(otherText);
    ASSERT_EQ(tests_.runs.size(), 3u);
    ASSERT_EQ(testsPageCount(tests_), 3);  // the table, then two curves a page
    ASSERT_EQ(reportPdfCovers(*r), !otherText);
    const QString without = save(*r, ReportFormat::Pdf, "without.pdf", false);
    const QString with = save(*r, ReportFormat::Pdf, "with.pdf", true);
    ASSERT_EQ(test::pdfPageCount(without), 6);
    ASSERT_EQ(test::pdfPageCount(with), 9);
    const auto a = test::pdfWords(without);
    std::vector<test::PdfWord> reportWords;
    for (const auto& w : test::pdfWords(with))
      if (w.page <= 6) reportWords.push_back(w);
    ASSERT_EQ(reportWords.size(), a.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(reportWords[i].text, a[i].text);
      EXPECT_EQ(reportWords[i].page, a[i].page);
    }
    // Every page of the report still says "Of 6".
    for (int page = 1; page <= 6; ++page) {
      const double footerTop = 10 + 277 - (40 - 16) * kMmPerPx;
      EXPECT_TRUE(
          test::findWord(reportWords, page, QStringLiteral("6"), 10 + 140 * kMmPerPx, footerTop))
          << page;
    }
  }
}

// The words of the Tests pages as a reader of the PDF gets them back, from both writers: the
// basis, each run's row and reasons as judged, and each curve's title.
TEST_F(ReportTestsPagesTest, TheTestsPagesWordsReadBackFromBothWriters) {
  if (!test::havePoppler()) GTEST_SKIP() << "poppler-utils not installed";
  for (const bool otherText : {false, true}) {
    SCOPED_TRACE(otherText ? "Qt's writer" : "the report's own writer");
    auto r = report(otherText);
    // R60 160, 210 and 260 MΩ against a minimum of 200 MΩ; tested at 1000 V, rated 6.6 kV.
    tests_ =
        makeTestsSummary(table_.view(), {}, Criteria{"custom", 200e6, {}, {}}, std::nullopt, 6.6);
    ASSERT_EQ(tests_.runs.size(), 3u);
    ASSERT_EQ(reportPdfCovers(*r), !otherText);
    const QString with = save(*r, ReportFormat::Pdf, "with.pdf", true);
    ASSERT_EQ(test::pdfPageCount(with), 9);
    const auto pageText = [&](int page) {
      QStringList words;
      for (const auto& w : test::pdfWords(with, page, page)) words << w.text;
      return words.join(u' ');
    };
    const auto spaced = [](const QString& s) { return s.simplified(); };
    const QString table = pageText(7);
    EXPECT_TRUE(table.startsWith(QStringLiteral("Tests "))) << table.toStdString();
    EXPECT_TRUE(table.contains(spaced(tests_.basis))) << table.toStdString();
    EXPECT_TRUE(tests_.basis.contains(QStringLiteral("rated 6.6 kV")));
    const QString note = QStringLiteral(
        "test voltage 1000 V outside IEEE 43's guideline for a rated 6.6 kV: 2500-5000 V");
    const char* const verdicts[] = {"fail", "pass", "pass"};
    for (size_t i = 0; i < tests_.runs.size(); ++i) {
      EXPECT_STREQ(verdictName(tests_.judged[i].verdict), verdicts[i]) << i;
      QStringList cells;
      for (const std::string& cell : runCells(tests_.runs[i], tests_.judged[i]))
        cells << QString::fromStdString(cell);
      EXPECT_TRUE(table.contains(spaced(cells.join(u' ')))) << cells.join(u' ').toStdString();
      QStringList reasons;
      for (const std::string& reason : tests_.judged[i].reasons)
        reasons << QString::fromStdString(reason);
      EXPECT_EQ(reasons.last(), note) << i;
      EXPECT_TRUE(table.contains(spaced(reasons.join(QStringLiteral("; ")))))
          << reasons.join(QStringLiteral("; ")).toStdString() << "\n"
          << table.toStdString();
    }
    EXPECT_TRUE(table.contains(QStringLiteral("R60 160 M\u03A9 below the minimum 200 M\u03A9")));
    EXPECT_TRUE(table.contains(QStringLiteral("R60 210 M\u03A9 meets the minimum 200 M\u03A9")));
    const QString curves = pageText(8) + u' ' + pageText(9);
    for (const char* title :
         {"No. 1-71 09:00:00 IR:1000V 40G\u03A9 DAR 1.23 PI - fail", "No. 73-143", "No. 145-215"})
      EXPECT_TRUE(curves.contains(QString::fromUtf8(title))) << title << "\n"
                                                             << curves.toStdString();
  }
}

// The runs of test::fillTestRuns judged by ieee43-form-b for a winding rated 6.6 kV (each run
// tested at 1000 V gets a note), the first `n` of them, the reasons of every fifth run made long
// enough to take several lines, and those of the 51st longer than a page holds.
TestsSummary judgedRuns(const RecordTable& table, size_t n) {
  TestRunOptions options;
  options.maxGapS = 30;
  std::string error;
  TestsSummary tests = makeTestsSummary(
      table.view(), options, presetCriteria("ieee43-form-b", std::nullopt, error), {}, 6.6);
  EXPECT_GE(tests.runs.size(), n);
  tests.runs.resize(std::min(n, tests.runs.size()));
  tests.judged.resize(tests.runs.size());
  for (size_t i = 0; i < tests.runs.size(); i += 5)
    for (size_t k = 0; k <= i % 4; ++k)
      tests.judged[i].reasons.push_back(
          "note " + std::to_string(k + 1) +
          ": the winding stood three days in a damp room before this test and was not dried "
          "out, so its insulation resistance and polarisation index may read low");
  if (tests.runs.size() > 50)
    for (int k = 0; k < 120; ++k)
      tests.judged[50].reasons.push_back(tests.judged[50].reasons.back());
  return tests;
}

// A text painted on a page, in pixels of 96 per inch inside the margins.
struct Placed {
  QRectF box;
  QString text;
};
std::vector<Placed> placedTexts(const TestsPages& pages, int page, int dotsPerInch) {
  const double scale = dotsPerInch / 96.0;
  std::vector<Placed> out;
  for (const PageText& t : pages.texts(page, dotsPerInch)) {
    const double size = t.sizePx / scale;
    const QPointF at = t.baseline / scale;
    out.push_back({QRectF(at.x(), at.y() - 0.9 * size, t.widthPx / scale, 1.1 * size), t.text});
  }
  return out;
}

// From 1 to 100 runs, with long reasons and long Chinese Function texts: every run's row stands
// whole on one table page, in order, each page as full as its next row allows, and every text
// painted there (at the resolutions both writers paint at) inside the page, inside its row and
// over no other text.
TEST(TestsPagesLayout, EveryRunsRowStandsWholeInsideATablePage) {
  RecordTable table;
  test::fillTestRuns(table, 100, true);
  const QSizeF page(testsPageSizePx());
  const QRectF inside(QPointF(0, 0), page);
  for (size_t n = 1; n <= 100; ++n) {
    const TestsSummary tests = judgedRuns(table, n);
    ASSERT_EQ(tests.runs.size(), n);
    const TestsPages pages(tests);
    ASSERT_EQ(pages.count(), pages.tablePages() + static_cast<int>((n + 1) / 2));
    size_t next = 0;
    for (int p = 0; p < pages.tablePages(); ++p) {
      const auto rows = pages.rows(p);
      ASSERT_FALSE(rows.empty()) << n << " runs, page " << p;
      for (size_t k = 0; k < rows.size(); ++k) {
        EXPECT_EQ(rows[k].run, next++) << n << " runs, page " << p;
        EXPECT_TRUE(inside.contains(rows[k].area)) << n << " runs, run " << rows[k].run;
        if (k > 0) {
          EXPECT_GE(rows[k].area.top(), rows[k - 1].area.bottom() - 1e-9);
        }
      }
      if (p + 1 < pages.tablePages()) {
        // The next page's first row would not have fit under this page's last.
        EXPECT_GT(rows.back().area.bottom() + pages.rows(p + 1).front().area.height(),
                  page.height())
            << n << " runs, page " << p;
      }
      for (const int dpi : {96, 200}) {
        const std::vector<Placed> texts = placedTexts(pages, p, dpi);
        for (size_t i = 0; i < texts.size(); ++i) {
          const Placed& a = texts[i];
          EXPECT_TRUE(inside.adjusted(-0.5, -0.5, 0.5, 0.5).contains(a.box))
              << n << " runs, page " << p << ": " << a.text.toStdString();
          // Below the heads, a text stands inside the row it belongs to.
          if (a.box.top() > rows.front().area.top()) {
            const auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) {
              return r.area.contains(a.box.center());
            });
            ASSERT_NE(row, rows.end()) << n << " runs: " << a.text.toStdString();
            EXPECT_TRUE(row->area.adjusted(-0.5, -0.5, 0.5, 0.5).contains(a.box))
                << n << " runs, run " << row->run << ": " << a.text.toStdString();
          }
          for (size_t k = i + 1; k < texts.size(); ++k) {
            const QRectF both = a.box.intersected(texts[k].box);
            EXPECT_FALSE(both.width() > 0.5 && both.height() > 0.5)
                << n << " runs, page " << p << ", " << dpi << " dpi: " << a.text.toStdString()
                << " over " << texts[k].text.toStdString();
          }
        }
      }
    }
    EXPECT_EQ(next, n);
  }
}

// Figures as long as their verdict needs them (a limit of twelve figures, a PI minimum of nine
// decimals) stand whole on their row's one line: a figure is never broken between lines, where
// "2." over "5000000" over "00" would read as three values.
TEST(TestsPagesLayout, LongFiguresStandWholeOnOneLine) {
  RecordTable table;
  int32_t no = 1;
  for (int run = 0; run < 3; ++run) {
    const int32_t start = (8 + run) * 3'600'000;
    for (int t = 0; t <= 610; t += 5)
      table.append(no++, start + t * 1000, t <= 60 ? "123.4567890123" : "308.6419725308",
                   "G" + kOhm, "IR:5000V 1000G" + kOhm, "PI");
    table.append(no++, start + 620'000, "230.5", "V", "DCV  600V", "Continuous");
  }
  const Criteria criteria{"custom", 123456789012.0, 1.234567891, std::nullopt};
  const TestsSummary tests = makeTestsSummary(table.view(), TestRunOptions{}, criteria, {});
  ASSERT_EQ(tests.runs.size(), 3u);
  const TestsPages pages(tests);
  ASSERT_EQ(pages.tablePages(), 1);
  for (const int dpi : {96, 200}) {
    const std::vector<Placed> texts = placedTexts(pages, 0, dpi);
    for (const auto& row : pages.rows(0)) {
      QString cells;
      for (const std::string& cell : runCells(tests.runs[row.run], tests.judged[row.run]))
        cells += QString::fromStdString(cell);
      cells.remove(u' ');
      // The row's cells: its texts at the table's size (the reasons under them are smaller).
      std::vector<Placed> inRow;
      for (const Placed& t : texts)
        if (row.area.contains(t.box.center()) && t.box.height() > 11.5) inRow.push_back(t);
      std::sort(inRow.begin(), inRow.end(),
                [](const Placed& a, const Placed& b) { return a.box.left() < b.box.left(); });
      QString shown;
      for (const Placed& t : inRow) {
        EXPECT_NEAR(t.box.top(), inRow.front().box.top(), 0.5)
            << dpi << " dpi, run " << row.run << ": " << t.text.toStdString()
            << " on another line than " << inRow.front().text.toStdString();
        shown += t.text;
      }
      shown.remove(u' ');
      EXPECT_EQ(shown.toStdString(), cells.toStdString()) << dpi << " dpi, run " << row.run;
      EXPECT_TRUE(cells.contains(QStringLiteral("2.500000000"))) << cells.toStdString();
    }
  }
}

// The same read back from the PDF files of both writers: each run's row found by its words'
// places (pdftotext -bbox) inside a Tests page, in order, no word over another, and the row
// reading its R60 and PI as they were judged beside its verdict.
TEST_F(ReportTestsPagesTest, EveryRunStandsInsideATestsPageInBothWriters) {
  if (!test::havePoppler()) GTEST_SKIP() << "poppler-utils not installed";
  for (const bool chinese : {false, true}) {
    SCOPED_TRACE(chinese ? "Qt's writer" : "the report's own writer");
    for (const size_t n : {1, 20, 21, 24, 25, 30, 100}) {
      SCOPED_TRACE(std::to_string(n) + " runs");
      table_.clear();
      test::fillTestRuns(table_, static_cast<int>(n), chinese);
      auto r = test::reportOf(table_);
      r->begin();
      tests_ = judgedRuns(table_, n);
      ASSERT_EQ(tests_.runs.size(), n);
      ASSERT_EQ(reportPdfCovers(*r), !chinese);
      const QString path = save(*r, ReportFormat::Pdf, "runs.pdf", true);
      const TestsPages pages(tests_);
      const int reportPages = reportPageTotal(table_.count());
      ASSERT_EQ(test::pdfPageCount(path), reportPages + pages.count());
      const int first = reportPages + 1, last = reportPages + pages.tablePages();
      const auto words = test::pdfWords(path, first, last);
      const auto faults = test::testsTableFaults(words, first, last, tests_);
      EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first: " << faults.front();
      // The 51st run's reasons, longer than a page, end in "…" at the foot of a page of its own.
      const bool shortened = std::any_of(words.begin(), words.end(), [](const test::PdfWord& w) {
        return w.text.endsWith(u'\u2026');
      });
      EXPECT_EQ(shortened, n > 50);
      // Each row's line: its No., R60, PI and verdict.
      for (size_t i = 0; i < n; ++i) {
        const QString label = test::runNumbers(tests_.runs[i]);
        const auto no = std::find_if(words.begin(), words.end(),
                                     [&](const test::PdfWord& w) { return w.text == label; });
        if (no == words.end()) continue;  // said among the faults
        QStringList line;
        for (const test::PdfWord& w : words) {
          const double middle = (w.top + w.bottom) / 2;
          if (w.page == no->page && middle > no->top && middle < no->bottom) line << w.text;
        }
        const QString row = line.join(u' ');
        const std::vector<std::string> cells = runCells(tests_.runs[i], tests_.judged[i]);
        for (const size_t c : {5u, 8u, 9u})
          EXPECT_TRUE(row.contains(QString::fromStdString(cells[c]).simplified()))
              << row.toStdString() << " lacks " << cells[c];
      }
    }
  }
}

TEST_F(ReportTestsPagesTest, OwnWriterWithoutTheTestsWritesTheSameBytes) {
  auto r = report(false);
  const QByteArray without = readAll(save(*r, ReportFormat::Pdf, "without.pdf", false));
  const QByteArray with = readAll(save(*r, ReportFormat::Pdf, "with.pdf", true));
  EXPECT_EQ(readAll(save(*r, ReportFormat::Pdf, "again.pdf", false)), without);
  const qsizetype tree = without.indexOf("\n2 0 obj\n");
  ASSERT_GT(tree, 0);
  EXPECT_EQ(with.left(tree), without.left(tree));
  EXPECT_TRUE(with.contains("/Count 9 "));
}

TEST_F(ReportTestsPagesTest, HtmlListsTheRunsAndTheirCurvesAfterTheTable) {
  auto r = report(false);
  const QString without = QString::fromUtf8(readAll(save(*r, ReportFormat::Html, "a.htm", false)));
  const QString with = QString::fromUtf8(readAll(save(*r, ReportFormat::Html, "b.htm", true)));
  const qsizetype at = with.indexOf(QStringLiteral("<div id=\"tests\""));
  ASSERT_GT(at, with.indexOf(QStringLiteral("</table>")));
  EXPECT_EQ(QString(with).remove(at, with.indexOf(QStringLiteral("</body>")) - at), without);
  const QString tests = with.mid(at);
  EXPECT_EQ(tests.count(QStringLiteral("<img class=\"test-run\"")), 3);
  EXPECT_TRUE(tests.contains(QStringLiteral("<td>1-71</td>")));
  EXPECT_TRUE(tests.contains(QStringLiteral("<td>IR:1000V 40G\u03A9</td>")));
  // R30 of the first run is its reading at 30 s: 130 MΩ; R60 160 MΩ; DAR 160 / 130.
  EXPECT_TRUE(tests.contains(QStringLiteral("<td>130 M\u03A9</td><td>160 M\u03A9</td>")));
  EXPECT_TRUE(tests.contains(QStringLiteral("<td>1.23</td>")));
}

}  // namespace
}  // namespace kx
