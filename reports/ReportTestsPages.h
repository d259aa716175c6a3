#pragma once
// The "Tests" summary as pages after a saved report's, when it is asked for: A4 portrait with
// the report's 10 mm margins, no header or footer, not counted in the report's page total.
// First one row per insulation test run (times, R at 30 s, 1 min and 10 min, DAR, PI and the
// verdict, its reasons on the lines below), then each run's curve with its verdict's reasons. Laid
// out as on a screen of 96 pixels per inch and scaled to the page, so both PDF writers and the HTML
// page show the same drawing.

#include <QImage>
#include <QPageLayout>
#include <QRectF>
#include <QSize>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/Criteria.h"
#include "analysis/TestRuns.h"
#include "records/RecordTable.h"
#include "reports/PageTextRecorder.h"

class QPainter;

namespace kx {

struct TestsSummary {
  RecordView rows;
  std::string decimalSymbol = ".";
  std::vector<TestRun> runs;
  std::vector<Judgement> judged;
  QString basis;  // what the verdicts rest on: the criteria and the temperature
};

// The runs of `rows` found and judged; `criteria` empty for none; `ratedKv` (the winding's
// rated voltage) notes test voltages outside IEEE 43's guideline.
TestsSummary makeTestsSummary(const RecordView& rows, const TestRunOptions& options,
                              const std::optional<Criteria>& criteria,
                              std::optional<double> temperatureC,
                              std::optional<double> ratedKv = std::nullopt);

QPageLayout testsPageLayout();
QSize testsPageSizePx();  // inside the margins at 96 per inch

// The Tests pages of a summary, laid out once. The table's rows are measured as they are drawn:
// a cell or the reasons may take several lines, so a page holds as many rows as fit in it, and
// each table page starts with the title, the basis and the column heads. Then two curves a page.
// The summary must outlive the pages.
class TestsPages {
 public:
  explicit TestsPages(const TestsSummary& tests);
  ~TestsPages();
  TestsPages(const TestsPages&) = delete;
  TestsPages& operator=(const TestsPages&) = delete;

  int count() const;
  int tablePages() const;  // the first pages; one at least

  // The runs on table page `page` (0-based) with their rows' areas, in pixels of 96 per inch
  // from the top-left corner inside the margins.
  struct Row {
    size_t run;
    QRectF area;
  };
  std::vector<Row> rows(int page) const;

  // Paints page `page` (0-based) into the area inside the margins; the painter's origin is its
  // top-left corner and `dotsPerInch` its device's resolution.
  void paint(QPainter& painter, int dotsPerInch, int page, bool smooth = true) const;
  // The same as an image (RGB32) of `dotsPerInch`.
  QImage image(int page, int dotsPerInch) const;
  // The texts of that image, where it shows them, for a writer that lays them over it.
  std::vector<PageText> texts(int page, int dotsPerInch) const;

 private:
  struct Layout;
  const TestsSummary& tests_;
  std::unique_ptr<const Layout> layout_;
};

// One page or the count of a summary laid out anew each time: for a few pages; a writer of all
// of them keeps one TestsPages.
int testsPageCount(const TestsSummary& tests);
void paintTestsPage(QPainter& painter, int dotsPerInch, const TestsSummary& tests, int page,
                    bool smooth = true);
QImage testsPageImage(const TestsSummary& tests, int page, int dotsPerInch);
std::vector<PageText> testsPageTexts(const TestsSummary& tests, int page, int dotsPerInch);

// The summary as HTML: a heading, the table of runs and each curve as an SVG image.
QString testsHtml(const TestsSummary& tests);

}  // namespace kx
