#pragma once
// A test run of a record file as the history keeps it, judged by its asset's criteria; and the
// run's readings as bytes for the database.

#include <optional>
#include <string>
#include <vector>

#include "analysis/Criteria.h"
#include "analysis/TestRuns.h"
#include "history/HistoryTypes.h"

namespace kx::history {

// What the user says of a test when storing it.
struct TestFacts {
  std::string date;  // YYYY-MM-DD
  std::optional<double> temperatureC, humidityPct;
  std::optional<std::string> operatorName, note, sourceFile;
};

// The test of `run` (its Function text in code page 936) with its readings; not yet judged. The
// facts' date is the recording's first day: a run that starts days later is dated that much later.
HistoryTest historyTestOf(const TestRun& run, std::vector<CurvePoint> readings,
                          const TestFacts& facts);

// The run a kept test was made from, as far as it is kept: its figures, times, function and
// length (for judging it again and drawing its curve).
TestRun runOf(const HistoryTest& test);

// The criteria of the asset's nameplate: none without a preset; `error` says why a preset cannot
// be used (an unknown name, a missing rated voltage).
std::optional<Criteria> assetCriteria(const Asset& asset, std::string& error);

// Sets the test's R60 at 40 °C, verdict and reasons by the asset's criteria, as `tests` judges.
void judge(HistoryTest& test, const Asset& asset);

// Readings as little-endian pairs of doubles (seconds, ohms; NaN ohms where the curve breaks).
std::string readingsBytes(const std::vector<CurvePoint>& readings);
std::vector<CurvePoint> readingsOf(const std::string& bytes);

// "YYYY-MM-DD" with a real day of the calendar.
bool isDate(const std::string& text);
// The date `days` after `date` (a date isDate accepts); `date` itself when it is not one.
std::string addDays(const std::string& date, int days);

}  // namespace kx::history
