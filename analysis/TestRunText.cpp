#include "analysis/TestRunText.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/Cp936.h"

namespace kx {

std::string ohmsText(const std::optional<double>& ohms) {
  if (!ohms) return "-";
  static constexpr struct {
    double factor;
    const char* unit;
  } kUnits[] = {
      {1e12, "T\u03A9"}, {1e9, "G\u03A9"}, {1e6, "M\u03A9"}, {1e3, "k\u03A9"}, {1, "\u03A9"}};
  const double v = *ohms;
  for (const auto& u : kUnits) {
    const double x = v / u.factor;
    if (std::fabs(x) < 1 && u.factor > 1) continue;
    // Three figures: 1.20, 12.5, 125; rounding up to 1000 takes the next unit's form.
    const int decimals = std::fabs(x) < 9.995 ? 2 : std::fabs(x) < 99.95 ? 1 : 0;
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.*f %s", decimals, x, u.unit);
    return buf;
  }
  return "-";
}

std::string ratioText(const std::optional<double>& ratio) {
  if (!ratio) return "-";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", *ratio);
  return buf;
}

std::string timeOfDayText(int32_t ms, bool withMs) {
  char buf[24];
  if (withMs)
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", ms / 3'600'000, ms / 60'000 % 60,
                  ms / 1000 % 60, ms % 1000);
  else
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", ms / 3'600'000, ms / 60'000 % 60,
                  ms / 1000 % 60);
  return buf;
}

std::string secondsText(double s) {
  char buf[32];
  if (std::fabs(s - std::round(s)) < 0.05)
    std::snprintf(buf, sizeof buf, "%.0f", s);
  else
    std::snprintf(buf, sizeof buf, "%.1f", s);
  return buf;
}

std::vector<std::string> runCells(const TestRun& r, const Judgement& j) {
  const auto no = [](const std::optional<int32_t>& n) { return n ? std::to_string(*n) : "?"; };
  return {no(r.firstNo) + "-" + no(r.lastNo),
          timeOfDayText(r.startMs),
          secondsText(r.durationS),
          cp936ToUtf8(r.function),
          ohmsText(r.at(TestMark::R30)),
          ohmsText(r.at(TestMark::R60)),
          ohmsText(r.at(TestMark::R600)),
          ratioText(r.dar),
          ratioText(r.pi),
          verdictName(j.verdict)};
}

}  // namespace kx
