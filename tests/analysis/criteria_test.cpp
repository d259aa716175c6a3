// Verdicts on test runs: each limit of the presets and of the user's own criteria from both
// sides, the PI left unjudged above a high 1-minute resistance, and the correction to 40 °C.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "analysis/Criteria.h"
#include "analysis/Figures.h"
#include "analysis/TestRunText.h"
#include "records/RecordTable.h"

namespace kx {
namespace {

TEST(Correction, HalvedForEveryTenDegreesBelowForty) {
  const struct {
    double ohms, celsius, at40;
  } cases[] = {{100e6, 40, 100e6},
               {100e6, 30, 50e6},
               {100e6, 20, 25e6},
               {100e6, 50, 200e6},
               {100e6, 35, 100e6 / std::sqrt(2.0)}};
  for (const auto& c : cases)
    EXPECT_NEAR(correctTo40C(c.ohms, c.celsius), c.at40, 1) << c.celsius << " °C";
}

TestRun runOf(std::optional<double> r60, std::optional<double> pi) {
  TestRun run;
  run.marks[static_cast<size_t>(TestMark::R60)] = r60;
  if (r60 && pi) {
    run.marks[static_cast<size_t>(TestMark::R600)] = *r60 * *pi;
    run.pi = pi;
  }
  return run;
}

Criteria preset(const char* name, std::optional<double> ratedKv = std::nullopt) {
  std::string error;
  auto c = presetCriteria(name, ratedKv, error);
  EXPECT_TRUE(c) << name << ": " << error;
  return c.value_or(Criteria{});
}

TEST(Verdicts, EachLimitFromBothSides) {
  const Criteria custom{"custom", 50e6, 3.0, std::nullopt};
  const Criteria onlyR{"custom", 50e6, std::nullopt, std::nullopt};
  const struct {
    const char* what;
    Criteria criteria;
    std::optional<double> r60, pi, temperature;
    Verdict verdict;
  } cases[] = {
      {"form-wound: R60 below 100 MΩ", preset("ieee43-form-b"), 99.9e6, 2.5, {}, Verdict::Fail},
      {"form-wound: R60 at 100 MΩ", preset("ieee43-form-b"), 100e6, 2.5, {}, Verdict::Pass},
      {"random-wound: R60 below 5 MΩ", preset("ieee43-random-f"), 4.99e6, 2.5, {}, Verdict::Fail},
      {"random-wound: R60 above 5 MΩ", preset("ieee43-random-f"), 5.01e6, 2.5, {}, Verdict::Pass},
      {"kV + 1 at 6.6 kV: below 7.6 MΩ",
       preset("ieee43-kv1-h", 6.6),
       7.5e6,
       2.5,
       {},
       Verdict::Fail},
      {"kV + 1 at 6.6 kV: above 7.6 MΩ",
       preset("ieee43-kv1-h", 6.6),
       7.7e6,
       2.5,
       {},
       Verdict::Pass},
      {"class A: PI below 1.5", preset("ieee43-form-a"), 1e9, 1.49, {}, Verdict::Fail},
      {"class A: PI 1.5", preset("ieee43-form-a"), 1e9, 1.5, {}, Verdict::Pass},
      {"class B: PI below 2.0", preset("ieee43-form-b"), 1e9, 1.99, {}, Verdict::Fail},
      {"class H: PI above 2.0", preset("ieee43-form-h"), 1e9, 2.01, {}, Verdict::Pass},
      {"PI judged at 5000 MΩ", preset("ieee43-form-b"), 5000e6, 1.2, {}, Verdict::Fail},
      {"PI not judged above 5000 MΩ", preset("ieee43-form-b"), 5001e6, 1.2, {}, Verdict::Pass},
      {"PI not judged above 5000 MΩ, no PI",
       preset("ieee43-form-b"),
       6000e6,
       {},
       {},
       Verdict::Pass},
      {"no PI below 5000 MΩ", preset("ieee43-form-b"), 1e9, {}, {}, Verdict::NotJudged},
      {"no 1-minute reading", preset("ieee43-form-b"), {}, {}, {}, Verdict::NotJudged},
      {"custom: nothing to judge", custom, {}, {}, {}, Verdict::NotJudged},
      // 400 MΩ at 20 °C is 100 MΩ at 40 °C.
      {"at 20 °C: 400 MΩ meets 100 MΩ", preset("ieee43-form-b"), 400e6, 2.5, 20, Verdict::Pass},
      {"at 20 °C: 390 MΩ does not", preset("ieee43-form-b"), 390e6, 2.5, 20, Verdict::Fail},
      {"at 50 °C: 55 MΩ is 110 MΩ", preset("ieee43-form-b"), 55e6, 2.5, 50, Verdict::Pass},
      // 8 GΩ at 30 °C is 4 GΩ at 40 °C, below the 5000 MΩ above which the PI is not judged.
      {"at 30 °C: the threshold applies to R at 40 °C", preset("ieee43-form-b"), 8e9, 1.2, 30,
       Verdict::Fail},
      {"custom: R below", custom, 49e6, 3.5, {}, Verdict::Fail},
      {"custom: PI below", custom, 60e6, 2.9, {}, Verdict::Fail},
      {"custom: both met", custom, 60e6, 3.1, {}, Verdict::Pass},
      {"custom: a high R does not spare the PI", custom, 9e9, 2.9, {}, Verdict::Fail},
      {"custom minimum R only: short run passes", onlyR, 60e6, {}, {}, Verdict::Pass},
  };
  for (const auto& c : cases) {
    const Judgement j = judgeTestRun(runOf(c.r60, c.pi), c.criteria, c.temperature);
    EXPECT_EQ(j.verdict, c.verdict) << c.what;
    EXPECT_FALSE(j.reasons.empty()) << c.what;
  }
}

TEST(Verdicts, ReasonsSayWhatWasJudged) {
  const Judgement fail = judgeTestRun(runOf(50e6, 1.2), preset("ieee43-form-b"), 20);
  ASSERT_EQ(fail.verdict, Verdict::Fail);
  ASSERT_TRUE(fail.r60At40C);
  EXPECT_NEAR(*fail.r60At40C, 12.5e6, 1);
  ASSERT_EQ(fail.reasons.size(), 2u);
  EXPECT_EQ(fail.reasons[0], "R60 at 40 \u00B0C 12.5 M\u03A9 below the minimum 100 M\u03A9");
  EXPECT_EQ(fail.reasons[1], "PI 1.20 below the minimum 2.00");

  const Judgement waived = judgeTestRun(runOf(7e9, 1.1), preset("ieee43-random-a"), {});
  EXPECT_EQ(waived.verdict, Verdict::Pass);
  EXPECT_FALSE(waived.r60At40C);
  EXPECT_NE(std::find(waived.reasons.begin(), waived.reasons.end(),
                      "PI not judged: R60 above 5.00 G\u03A9"),
            waived.reasons.end());

  const Judgement none = judgeTestRun(runOf(7e9, 1.1), std::nullopt, 25);
  EXPECT_EQ(none.verdict, Verdict::NotJudged);
  EXPECT_EQ(none.reasons, std::vector<std::string>{"no criteria given"});
  ASSERT_TRUE(none.r60At40C);  // the corrected value is shown without criteria too
}

TEST(Presets, NamesAndTheirErrors) {
  for (const CriteriaPreset& p : criteriaPresets()) {
    std::string error;
    EXPECT_TRUE(presetCriteria(p.name, 4.16, error)) << p.name;
    EXPECT_EQ(presetCriteria(p.name, std::nullopt, error).has_value(), !p.needsRatedKv) << p.name;
  }
  std::string error;
  EXPECT_FALSE(presetCriteria("ieee43-form-c", std::nullopt, error));
  EXPECT_EQ(error, "unknown criteria 'ieee43-form-c'");
  EXPECT_FALSE(presetCriteria("ieee43-kv1-b", std::nullopt, error));
  EXPECT_EQ(error, "ieee43-kv1-b needs the rated voltage (--rated-kv KV)");
  const auto kv = presetCriteria("ieee43-kv1-b", 13.8, error);
  ASSERT_TRUE(kv);
  EXPECT_DOUBLE_EQ(*kv->minOhms, 14.8e6);
}

TEST(Figures, ResistancesAndRatiosAsTheTextsShowThem) {
  const struct {
    double ohms;
    const char* text;
  } ohms[] = {{850e3, "850 k\u03A9"},     {1.632e9, "1.63 G\u03A9"}, {12.5e12, "12.5 T\u03A9"},
              {999.96e6, "1.00 G\u03A9"}, {999.4e6, "999 M\u03A9"},  {99.96e6, "100 M\u03A9"},
              {9.996e6, "10.0 M\u03A9"},  {0, "0.00 \u03A9"},        {0.5, "0.500 \u03A9"},
              {1500e12, "1500 T\u03A9"},  {999.5, "1.00 k\u03A9"},   {5.16e6, "5.16 M\u03A9"}};
  for (const auto& c : ohms) EXPECT_EQ(ohmsText(c.ohms), c.text) << c.ohms;
  const struct {
    double ratio;
    const char* text;
  } ratios[] = {{2, "2.00"},     {1.9999999999999998, "2.00"}, {0.125, "0.13"},
                {1.994, "1.99"}, {12.345678, "12.35"},         {0.004, "0.00"}};
  for (const auto& c : ratios) EXPECT_EQ(ratioText(c.ratio), c.text) << c.ratio;
}

TEST(Figures, ALimitShowsItselfExactlyAndAValueNearItShowsWhichSide) {
  EXPECT_EQ(ohmsFigureText(ohmsLimitFigure(100e6)), "100 M\u03A9");
  EXPECT_EQ(ohmsFigureText(ohmsLimitFigure((4.16 + 1) * 1e6)), "5.16 M\u03A9");
  EXPECT_EQ(ohmsFigureText(ohmsLimitFigure(123.456e6)), "123.456 M\u03A9");
  EXPECT_EQ(figureText(ratioLimitFigure(1.5), 0), "1.50");
  EXPECT_EQ(figureText(ratioLimitFigure(1.755), 0), "1.755");
  const struct {
    double ohms;
    std::initializer_list<double> limits;
    const char* text;
  } near[] = {
      {99.96e6, {100e6}, "99.96 M\u03A9"},
      {99.996e6, {100e6}, "99.996 M\u03A9"},
      {100.04e6, {100e6}, "100.04 M\u03A9"},
      {100e6, {100e6}, "100 M\u03A9"},
      {150e6, {100e6}, "150 M\u03A9"},
      {999.96e6, {1e9}, "999.96 M\u03A9"},
      {5000.4e6, {100e6, 5000e6}, "5.0004 G\u03A9"},
      // Three figures already show the side of a finer limit.
      {123.45e6, {123.456e6}, "123 M\u03A9"},
      {123.46e6, {123.456e6}, "123.5 M\u03A9"},
      // Within a millionth: shown as equal, and judged so.
      {99.99999e6, {100e6}, "100.000 M\u03A9"},
  };
  for (const auto& c : near) {
    const Figure f = ohmsFigureAgainst(c.ohms, c.limits);
    EXPECT_EQ(ohmsFigureText(f), c.text) << c.ohms;
  }
  EXPECT_EQ(compareFigures({9996, 4}, {100, 6}), -1);
  EXPECT_EQ(compareFigures({1000, 5}, {100, 6}), 0);
  EXPECT_EQ(compareFigures({-5, 0}, {3, 0}), -1);
  EXPECT_EQ(compareFigures({1, 9}, {999999, 3}), 1);
}

// A run made of the meter's readings, one every 5 s for 10 minutes: `r60` until the minute
// included, `r600` after it, in the units given.
TestRun runFromReadings(const std::string& r60, const std::string& r60Unit, const std::string& r600,
                        const std::string& r600Unit,
                        const std::string& function = "IR:2500 100G\xA6\xB8") {
  RecordTable table;
  const int32_t start = 9 * 3'600'000;
  for (int t = 0, no = 1; t <= 600; t += 5, ++no) {
    const bool late = t > 60;
    table.append(no, start + t * 1000, late ? r600 : r60, (late ? r600Unit : r60Unit) + "\xA6\xB8",
                 function, "PI");
  }
  const auto runs = findTestRuns(table);
  EXPECT_EQ(runs.size(), 1u);
  return runs.empty() ? TestRun{} : runs[0];
}

// A reason's figure with its unit as ohms (or a bare ratio).
double reasonNumber(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  const std::string unit(end);
  if (unit.rfind(" k\u03A9", 0) == 0) return v * 1e3;
  if (unit.rfind(" M\u03A9", 0) == 0) return v * 1e6;
  if (unit.rfind(" G\u03A9", 0) == 0) return v * 1e9;
  if (unit.rfind(" T\u03A9", 0) == 0) return v * 1e12;
  return v;
}

// Every "X below the minimum Y" and "X meets the minimum Y" says what its figures say, and the
// verdict is a fail exactly when one says below.
void expectReasonsAgreeWithTheVerdict(const Judgement& j, const std::string& what) {
  bool anyBelow = false;
  for (const std::string& r : j.reasons) {
    for (const char* word : {" below the minimum ", " meets the minimum "}) {
      const size_t at = r.find(word);
      if (at == std::string::npos) continue;
      const size_t figureAt = r.rfind(' ', r.find_last_of("0123456789", at)) + 1;
      const std::string figure = r.substr(figureAt, at - figureAt);
      const std::string minimum = r.substr(at + std::string(word).size());
      const double x = reasonNumber(figure), m = reasonNumber(minimum);
      const bool below = word[1] == 'b';
      anyBelow = anyBelow || below;
      if (below) {
        EXPECT_LT(x, m * (1 - 1e-12)) << what << ": " << r;
        EXPECT_NE(figure, minimum) << what << ": " << r;
      } else {
        EXPECT_GE(x, m * (1 - 1e-12)) << what << ": " << r;
      }
    }
  }
  EXPECT_EQ(j.verdict == Verdict::Fail, anyBelow) << what;
}

TEST(Verdicts, ReadingsAtAndAroundEveryLimit) {
  const Criteria classA = preset("ieee43-form-a"), classB = preset("ieee43-form-b");
  const Criteria random = preset("ieee43-random-f"), kv416 = preset("ieee43-kv1-b", 4.16);
  const Criteria oneG{"custom", 1e9, {}, {}}, pi1755{"custom", {}, 1.755, {}};
  // Limits finer than six figures: compared to their own last figure.
  const Criteria seven{"custom", 1234567, {}, {}}, nine{"custom", 12345678.9, {}, {}};
  const Criteria pi5{"custom", {}, 1.23456, {}};
  const auto P = Verdict::Pass, F = Verdict::Fail;
  const struct {
    const char* what;
    const Criteria& criteria;
    std::optional<double> temperature;
    const char *r60, *r600;  // readings: the value, a blank, the unit's prefix
    Verdict verdict;
    const char* reason;  // one of the reasons, word for word
  } cases[] = {
      // clang-format off
      // PI 1.9999999999999998, printed 2.00, meets 2.00.
      {"B: PI 1.99999", classB, {}, "500.5 M", "1.001 G", P, "PI 2.00 meets the minimum 2.00"},
      {"B: PI 1.9996", classB, {}, "500.6 M", "1.001 G", P, "PI 2.00 meets the minimum 2.00"},
      {"B: PI 1.9948", classB, {}, "500.0 M", "997.4 M", F, "PI 1.99 below the minimum 2.00"},
      {"B: PI 2.004", classB, {}, "500.0 M", "1.002 G", P, "PI 2.00 meets the minimum 2.00"},
      {"A: PI 1.49993", classA, {}, "666.7 M", "1.000 G", P, "PI 1.50 meets the minimum 1.50"},
      {"A: PI 1.4925", classA, {}, "670.0 M", "1.000 G", F, "PI 1.49 below the minimum 1.50"},
      {"A: PI 1.5", classA, {}, "400.0 M", "600.0 M", P, "PI 1.50 meets the minimum 1.50"},
      {"100 MΩ: 99.96", classB, {}, "99.96 M", "250.0 M", F,
       "R60 99.96 M\u03A9 below the minimum 100 M\u03A9"},
      {"100 MΩ: 100.0", classB, {}, "100.0 M", "250.0 M", P,
       "R60 100 M\u03A9 meets the minimum 100 M\u03A9"},
      {"100 MΩ: 100.1", classB, {}, "100.1 M", "250.0 M", P,
       "R60 100.1 M\u03A9 meets the minimum 100 M\u03A9"},
      {"5 MΩ: 4.999", random, {}, "4.999 M", "12.00 M", F,
       "R60 4.999 M\u03A9 below the minimum 5.00 M\u03A9"},
      {"5 MΩ: 5.000", random, {}, "5.000 M", "12.00 M", P,
       "R60 5.00 M\u03A9 meets the minimum 5.00 M\u03A9"},
      {"kV + 1 at 4.16 kV: 5.159", kv416, {}, "5.159 M", "12.00 M", F,
       "R60 5.159 M\u03A9 below the minimum 5.16 M\u03A9"},
      {"kV + 1 at 4.16 kV: 5.160", kv416, {}, "5.160 M", "12.00 M", P,
       "R60 5.16 M\u03A9 meets the minimum 5.16 M\u03A9"},
      {"PI judged at 5.000 GΩ", classB, {}, "5.000 G", "6.000 G", F,
       "PI 1.20 below the minimum 2.00"},
      {"PI not judged at 5.001 GΩ", classB, {}, "5.001 G", "6.000 G", P,
       "PI not judged: R60 above 5.00 G\u03A9"},
      {"1 GΩ: 999.9 MΩ", oneG, {}, "999.9 M", "2.000 G", F,
       "R60 999.9 M\u03A9 below the minimum 1.00 G\u03A9"},
      {"at 20 °C: 400.0 MΩ is 100 MΩ", classB, 20, "400.0 M", "1.000 G", P,
       "R60 at 40 \u00B0C 100 M\u03A9 meets the minimum 100 M\u03A9"},
      {"at 20 °C: 399.9 MΩ is 99.98 MΩ", classB, 20, "399.9 M", "1.000 G", F,
       "R60 at 40 \u00B0C 99.98 M\u03A9 below the minimum 100 M\u03A9"},
      {"the user's PI 1.755: 1.754", pi1755, {}, "500.0 M", "877.0 M", F,
       "PI 1.754 below the minimum 1.755"},
      {"the user's PI 1.755: 1.756", pi1755, {}, "500.0 M", "878.0 M", P,
       "PI 1.756 meets the minimum 1.755"},
      // Six figures of 100 MΩ: within half a kΩ it is equal.
      {"100 MΩ: 99.9996", classB, {}, "99.9996 M", "250.0 M", P,
       "R60 100.000 M\u03A9 meets the minimum 100 M\u03A9"},
      {"100 MΩ: 99.9994", classB, {}, "99.9994 M", "250.0 M", F,
       "R60 99.999 M\u03A9 below the minimum 100 M\u03A9"},
      {"--min-r 1234567: 1,234,566.8 Ω", seven, {}, "1.2345668 M", "12.00 M", P,
       "R60 1.234567 M\u03A9 meets the minimum 1.234567 M\u03A9"},
      {"--min-r 1234567: 1,234,567 Ω", seven, {}, "1.234567 M", "12.00 M", P,
       "R60 1.234567 M\u03A9 meets the minimum 1.234567 M\u03A9"},
      {"--min-r 1234567: 1,234,567.3 Ω", seven, {}, "1.2345673 M", "12.00 M", P,
       "R60 1.234567 M\u03A9 meets the minimum 1.234567 M\u03A9"},
      {"--min-r 1234567: 1,234,566.4 Ω", seven, {}, "1.2345664 M", "12.00 M", F,
       "R60 1.23 M\u03A9 below the minimum 1.234567 M\u03A9"},
      {"--min-r 1234567: 1,234,580 Ω", seven, {}, "1.23458 M", "12.00 M", P,
       "R60 1.235 M\u03A9 meets the minimum 1.234567 M\u03A9"},
      {"--min-r 12345678.9: 12,345,678.86 Ω", nine, {}, "12.34567886 M", "40.00 M", P,
       "R60 12.3456789 M\u03A9 meets the minimum 12.3456789 M\u03A9"},
      {"--min-r 12345678.9: 12,345,678.8 Ω", nine, {}, "12.3456788 M", "40.00 M", F,
       "R60 12.3 M\u03A9 below the minimum 12.3456789 M\u03A9"},
      {"--min-pi 1.23456: 1.234551", pi5, {}, "500.0 M", "617.2755 M", F,
       "PI 1.23455 below the minimum 1.23456"},
      {"--min-pi 1.23456: 1.23456", pi5, {}, "500.0 M", "617.28 M", P,
       "PI 1.23456 meets the minimum 1.23456"},
      // clang-format on
  };
  for (const auto& c : cases) {
    const std::string r60 = c.r60, r600 = c.r600;
    const TestRun run =
        runFromReadings(r60.substr(0, r60.find(' ')), r60.substr(r60.find(' ') + 1),
                        r600.substr(0, r600.find(' ')), r600.substr(r600.find(' ') + 1));
    const Judgement j = judgeTestRun(run, c.criteria, c.temperature);
    EXPECT_EQ(j.verdict, c.verdict) << c.what;
    EXPECT_NE(std::find(j.reasons.begin(), j.reasons.end(), c.reason), j.reasons.end())
        << c.what << ": " << ::testing::PrintToString(j.reasons);
    expectReasonsAgreeWithTheVerdict(j, c.what);
  }
}

// A run whose readings stand either side of the minute, at 58 s and 62 s, with none at 60 s:
// R60 is interpolated between them. `before` is also read until 58 s, `r600` from 65 s on; each
// is the value, a blank and the unit's prefix.
TestRun runAcrossTheMinute(const std::string& before, const std::string& after,
                           const std::string& r600) {
  std::vector<std::pair<int, std::string>> readings;
  for (int t = 0; t <= 55; t += 5) readings.emplace_back(t, before);
  readings.emplace_back(58, before);
  readings.emplace_back(62, after);
  for (int t = 65; t <= 600; t += 5) readings.emplace_back(t, r600);
  RecordTable table;
  const int32_t start = 9 * 3'600'000;
  int no = 1;
  for (const auto& [t, reading] : readings) {
    const size_t blank = reading.find(' ');
    table.append(no++, start + t * 1000, reading.substr(0, blank),
                 reading.substr(blank + 1) + "\xA6\xB8", "IR:2500 100G\xA6\xB8", "PI");
  }
  const auto runs = findTestRuns(table);
  EXPECT_EQ(runs.size(), 1u);
  return runs.empty() ? TestRun{} : runs[0];
}

// An R60 between two readings lands a hair off a limit where both sit at it (the log-scale
// interpolation gives exp(log(limit))) or straddle it closely: it is judged by the figure its
// reason prints, as a reading of the limit itself would be.
TEST(Verdicts, AnInterpolatedR60IsJudgedAsPrinted) {
  const Criteria classB = preset("ieee43-form-b"), oneG{"custom", 1e9, {}, {}};
  const auto P = Verdict::Pass, F = Verdict::Fail;
  const struct {
    const char* what;
    const Criteria& criteria;
    const char *before, *after, *r600;  // at 58 s, at 62 s, from 65 s on
    Verdict verdict;
    const char* reason;  // one of the reasons, word for word
  } cases[] = {
      // clang-format off
      {"100 MΩ on both sides", classB, "100.0 M", "100.0 M", "250.0 M", P,
       "R60 100 M\u03A9 meets the minimum 100 M\u03A9"},
      {"99.99 and 100.01 MΩ", classB, "99.99 M", "100.01 M", "250.0 M", P,
       "R60 100.000 M\u03A9 meets the minimum 100 M\u03A9"},
      {"99.9 and 100.0 MΩ", classB, "99.9 M", "100.0 M", "250.0 M", F,
       "R60 99.9 M\u03A9 below the minimum 100 M\u03A9"},
      {"100.0 and 100.1 MΩ", classB, "100.0 M", "100.1 M", "250.0 M", P,
       "R60 100.05 M\u03A9 meets the minimum 100 M\u03A9"},
      {"1 GΩ on both sides", oneG, "1.000 G", "1.000 G", "2.000 G", P,
       "R60 1.00 G\u03A9 meets the minimum 1.00 G\u03A9"},
      {"999.9 MΩ and 1.0001 GΩ", oneG, "999.9 M", "1.0001 G", "2.000 G", P,
       "R60 1.00000 G\u03A9 meets the minimum 1.00 G\u03A9"},
      {"999.9 MΩ and 1.000 GΩ", oneG, "999.9 M", "1.000 G", "2.000 G", F,
       "R60 999.9 M\u03A9 below the minimum 1.00 G\u03A9"},
      {"1.000 and 1.001 GΩ", oneG, "1.000 G", "1.001 G", "2.000 G", P,
       "R60 1.0005 G\u03A9 meets the minimum 1.00 G\u03A9"},
      // The PI is judged up to 5 GΩ: with 1.2 it fails there.
      {"5 GΩ on both sides", classB, "5.000 G", "5.000 G", "6.000 G", F,
       "PI 1.20 below the minimum 2.00"},
      {"5000.000 and 5000.002 MΩ", classB, "5000.000 M", "5000.002 M", "6.000 G", F,
       "PI 1.20 below the minimum 2.00"},
      {"4.999 and 5.000 GΩ", classB, "4.999 G", "5.000 G", "6.000 G", F,
       "PI 1.20 below the minimum 2.00"},
      {"5.000 and 5.001 GΩ", classB, "5.000 G", "5.001 G", "6.000 G", P,
       "PI not judged: R60 above 5.00 G\u03A9"},
      // clang-format on
  };
  for (const auto& c : cases) {
    const TestRun run = runAcrossTheMinute(c.before, c.after, c.r600);
    ASSERT_TRUE(run.at(TestMark::R60)) << c.what;
    const Judgement j = judgeTestRun(run, c.criteria, {});
    EXPECT_STREQ(verdictName(j.verdict), verdictName(c.verdict)) << c.what;
    EXPECT_NE(std::find(j.reasons.begin(), j.reasons.end(), c.reason), j.reasons.end())
        << c.what << ": " << ::testing::PrintToString(j.reasons);
    expectReasonsAgreeWithTheVerdict(j, c.what);
  }
}

// A resistance a few parts in ten million off a limit prints as the limit and is judged as the
// limit is, on either side of it: the minimum R60 and the R60 above which the PI is not judged.
TEST(Verdicts, AResistanceAHairOffALimitIsJudgedAsTheLimit) {
  const Criteria classB = preset("ieee43-form-b"), oneG{"custom", 1e9, 2.0, {}};
  const struct {
    const char* what;
    const Criteria& criteria;
    double limit, pi;
    Verdict verdict;  // of a reading of the limit itself
  } cases[] = {
      {"minimum 100 MΩ", classB, 100e6, 2.5, Verdict::Pass},
      {"minimum 1 GΩ", oneG, 1e9, 2.5, Verdict::Pass},
      {"PI judged at 5 GΩ", classB, 5e9, 1.2, Verdict::Fail},
  };
  for (const auto& c : cases) {
    ASSERT_STREQ(verdictName(judgeTestRun(runOf(c.limit, c.pi), c.criteria, {}).verdict),
                 verdictName(c.verdict))
        << c.what;
    for (const double ohms :
         {std::exp(std::log(c.limit)), std::nextafter(c.limit, 0.0),
          std::nextafter(c.limit, 2 * c.limit), c.limit * (1 - 4e-7), c.limit * (1 + 4e-7)}) {
      char what[96];
      std::snprintf(what, sizeof what, "%s: %.17g", c.what, ohms);
      const Judgement j = judgeTestRun(runOf(ohms, c.pi), c.criteria, {});
      EXPECT_STREQ(verdictName(j.verdict), verdictName(c.verdict))
          << what << ": " << ::testing::PrintToString(j.reasons);
      expectReasonsAgreeWithTheVerdict(j, what);
    }
  }
}

// Every pair of xxx.x MΩ readings around PI 2 and 1.5, judged by class B and class A: the
// verdict follows the printed PI, and no reason contradicts it.
TEST(Verdicts, NoPairOfReadingsNearAPiLimitContradictsItself) {
  const Criteria classB = preset("ieee43-form-b"), classA = preset("ieee43-form-a");
  int judged = 0;
  for (int r60 = 4000; r60 <= 6000; r60 += 7) {
    for (int k = -3; k <= 3; ++k) {
      for (const auto& [criteria, pi] : {std::pair{classB, 2.0}, std::pair{classA, 1.5}}) {
        char r60Text[16], r600Text[16];
        std::snprintf(r60Text, sizeof r60Text, "%.1f", r60 / 10.0);
        // The 10-minute reading in GΩ with four figures, next to R60 times the limit.
        const double r600 = std::round(r60 * pi / 10.0) / 1000.0 + k * 0.001;
        std::snprintf(r600Text, sizeof r600Text, "%.3f", r600);
        TestRun run;
        run.marks[static_cast<size_t>(TestMark::R60)] = std::strtod(r60Text, nullptr) * 1e6;
        run.marks[static_cast<size_t>(TestMark::R600)] = std::strtod(r600Text, nullptr) * 1e9;
        run.pi = *run.at(TestMark::R600) / *run.at(TestMark::R60);
        const Judgement j = judgeTestRun(run, criteria, {});
        const std::string what = std::string(r60Text) + " M / " + r600Text + " G";
        const bool printedBelow = std::strtod(ratioText(run.pi).c_str(), nullptr) < pi - 1e-9;
        EXPECT_EQ(j.verdict, printedBelow ? Verdict::Fail : Verdict::Pass) << what;
        expectReasonsAgreeWithTheVerdict(j, what);
        ++judged;
      }
    }
  }
  EXPECT_GT(judged, 1000);
}

// A run's row shows R60 and the PI with the figures its verdict was judged by, so that no row
// reads "100 MΩ ... fail": the cells of the window, the report and the command.
TEST(RunRows, ShowTheFiguresTheirVerdictNeeds) {
  const Criteria classB = preset("ieee43-form-b"), pi1755{"custom", {}, 1.755, {}};
  const struct {
    const char* what;
    const Criteria* criteria;
    std::optional<double> temperature;
    const char *r60, *r600;  // readings: the value, a blank, the unit's prefix
    const char *r60Cell, *piCell, *verdict;
  } cases[] = {
      // clang-format off
      {"99.96 MΩ fails 100 MΩ", &classB, {}, "99.96 M", "250.0 M", "99.96 M\u03A9", "2.50", "fail"},
      {"100.0 MΩ meets it", &classB, {}, "100.0 M", "250.0 M", "100 M\u03A9", "2.50", "pass"},
      {"5.0004 GΩ: PI not judged", &classB, {}, "5.0004 G", "5.002 G", "5.0004 G\u03A9", "1.00",
       "pass"},
      {"5.000 GΩ: PI judged", &classB, {}, "5.000 G", "5.002 G", "5.00 G\u03A9", "1.00", "fail"},
      {"the user's PI 1.755: 1.754", &pi1755, {}, "500.0 M", "877.0 M", "500 M\u03A9", "1.754",
       "fail"},
      {"at 20 °C: 399.9 MΩ is 99.98 MΩ", &classB, 20, "399.9 M", "1.000 G", "399.9 M\u03A9",
       "2.50", "fail"},
      {"at 20 °C: 400.0 MΩ is 100 MΩ", &classB, 20, "400.0 M", "1.000 G", "400 M\u03A9", "2.50",
       "pass"},
      {"no criteria: three figures", nullptr, {}, "99.96 M", "250.0 M", "100 M\u03A9", "2.50",
       "not judged"},
      // clang-format on
  };
  for (const auto& c : cases) {
    const std::string r60 = c.r60, r600 = c.r600;
    const TestRun run =
        runFromReadings(r60.substr(0, r60.find(' ')), r60.substr(r60.find(' ') + 1),
                        r600.substr(0, r600.find(' ')), r600.substr(r600.find(' ') + 1));
    const Judgement j = judgeTestRun(
        run, c.criteria ? std::optional<Criteria>(*c.criteria) : std::nullopt, c.temperature);
    const std::vector<std::string> cells = runCells(run, j);
    ASSERT_EQ(cells.size(), 10u);
    EXPECT_EQ(cells[5], c.r60Cell) << c.what;
    EXPECT_EQ(cells[8], c.piCell) << c.what;
    EXPECT_EQ(cells[9], c.verdict) << c.what;
  }

  // Rows whose R60 and PI read alike have one verdict, near every limit of a preset.
  std::map<std::string, std::string> verdictOf;
  int rows = 0;
  for (const double megohms : {99.9, 99.95, 99.96, 99.99, 99.995, 99.9996, 100.0, 100.0004, 100.04,
                               4999.6, 4999.96, 4999.9996, 5000.0, 5000.0004, 5000.04, 5000.4}) {
    for (const double pi : {1.0, 1.994, 1.995, 1.9996, 2.0, 2.0004, 2.6}) {
      const TestRun run = runOf(megohms * 1e6, pi);
      const std::vector<std::string> cells = runCells(run, judgeTestRun(run, classB, {}));
      const std::string key = cells[5] + " | PI " + cells[8];
      const auto [at, added] = verdictOf.emplace(key, cells[9]);
      EXPECT_EQ(at->second, cells[9]) << key << " (" << megohms << " MΩ, PI " << pi << ")";
      rows += added ? 1 : 0;
    }
  }
  EXPECT_GT(rows, 40);
}

TEST(Verdicts, TheMainReasonIsTheOneTheVerdictRestsOn) {
  const Criteria classB = preset("ieee43-form-b");
  const struct {
    const char* what;
    std::optional<Criteria> criteria;
    std::optional<double> r60, pi;
    const char* reason;
  } cases[] = {
      {"R60 met, the PI not", classB, 500e6, 1.2, "PI 1.20 below the minimum 2.00"},
      {"R60 not met", classB, 50e6, 2.5, "R60 50.0 M\u03A9 below the minimum 100 M\u03A9"},
      {"no PI", classB, 500e6, {}, "no PI (no 10-minute reading)"},
      {"no R60", classB, {}, {}, "no 1-minute reading"},
      {"both met", classB, 500e6, 2.5, "R60 500 M\u03A9 meets the minimum 100 M\u03A9"},
      {"no criteria", std::nullopt, 500e6, 2.5, "no criteria given"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mainReasonText(judgeTestRun(runOf(c.r60, c.pi), c.criteria, {})), c.reason) << c.what;
}

TEST(Verdicts, TestVoltageOutsideTheGuidelineIsSaidWithoutChangingTheVerdict) {
  const struct {
    double ratedKv;
    const char* function;
    const char* note;  // nothing when within the guideline
  } cases[] = {
      {0.48, "IR:500V 20G\xA6\xB8", nullptr},
      {0.48, "IR:1000V 40G\xA6\xB8",
       "test voltage 1000 V outside IEEE 43's guideline for a rated 0.48 kV: 500 V"},
      {0.48, "IR:250V 10G\xA6\xB8",
       "test voltage 250 V outside IEEE 43's guideline for a rated 0.48 kV: 500 V"},
      {1, "IR:500V 20G\xA6\xB8", nullptr},
      {2.5, "IR:1000V 40G\xA6\xB8", nullptr},
      {2.5, "IR:2500 100G\xA6\xB8",
       "test voltage 2500 V outside IEEE 43's guideline for a rated 2.5 kV: 500-1000 V"},
      {4.16, "IR:2500 100G\xA6\xB8", nullptr},
      {4.16, "IR:500V 20G\xA6\xB8",
       "test voltage 500 V outside IEEE 43's guideline for a rated 4.16 kV: 1000-2500 V"},
      {5, "IR:1000V 40G\xA6\xB8", nullptr},
      {6.6, "IR:2500 100G\xA6\xB8", nullptr},
      {6.6, "IR:1000V 40G\xA6\xB8",
       "test voltage 1000 V outside IEEE 43's guideline for a rated 6.6 kV: 2500-5000 V"},
      {12, "IR:5000V 100G\xA6\xB8", nullptr},
      {13.8, "IR:2500 100G\xA6\xB8",
       "test voltage 2500 V outside IEEE 43's guideline for a rated 13.8 kV: 5000-10000 V"},
  };
  for (const auto& c : cases) {
    const TestRun run = runFromReadings("500.0", "M", "1.500", "G", c.function);
    for (const std::optional<Criteria>& criteria :
         {std::optional<Criteria>(), std::optional<Criteria>(preset("ieee43-form-b"))}) {
      const Judgement plain = judgeTestRun(run, criteria, {});
      const Judgement j = judgeTestRun(run, criteria, {}, c.ratedKv);
      EXPECT_EQ(j.verdict, plain.verdict) << c.ratedKv << " kV " << c.function;
      std::vector<std::string> expected = plain.reasons;
      if (c.note) expected.push_back(c.note);
      EXPECT_EQ(j.reasons, expected) << c.ratedKv << " kV " << c.function;
    }
  }
}

}  // namespace
}  // namespace kx
