#include "analysis/Figures.h"
#include "analysis/TestRunText.h"
#include "reports/ReportTestsPages.h"

namespace kx {

TestsSummary makeTestsSummary(const RecordView& rows, const TestRunOptions& options,
                              const std::optional<Criteria>& criteria,
                              std::optional<double> temperatureC, std::optional<double> ratedKv) {
  TestsSummary t;
  t.rows = rows;
  t.decimalSymbol = options.decimalSymbol;
  t.runs = findTestRuns(rows, options);
  for (const TestRun& r : t.runs)
    t.judged.push_back(judgeTestRun(r, criteria, temperatureC, ratedKv));
  QStringList basis;
  basis << (criteria ? QStringLiteral("Criteria: %1").arg(QString::fromStdString(criteria->name))
                     : QStringLiteral("No criteria"));
  if (criteria && criteria->minOhms)
    basis << QStringLiteral("minimum R60 at 40 \u00B0C %1")
                 .arg(QString::fromStdString(ohmsFigureText(ohmsLimitFigure(*criteria->minOhms))));
  if (criteria && criteria->minPi)
    basis << QStringLiteral("minimum PI %1")
                 .arg(QString::fromStdString(figureText(ratioLimitFigure(*criteria->minPi), 0)));
  basis << (temperatureC ? QStringLiteral("winding %1 \u00B0C").arg(*temperatureC)
                         : QStringLiteral("no winding temperature (R60 not corrected)"));
  if (ratedKv) basis << QStringLiteral("rated %1 kV").arg(*ratedKv);
  t.basis = basis.join(QStringLiteral(", "));
  return t;
}

}  // namespace kx
