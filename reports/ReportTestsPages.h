#pragma once
// The "Tests" summary as pages after a saved report's, when it is asked for: A4 portrait with
// the report's 10 mm margins, no header or footer, not counted in the report's page total.
// First one row per insulation test run (times, R at 30 s, 1 min and 10 min, DAR, PI and the
// verdict with its reasons), then each run's curve. Laid out as on a screen of 96 pixels per
// inch and scaled to the page, so both PDF writers and the HTML page show the same drawing.

#include <QImage>
#include <QPageLayout>
#include <QSize>
#include <QString>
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
int testsPageCount(const TestsSummary& tests);

// Paints page `page` (0-based) into the area inside the margins; the painter's origin is its
// top-left corner and `dotsPerInch` its device's resolution.
void paintTestsPage(QPainter& painter, int dotsPerInch, const TestsSummary& tests, int page,
                    bool smooth = true);
// The same as an image (RGB32) of `dotsPerInch`.
QImage testsPageImage(const TestsSummary& tests, int page, int dotsPerInch);
// The texts of that image, where it shows them, for a writer that lays them over it.
std::vector<PageText> testsPageTexts(const TestsSummary& tests, int page, int dotsPerInch);

// The summary as HTML: a heading, the table of runs and each curve as an SVG image.
QString testsHtml(const TestsSummary& tests);

}  // namespace kx
