#include "analysis/Criteria.h"

#include <cmath>
#include <cstdio>

#include "analysis/Figures.h"
#include "analysis/TestRunText.h"

namespace kx {
namespace {

// IEEE 43-2013, recommended minimum 1-minute insulation resistance at 40 °C by winding type.
struct Winding {
  const char* key;
  double minMegohms;  // 0: (kV + 1) MΩ
  const char* what;
};
constexpr Winding kWindings[] = {
    {"kv1", 0, "(kV + 1) M\u03A9: windings made before about 1970, all field windings, others"},
    {"form", 100, "100 M\u03A9: dc armature and ac windings built after about 1970 (form-wound)"},
    {"random", 5, "5 M\u03A9: random-wound stator coils, form-wound coils rated below 1 kV"},
};

// IEEE 43-2013, recommended minimum polarisation index by thermal class.
struct ThermalClass {
  const char* key;
  double minPi;
};
constexpr ThermalClass kClasses[] = {{"a", 1.5}, {"b", 2.0}, {"f", 2.0}, {"h", 2.0}};

// Above a 1-minute resistance of 5000 MΩ at 40 °C the PI need not be judged.
constexpr double kPiNotJudgedAboveOhms = 5000e6;

std::string presetName(const Winding& w, const ThermalClass& c) {
  return std::string("ieee43-") + w.key + "-" + c.key;
}

}  // namespace

double correctTo40C(double ohms, double celsius) {
  return ohms * std::pow(0.5, (40.0 - celsius) / 10.0);
}

const std::vector<CriteriaPreset>& criteriaPresets() {
  static const std::vector<CriteriaPreset> presets = [] {
    // Names and descriptions live as long as the program.
    static std::vector<std::string> texts;
    texts.reserve(2 * std::size(kWindings) * std::size(kClasses));
    std::vector<CriteriaPreset> out;
    for (const Winding& w : kWindings) {
      for (const ThermalClass& c : kClasses) {
        texts.push_back(presetName(w, c));
        const char* name = texts.back().c_str();
        char pi[64];
        std::snprintf(pi, sizeof pi, "; class %c, PI %.1f", c.key[0] - 'a' + 'A', c.minPi);
        texts.push_back(std::string(w.what) + pi);
        out.push_back({name, texts.back().c_str(), w.minMegohms == 0});
      }
    }
    return out;
  }();
  return presets;
}

std::optional<Criteria> presetCriteria(std::string_view name, std::optional<double> ratedKv,
                                       std::string& error) {
  for (const Winding& w : kWindings) {
    for (const ThermalClass& c : kClasses) {
      if (presetName(w, c) != name) continue;
      Criteria out;
      out.name = std::string(name);
      if (w.minMegohms == 0) {
        if (!ratedKv || !(*ratedKv > 0)) {
          error = out.name + " needs the rated voltage (--rated-kv KV)";
          return std::nullopt;
        }
        out.minOhms = (*ratedKv + 1) * 1e6;
      } else {
        out.minOhms = w.minMegohms * 1e6;
      }
      out.minPi = c.minPi;
      out.piNotJudgedAboveOhms = kPiNotJudgedAboveOhms;
      return out;
    }
  }
  error = "unknown criteria '" + std::string(name) + "'";
  return std::nullopt;
}

const char* verdictName(Verdict v) {
  switch (v) {
    case Verdict::Pass:
      return "pass";
    case Verdict::Fail:
      return "fail";
    default:
      return "not judged";
  }
}

TestVoltageRange testVoltageGuideline(double ratedKv) {
  // Rated 1000-2500 V, 2501-5000 V, 5001-12000 V: a rating just above a step's top is the next's.
  if (ratedKv < 1) return {500, 500};
  if (ratedKv <= 2.5) return {500, 1000};
  if (ratedKv <= 5) return {1000, 2500};
  if (ratedKv <= 12) return {2500, 5000};
  return {5000, 10000};
}

namespace {

std::optional<std::string> testVoltageNote(const TestRun& run, double ratedKv) {
  if (!run.testVoltageV) return std::nullopt;
  const TestVoltageRange range = testVoltageGuideline(ratedKv);
  const int v = *run.testVoltageV;
  if (v >= range.lowV && v <= range.highV) return std::nullopt;
  char text[160];
  if (range.lowV == range.highV)
    std::snprintf(text, sizeof text,
                  "test voltage %d V outside IEEE 43's guideline for a rated %g kV: %d V", v,
                  ratedKv, range.lowV);
  else
    std::snprintf(text, sizeof text,
                  "test voltage %d V outside IEEE 43's guideline for a rated %g kV: %d-%d V", v,
                  ratedKv, range.lowV, range.highV);
  return std::string(text);
}

}  // namespace

Judgement judgeTestRun(const TestRun& run, const std::optional<Criteria>& criteria,
                       std::optional<double> temperatureC, std::optional<double> ratedKv) {
  Judgement j;
  const std::optional<double>& r60 = run.at(TestMark::R60);
  if (r60 && temperatureC) j.r60At40C = correctTo40C(*r60, *temperatureC);
  const auto noteVoltage = [&] {
    if (!ratedKv || !(*ratedKv > 0)) return;
    if (auto note = testVoltageNote(run, *ratedKv)) j.reasons.push_back(*note);
  };
  if (!criteria || (!criteria->minOhms && !criteria->minPi)) {
    j.reasons.push_back("no criteria given");
    noteVoltage();
    return j;
  }
  // The 1-minute resistance judged: at 40 °C where the temperature is known.
  const std::optional<double> r = temperatureC ? j.r60At40C : r60;
  const std::string rName = temperatureC ? "R60 at 40 \u00B0C" : "R60";
  // Judged as printed: one figure of R for every comparison it takes part in.
  const std::optional<double>& above = criteria->piNotJudgedAboveOhms;
  std::optional<Figure> rFigure;
  if (r) {
    if (criteria->minOhms && above)
      rFigure = ohmsFigureAgainst(*r, {*criteria->minOhms, *above});
    else if (criteria->minOhms)
      rFigure = ohmsFigureAgainst(*r, {*criteria->minOhms});
    else if (above)
      rFigure = ohmsFigureAgainst(*r, {*above});
  }
  j.r60Figure = rFigure;
  bool failed = false, unjudged = false;
  // The first reason that fails the run, or the first that leaves it unjudged.
  std::optional<size_t> failing, missing;
  const auto say = [&](std::string reason, bool fails, bool misses) {
    if (fails && !failing) failing = j.reasons.size();
    if (misses && !missing) missing = j.reasons.size();
    failed = failed || fails;
    unjudged = unjudged || misses;
    j.reasons.push_back(std::move(reason));
  };
  if (criteria->minOhms) {
    const Figure minimum = ohmsLimitFigure(*criteria->minOhms);
    if (!r) {
      say("no 1-minute reading", false, true);
    } else {
      const bool below = compareFigures(*rFigure, minimum) < 0;
      say(rName + " " + ohmsFigureText(*rFigure) +
              (below ? " below the minimum " : " meets the minimum ") + ohmsFigureText(minimum),
          below, false);
    }
    if (r && !temperatureC) j.reasons.push_back("R60 not corrected to 40 \u00B0C (no temperature)");
  }
  if (criteria->minPi) {
    const Figure minimum = ratioLimitFigure(*criteria->minPi);
    if (rFigure && above && compareFigures(*rFigure, ohmsLimitFigure(*above)) > 0) {
      j.reasons.push_back("PI not judged: " + rName + " above " +
                          ohmsFigureText(ohmsLimitFigure(*above)));
    } else if (!run.pi) {
      say(run.at(TestMark::R600) ? "no PI" : "no PI (no 10-minute reading)", false, true);
    } else {
      const Figure pi = ratioFigureAgainst(*run.pi, *criteria->minPi);
      const bool below = compareFigures(pi, minimum) < 0;
      j.piFigure = pi;
      say("PI " + figureText(pi, 0) + (below ? " below the minimum " : " meets the minimum ") +
              figureText(minimum, 0),
          below, false);
    }
  }
  j.verdict = failed ? Verdict::Fail : unjudged ? Verdict::NotJudged : Verdict::Pass;
  j.mainReason = failed ? failing.value_or(0) : unjudged ? missing.value_or(0) : 0;
  noteVoltage();
  return j;
}

}  // namespace kx
