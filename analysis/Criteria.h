#pragma once
// Judging a test run: the 1-minute resistance corrected to a winding temperature of 40 °C, and
// the minimums of IEEE 43-2013 as presets (by winding type and thermal class) or given by the
// user. No Qt.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/Figures.h"
#include "analysis/TestRuns.h"

namespace kx {

// R at 40 °C from R measured at `celsius`: halved for every 10 °C below 40 °C, doubled for every
// 10 °C above.
double correctTo40C(double ohms, double celsius);

struct Criteria {
  std::string name;               // the preset's name, or "custom"
  std::optional<double> minOhms;  // minimum 1-minute resistance at 40 °C
  std::optional<double> minPi;    // minimum polarisation index
  // Above this 1-minute resistance the PI is not judged (it says little there).
  std::optional<double> piNotJudgedAboveOhms;
};

// A preset: winding type and thermal class.
struct CriteriaPreset {
  const char* name;         // "ieee43-form-b"
  const char* description;  // for --help
  bool needsRatedKv;        // its minimum resistance is (kV + 1) MΩ, kV the rated voltage
};
const std::vector<CriteriaPreset>& criteriaPresets();

// The criteria of the preset `name`; `ratedKv` (rated terminal-to-terminal voltage in kV) is
// needed by the (kV + 1) MΩ presets. Empty, with `error` set, for an unknown name or a missing
// rated voltage.
std::optional<Criteria> presetCriteria(std::string_view name, std::optional<double> ratedKv,
                                       std::string& error);

enum class Verdict { Pass, Fail, NotJudged };
const char* verdictName(Verdict v);  // "pass", "fail", "not judged"

struct Judgement {
  Verdict verdict = Verdict::NotJudged;
  std::vector<std::string> reasons;  // UTF-8
  size_t mainReason = 0;             // the reason the verdict rests on
  std::optional<double> r60At40C;    // with a temperature only
  // The 1-minute resistance judged (at 40 °C where corrected) and the PI, as the reasons print
  // them; none where no minimum took them.
  std::optional<Figure> r60Figure, piFigure;
};

// A run fails when a judged value is below its minimum; passes when every minimum was judged
// (or the PI is not to be judged above the high 1-minute resistance) and met; otherwise it is not
// judged. Without a `temperatureC` the 1-minute resistance is judged as measured, which is said
// in the reasons. Values are judged as the reasons print them: the PI to two decimals (or as many
// as its minimum has), resistances to three figures or, near a limit, as many more (six at most)
// as it takes to show on which side of the limit they are.
//
// With the winding's `ratedKv`, a test voltage outside IEEE 43's guideline for that rating is
// said in a reason; the verdict does not change.
Judgement judgeTestRun(const TestRun& run, const std::optional<Criteria>& criteria,
                       std::optional<double> temperatureC,
                       std::optional<double> ratedKv = std::nullopt);

// IEEE 43-2013's guideline for the direct test voltage of a winding by its rated voltage (kV,
// line to line for three-phase ac): under 1 kV 500 V; to 2.5 kV 500-1000 V; to 5 kV
// 1000-2500 V; to 12 kV 2500-5000 V; above 12 kV 5000-10000 V.
struct TestVoltageRange {
  int lowV, highV;
};
TestVoltageRange testVoltageGuideline(double ratedKv);

}  // namespace kx
