#include "analysis/TestRunText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "analysis/Figures.h"
#include "core/Cp936.h"

namespace kx {

std::string ohmsText(const std::optional<double>& ohms) {
  if (!ohms) return "-";
  // Three figures: 1.20, 12.5, 125; rounding up to 1000 takes the next unit's form.
  return ohmsFigureText(significantFigure(*ohms, 3));
}

std::string ratioText(const std::optional<double>& ratio) {
  if (!ratio) return "-";
  // Rounded as the verdicts round it, so a table's figure and a reason's are one.
  return figureText(roundedFigure(*ratio, -2), 0);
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

std::string r60Text(const TestRun& r, const Judgement& j) {
  const std::optional<double>& r60 = r.at(TestMark::R60);
  if (!r60 || !j.r60Figure) return ohmsText(r60);
  if (!j.r60At40C) return ohmsFigureText(*j.r60Figure);
  const int figures = static_cast<int>(std::to_string(std::llabs(j.r60Figure->digits)).size());
  return ohmsFigureText(significantFigure(*r60, std::max(3, figures)));
}

std::string r60At40CText(const Judgement& j) {
  if (j.r60At40C && j.r60Figure) return ohmsFigureText(*j.r60Figure);
  return ohmsText(j.r60At40C);
}

std::string piText(const TestRun& r, const Judgement& j) {
  return j.piFigure ? figureText(*j.piFigure, 0) : ratioText(r.pi);
}

std::string mainReasonText(const Judgement& j) {
  return j.mainReason < j.reasons.size() ? j.reasons[j.mainReason] : std::string();
}

std::vector<std::string> runCells(const TestRun& r, const Judgement& j) {
  const auto no = [](const std::optional<int32_t>& n) { return n ? std::to_string(*n) : "?"; };
  return {no(r.firstNo) + "-" + no(r.lastNo),
          timeOfDayText(r.startMs),
          secondsText(r.durationS),
          cp936ToUtf8(r.function),
          ohmsText(r.at(TestMark::R30)),
          r60Text(r, j),
          ohmsText(r.at(TestMark::R600)),
          ratioText(r.dar),
          piText(r, j),
          verdictName(j.verdict)};
}

}  // namespace kx
