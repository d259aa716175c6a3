// Verdicts on test runs: each limit of the presets and of the user's own criteria from both
// sides, the PI left unjudged above a high 1-minute resistance, and the correction to 40 °C.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "analysis/Criteria.h"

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

}  // namespace
}  // namespace kx
