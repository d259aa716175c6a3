// Test runs found in a record table: synthetic insulation tests with a known curve
// R(t) = Rinf - (Rinf - R0) * exp(-t / tau), sampled as the meter's records would be.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/TestRuns.h"
#include "files/RecordFiles.h"
#include "records/RecordTable.h"

namespace kx {
namespace {

const std::string kOhm = "\xA6\xB8";
const std::string kIr1000 = "IR:1000V 40G" + kOhm;
const std::string kIr2500 = "IR:2500 100G" + kOhm;

struct Curve {
  double r0, rInf, tau;  // ohms, ohms, seconds
  double at(double t) const { return rInf - (rInf - r0) * std::exp(-t / tau); }
};

// The reading's text in the unit given, with six figures.
std::string valueText(double ohms, double unitFactor) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", ohms / unitFactor);
  return buf;
}

struct Sampler {
  RecordTable& table;
  int32_t no = 1;
  void ohms(int32_t timeMs, double value, const std::string& unitPrefix, double factor,
            const std::string& function = kIr1000) {
    table.append(no++, timeMs % kMsPerDay, valueText(value, factor), unitPrefix + kOhm, function,
                 "Timed");
  }
  void text(int32_t timeMs, const std::string& value, const std::string& unit,
            const std::string& function = kIr1000) {
    table.append(no++, timeMs % kMsPerDay, value, unit, function, "Timed");
  }
  void volts(int32_t timeMs) {
    table.append(no++, timeMs % kMsPerDay, "230.1", "V", "DCV  600V", "Continuous");
  }
};

struct CurveCase {
  const char* name;
  Curve curve;
  const char* unitPrefix;  // the unit every reading is written in
  double unitFactor;
  int stepMs;     // between readings
  int offsetMs;   // of the first reading after a whole second
  int durationS;  // of the run
};

class CurveRuns : public ::testing::TestWithParam<CurveCase> {};

TEST_P(CurveRuns, ResistancesAtTheMarksAndTheRatiosFollowTheCurve) {
  const CurveCase& c = GetParam();
  RecordTable table;
  Sampler s{table};
  const int32_t start = 9 * 3'600'000 + c.offsetMs;
  s.volts(start - 3000);
  for (int t = 0; t <= c.durationS * 1000; t += c.stepMs)
    s.ohms(start + t, c.curve.at(t / 1000.0), c.unitPrefix, c.unitFactor);
  s.volts(start + c.durationS * 1000 + 2000);

  const auto runs = findTestRuns(table);
  ASSERT_EQ(runs.size(), 1u);
  const TestRun& run = runs[0];
  EXPECT_EQ(run.firstRow, 1u);
  EXPECT_EQ(run.records, static_cast<size_t>(c.durationS * 1000 / c.stepMs + 1));
  EXPECT_EQ(run.testVoltageV, 1000);
  for (size_t m = 0; m < kTestMarksS.size(); ++m) {
    const int mark = kTestMarksS[m];
    if (mark > (run.durationS)) {
      EXPECT_FALSE(run.marks[m]) << "R" << mark << " of a run of " << run.durationS << " s";
      continue;
    }
    ASSERT_TRUE(run.marks[m]) << "R" << mark;
    EXPECT_NEAR(*run.marks[m] / c.curve.at(mark), 1.0, 0.005) << "R" << mark;
  }
  const double dar = c.curve.at(60) / c.curve.at(30), pi = c.curve.at(600) / c.curve.at(60);
  if (c.durationS >= 60) {
    ASSERT_TRUE(run.dar);
    EXPECT_NEAR(*run.dar / dar, 1.0, 0.005);
  } else {
    EXPECT_FALSE(run.dar);
  }
  if (c.durationS >= 600) {
    ASSERT_TRUE(run.pi);
    EXPECT_NEAR(*run.pi / pi, 1.0, 0.005);
  } else {
    EXPECT_FALSE(run.pi);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Curves, CurveRuns,
    ::testing::Values(
        // Whole seconds: every mark is a reading of its own.
        CurveCase{"pi_test_megohms", {200e6, 2e9, 150}, "M", 1e6, 1000, 0, 600},
        // Readings 0.7 s apart with milliseconds: the marks fall between readings.
        CurveCase{"milliseconds_gigohms", {1e9, 9e9, 40}, "G", 1e9, 700, 350, 75},
        CurveCase{"kilohms", {100e3, 900e3, 20}, "k", 1e3, 2000, 0, 70},
        CurveCase{"ohms", {50, 400, 25}, "", 1, 1500, 250, 64},
        CurveCase{"teraohms", {0.5e12, 4e12, 300}, "T", 1e12, 3000, 500, 610},
        // Shorter than the marks: no values where the run does not reach.
        CurveCase{"twenty_seconds", {5e6, 50e6, 8}, "M", 1e6, 1000, 0, 20},
        CurveCase{"thirty_seconds_exactly", {5e6, 50e6, 8}, "M", 1e6, 1000, 0, 30}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(TestRunBounds, GapsFunctionsAndRecordsWithoutTimeEndRuns) {
  struct Case {
    const char* what;
    std::vector<int> breaks;  // after which reading (of 20, one a second) the run is broken
    int gapMs;                // the pause at a break
    const char* between;      // "volts", "other-ir", "untimed" or "" (a pause only)
    size_t runs;
  };
  const Case cases[] = {
      {"a pause of 5 s keeps the run", {9}, 5000, "", 1},
      {"a pause of 5.001 s ends it", {9}, 5001, "", 2},
      {"a volts reading ends it", {9}, 1000, "volts", 2},
      {"another insulation function ends it", {9}, 1000, "other-ir", 3},
      {"a record without a time ends it", {4, 14}, 1000, "untimed", 3},
  };
  for (const Case& c : cases) {
    RecordTable table;
    Sampler s{table};
    int32_t t = 8 * 3'600'000;
    for (int i = 0; i < 20; ++i) {
      s.ohms(t, 100e6 + i * 1e6, "M", 1e6);
      const bool brk = std::find(c.breaks.begin(), c.breaks.end(), i) != c.breaks.end();
      t += brk ? c.gapMs : 1000;
      if (!brk) continue;
      const std::string between = c.between;
      if (between == "volts") s.volts(t - 500);
      if (between == "other-ir") s.ohms(t - 500, 5e6, "M", 1e6, kIr2500);
      if (between == "untimed")
        table.append(s.no++, std::nullopt, "1.0", "M" + kOhm, kIr1000, "Timed");
    }
    EXPECT_EQ(findTestRuns(table).size(), c.runs) << c.what;
  }
  // --gap: a longer pause allowed.
  RecordTable table;
  Sampler s{table};
  for (int i = 0; i < 10; ++i) s.ohms(8 * 3'600'000 + i * 8000, 100e6, "M", 1e6);
  EXPECT_EQ(findTestRuns(table).size(), 10u);
  EXPECT_EQ(findTestRuns(table, TestRunOptions{8, "."}).size(), 1u);
}

TEST(TestRunMarks, OverRangeAndDistantNeighboursGiveNoValue) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, std::string>> readings;  // (ms after the start, value in MΩ)
    double gapS;
    std::optional<double> r30;
  };
  const Case cases[] = {
      {"exact reading", {{0, "1"}, {29000, "2"}, {30000, "3"}, {31000, "4"}}, 5, 3e6},
      {"over range at the mark",
       {{0, "1"}, {29000, "2"}, {30000, "OL"}, {31000, "4"}},
       5,
       std::nullopt},
      {"over range beside the mark", {{0, "1"}, {28000, "OL"}, {32000, "4"}}, 5, std::nullopt},
      {"over range elsewhere", {{0, "OL"}, {28000, "2"}, {32000, "8"}}, 5, 4e6},  // sqrt(2 * 8)
      {"neighbours 5 s away", {{0, "1"}, {25000, "2"}, {35000, "8"}}, 10, 4e6},
      {"a neighbour 5.001 s away", {{0, "1"}, {24999, "2"}, {35000, "8"}}, 11, std::nullopt},
      {"log-linear, not linear", {{0, "1"}, {27000, "1"}, {33000, "100"}}, 7, 10e6},
      {"dashes", {{0, "1"}, {29000, "2"}, {30000, "----"}, {31000, "4"}}, 5, std::nullopt},
  };
  for (const Case& c : cases) {
    RecordTable table;
    Sampler s{table};
    for (const auto& [ms, value] : c.readings) s.text(12 * 3'600'000 + ms, value, "M" + kOhm);
    s.text(12 * 3'600'000 + 60000, "10", "M" + kOhm);  // R60: the DAR follows R30
    const auto runs = findTestRuns(table, TestRunOptions{c.gapS + 30, "."});
    ASSERT_EQ(runs.size(), 1u) << c.what;
    const auto& r30 = runs[0].at(TestMark::R30);
    EXPECT_EQ(r30.has_value(), c.r30.has_value()) << c.what;
    if (r30 && c.r30) {
      EXPECT_NEAR(*r30 / *c.r30, 1.0, 1e-9) << c.what;
    }
    EXPECT_EQ(runs[0].dar.has_value(), c.r30.has_value()) << c.what;
  }
}

TEST(TestRunTimes, ARunAcrossMidnightKeepsCounting) {
  RecordTable table;
  Sampler s{table};
  const Curve curve{100e6, 1e9, 30};
  const int32_t start = kMsPerDay - 40'000;  // 23:59:20
  for (int t = 0; t <= 70; ++t) s.ohms(start + t * 1000, curve.at(t), "M", 1e6);
  const auto runs = findTestRuns(table);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].startMs, kMsPerDay - 40'000);
  EXPECT_EQ(runs[0].endMs, 30'000);
  EXPECT_DOUBLE_EQ(runs[0].durationS, 70);
  ASSERT_TRUE(runs[0].at(TestMark::R60));
  EXPECT_NEAR(*runs[0].at(TestMark::R60) / curve.at(60), 1.0, 1e-4);
}

TEST(TestRunTimes, MillisecondsOfAnXmlPacketPlaceTheMarks) {
  // Two readings 0.8 s apart around the 30 s mark: with their milliseconds the mark lies a
  // quarter of the way; whole seconds (a text file) would put the first on the mark.
  RecordTable saved;
  Sampler s{saved};
  const int32_t start = 7 * 3'600'000 + 400;
  s.text(start, "1", "M" + kOhm);
  s.text(start + 29'800, "100", "M" + kOhm);
  s.text(start + 30'600, "200", "M" + kOhm);
  RecordTable loaded;
  ASSERT_TRUE(loadXmlBytes(loaded, xmlPacketBytes(saved)));
  const auto runs = findTestRuns(loaded, TestRunOptions{40, "."});
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_TRUE(runs[0].at(TestMark::R30));
  EXPECT_NEAR(*runs[0].at(TestMark::R30), 100e6 * std::pow(2.0, 0.25), 1);
  EXPECT_DOUBLE_EQ(runs[0].durationS, 30.6);
}

TEST(TestRunFunction, TestVoltageFromTheFunctionText) {
  EXPECT_EQ(testVoltageOf(kIr1000), 1000);
  EXPECT_EQ(testVoltageOf(kIr2500), 2500);
  EXPECT_EQ(testVoltageOf("IR:500V 20G" + kOhm), 500);
  EXPECT_EQ(testVoltageOf("IR:"), std::nullopt);
  EXPECT_EQ(testVoltageOf("DCV  600V"), std::nullopt);
  EXPECT_FALSE(isTestFunction("ir:500V"));
}

TEST(TestRunCurve, TheCurveHoldsTheReadingsInOhmsAndBreaksAtOverRange) {
  RecordTable table;
  Sampler s{table};
  s.volts(1000);
  s.text(2000, "1.5", "G" + kOhm);
  s.text(3500, "OL", "G" + kOhm);
  s.text(4000, "900", "M" + kOhm);
  const auto runs = findTestRuns(table);
  ASSERT_EQ(runs.size(), 1u);
  const auto curve = testRunCurve(table.view(), runs[0], ".");
  ASSERT_EQ(curve.size(), 3u);
  EXPECT_DOUBLE_EQ(curve[0].t, 0);
  EXPECT_DOUBLE_EQ(curve[0].ohms, 1.5e9);
  EXPECT_DOUBLE_EQ(curve[1].t, 1.5);
  EXPECT_TRUE(std::isnan(curve[1].ohms));  // over range: the curve breaks there
  EXPECT_DOUBLE_EQ(curve[2].t, 2);
  EXPECT_DOUBLE_EQ(curve[2].ohms, 900e6);
}

}  // namespace
}  // namespace kx
