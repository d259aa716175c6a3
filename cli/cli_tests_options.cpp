#include "cli/cli_tests_options.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace kx::cli {
namespace {

// A number, the whole text; `scaled` takes a k, M, G or T after it.
std::optional<double> number(const std::string& text, bool scaled = false) {
  double v = 0;
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, v);
  if (r.ec != std::errc() || !std::isfinite(v)) return std::nullopt;
  if (r.ptr == end) return v;
  if (!scaled || r.ptr + 1 != end) return std::nullopt;
  switch (*r.ptr) {
    case 'k':
      return v * 1e3;
    case 'M':
      return v * 1e6;
    case 'G':
      return v * 1e9;
    case 'T':
      return v * 1e12;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::string testsOptionsHelp() {
  std::string help =
      "  --gap S          a longer pause between readings ends a test run (5)\n"
      "  --temperature C  the winding temperature: R60 is corrected to 40 \u00B0C and judged so\n"
      "  --min-r OHMS     minimum R60 (k, M, G, T may follow: 100M); --min-pi X minimum PI\n"
      "  --criteria NAME  IEEE 43-2013 minimums (R60 at 40 \u00B0C; PI not judged above "
      "5000 M\u03A9):\n";
  for (const CriteriaPreset& p : criteriaPresets()) {
    char line[256];
    std::snprintf(line, sizeof line, "    %-18s %s\n", p.name, p.description);
    help += line;
  }
  return help +
         "  --rated-kv KV    the winding's rated voltage in kV, for the ieee43-kv1 presets; a\n"
         "                   test voltage outside IEEE 43's guideline for it is noted\n";
}

bool takeTestsOption(const Args& args, size_t& i, TestsOptions& options, std::string& error) {
  const std::string& a = args[i];
  if (a != "--gap" && a != "--temperature" && a != "--criteria" && a != "--rated-kv" &&
      a != "--min-r" && a != "--min-pi")
    return false;
  options.any = true;
  if (i + 1 >= args.size()) {
    error = a + " needs a value";
    return true;
  }
  const std::string& v = args[++i];
  std::optional<double> n;
  if (a == "--criteria") {
    options.criteria = v;
  } else if (a == "--gap") {
    if (!(n = number(v)) || *n <= 0) error = "--gap takes seconds above 0";
    if (n) options.maxGapS = *n;
  } else if (a == "--temperature") {
    if (!(n = number(v)) || *n < -273.15 || *n > 1000)
      error = "--temperature takes degrees Celsius";
    options.temperatureC = n;
  } else if (a == "--rated-kv") {
    if (!(n = number(v)) || *n <= 0) error = "--rated-kv takes kilovolts above 0";
    options.ratedKv = n;
  } else if (a == "--min-r") {
    if (!(n = number(v, true)) || *n < 0) error = "--min-r takes ohms";
    options.minOhms = n;
  } else {
    if (!(n = number(v)) || *n < 0) error = "--min-pi takes a number";
    options.minPi = n;
  }
  return true;
}

std::optional<Criteria> testsCriteria(const TestsOptions& options, std::string& error) {
  if (!options.criteria.empty()) {
    if (options.minOhms || options.minPi) {
      error = "--criteria or --min-r and --min-pi, not both";
      return std::nullopt;
    }
    return presetCriteria(options.criteria, options.ratedKv, error);
  }
  if (options.minOhms || options.minPi)
    return Criteria{"custom", options.minOhms, options.minPi, std::nullopt};
  return std::nullopt;
}

}  // namespace kx::cli
