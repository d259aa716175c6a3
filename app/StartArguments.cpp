#include "app/StartArguments.h"

#include <utility>

namespace kx {

StartArguments parseStartArguments(const std::vector<std::string>& args) {
  StartArguments out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--demo") {
      out.demo = true;
      // A name right after it is the demo's frame file.
      if (i + 1 < args.size() && args[i + 1].rfind('-', 0) != 0) out.demoFrames = args[++i];
    } else if (a == "--trend") {
      static const std::pair<const char*, int64_t> kSpans[] = {
          {"2min", 120'000}, {"10min", 600'000}, {"1h", 3'600'000}, {"all", 0}};
      out.trendSpanMs = kSpans[0].second;
      // A span right after it is its span; anything else is not.
      if (i + 1 < args.size())
        for (const auto& [name, ms] : kSpans)
          if (args[i + 1] == name) {
            out.trendSpanMs = ms;
            ++i;
            break;
          }
    } else if (a == "--") {
      if (i + 1 < args.size()) out.recordFile = args[++i];
    } else if (a.rfind('-', 0) == 0) {
      continue;  // the toolkit's options (-platform, -style, ...) are not ours
    } else if (out.recordFile.empty()) {
      out.recordFile = a;
    } else {
      out.error = "more than one record file: '" + out.recordFile + "' and '" + a + "'";
      return out;
    }
  }
  return out;
}

}  // namespace kx
