#pragma once
// The options that say how insulation test runs are found and judged, shared by the tests
// command and the report's Tests pages: --gap, --temperature, --criteria with --rated-kv, and
// --min-r with --min-pi.

#include <optional>
#include <string>

#include "analysis/Criteria.h"
#include "cli/Commands.h"

namespace kx::cli {

struct TestsOptions {
  double maxGapS = 5;
  std::string criteria;
  std::optional<double> ratedKv, minOhms, minPi, temperatureC;
  bool any = false;  // one of the options was given
};

// The lines of --help that explain these options and list the presets.
std::string testsOptionsHelp();

// Takes args[i] (and its value, moving i on) when it is one of these options. Returns false when
// it is not; `error` is set when it is, but its value is wrong.
bool takeTestsOption(const Args& args, size_t& i, TestsOptions& options, std::string& error);

// The criteria the options give: none without --criteria, --min-r or --min-pi. Sets `error`
// (and returns none) for an unknown preset, a missing rated voltage, or a preset given with
// minimums of the user's own.
std::optional<Criteria> testsCriteria(const TestsOptions& options, std::string& error);

}  // namespace kx::cli
