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
// A run's row as the window and the report list it: "first-last" No. ("?" for a missing one),
// start, seconds, Function, R30, R60, R10min, DAR, PI and the verdict.
std::vector<std::string> runCells(const TestRun& r, const Judgement& j);

}  // namespace kx
