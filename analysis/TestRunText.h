#pragma once
// Texts of test runs as the command line, the window and the report show them (UTF-8).

#include <optional>
#include <string>
#include <vector>

#include "analysis/Criteria.h"
#include "analysis/TestRuns.h"

namespace kx {

// Ohms with the unit that suits them: "850 kΩ", "1.20 GΩ", "12.5 TΩ"; "-" for no value.
std::string ohmsText(const std::optional<double>& ohms);
// A ratio with two decimals; "-" for no value.
std::string ratioText(const std::optional<double>& ratio);
// A time of day, "hh:mm:ss", with ".mmm" when `withMs`.
std::string timeOfDayText(int32_t ms, bool withMs = false);
// Seconds with one decimal, whole seconds without: "75", "20.5".
std::string secondsText(double s);
// The 1-minute resistance as measured, and at 40 °C, and the PI, with the figures the verdict
// was judged by: 99.96 MΩ against a minimum of 100 MΩ is "99.96 MΩ", never "100 MΩ". A
// measured R60 that was judged at 40 °C has as many figures as that judged value; values no
// minimum took are shown as ohmsText and ratioText show them.
std::string r60Text(const TestRun& r, const Judgement& j);
std::string r60At40CText(const Judgement& j);
std::string piText(const TestRun& r, const Judgement& j);
// The verdict's reason: the one that fails the run, or leaves it unjudged, or else the first;
// empty without reasons.
std::string mainReasonText(const Judgement& j);
// A run's row as the window and the report list it: "first-last" No. ("?" for a missing one),
// start, seconds, Function, R30, R60, R10min, DAR, PI and the verdict.
std::vector<std::string> runCells(const TestRun& r, const Judgement& j);

}  // namespace kx
