#include "analysis/Criteria.h"

#include <cmath>
#include <cstdio>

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

Judgement judgeTestRun(const TestRun& run, const std::optional<Criteria>& criteria,
                       std::optional<double> temperatureC) {
  Judgement j;
  const std::optional<double>& r60 = run.at(TestMark::R60);
  if (r60 && temperatureC) j.r60At40C = correctTo40C(*r60, *temperatureC);
  if (!criteria || (!criteria->minOhms && !criteria->minPi)) {
    j.reasons.push_back("no criteria given");
    return j;
  }
  // The 1-minute resistance judged: at 40 °C where the temperature is known.
  const std::optional<double> r = temperatureC ? j.r60At40C : r60;
  const std::string rName = temperatureC ? "R60 at 40 \u00B0C" : "R60";
  bool failed = false, unjudged = false;
  if (criteria->minOhms) {
    if (!r) {
      unjudged = true;
      j.reasons.push_back("no 1-minute reading");
    } else if (*r < *criteria->minOhms) {
      failed = true;
      j.reasons.push_back(rName + " " + ohmsText(r) + " below the minimum " +
                          ohmsText(criteria->minOhms));
    } else {
      j.reasons.push_back(rName + " " + ohmsText(r) + " meets the minimum " +
                          ohmsText(criteria->minOhms));
    }
    if (r && !temperatureC) j.reasons.push_back("R60 not corrected to 40 \u00B0C (no temperature)");
  }
  if (criteria->minPi) {
    if (r && criteria->piNotJudgedAboveOhms && *r > *criteria->piNotJudgedAboveOhms) {
      j.reasons.push_back("PI not judged: " + rName + " above " +
                          ohmsText(criteria->piNotJudgedAboveOhms));
    } else if (!run.pi) {
      unjudged = true;
      j.reasons.push_back(run.at(TestMark::R600) ? "no PI" : "no PI (no 10-minute reading)");
    } else if (*run.pi < *criteria->minPi) {
      failed = true;
      j.reasons.push_back("PI " + ratioText(run.pi) + " below the minimum " +
                          ratioText(criteria->minPi));
    } else {
      j.reasons.push_back("PI " + ratioText(run.pi) + " meets the minimum " +
                          ratioText(criteria->minPi));
    }
  }
  j.verdict = failed ? Verdict::Fail : unjudged ? Verdict::NotJudged : Verdict::Pass;
  return j;
}

}  // namespace kx
