#pragma once
// The trend of an asset's tests: each test against the asset's previous test at the same test
// voltage. R60 at 40 °C that fell by half or more, or a PI lower by 1.0 or more, calls for
// action before a minimum is crossed.

#include <vector>

#include "history/HistoryTypes.h"

namespace kx::history {

inline constexpr double kTrendFallPct = 50;  // a fall of R60 at 40 °C of this much or more
inline constexpr double kTrendPiDrop = 1.0;  // a PI this much lower or more

// `tests` are one asset's, in date order. Sets each one's change of R60 at 40 °C in percent
// (none for the first at its test voltage, or where either value is unknown) and adds a reason
// "trend: ..." for a fall as above.
void addTrend(std::vector<HistoryTest>& tests);

}  // namespace kx::history
