#include "app/StartArguments.h"

namespace kx {

StartArguments parseStartArguments(const std::vector<std::string>& args) {
  StartArguments out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--demo") {
      out.demo = true;
      // A name right after it is the demo's frame file.
      if (i + 1 < args.size() && args[i + 1].rfind('-', 0) != 0) out.demoFrames = args[++i];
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
