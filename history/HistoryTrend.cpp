#include "history/HistoryTrend.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "analysis/TestRunText.h"

namespace kx::history {

void addTrend(std::vector<HistoryTest>& tests) {
  std::map<std::optional<int>, const HistoryTest*> previous;  // by test voltage
  for (HistoryTest& t : tests) {
    t.changeR60At40CPct.reset();
    const auto it = previous.find(t.testVoltageV);
    if (it != previous.end()) {
      const HistoryTest& p = *it->second;
      if (t.r60At40C && p.r60At40C && *p.r60At40C > 0) {
        const double change = (*t.r60At40C - *p.r60At40C) / *p.r60At40C * 100;
        t.changeR60At40CPct = change;
        // A margin keeps a fall of exactly half from missing by a rounding error.
        if (change <= -kTrendFallPct + 1e-9) {
          char pct[16];
          std::snprintf(pct, sizeof pct, "%.0f", -change);
          t.reasons.push_back("trend: R60 at 40 \u00B0C fell " + std::string(pct) + "% since " +
                              p.date + " (" + ohmsText(p.r60At40C) + " to " + ohmsText(t.r60At40C) +
                              ")");
        }
      }
      if (t.pi && p.pi && *p.pi - *t.pi >= kTrendPiDrop - 1e-9)
        t.reasons.push_back("trend: PI fell from " + ratioText(p.pi) + " to " + ratioText(t.pi) +
                            " since " + p.date);
    }
    previous[t.testVoltageV] = &t;
  }
}

}  // namespace kx::history
