#pragma once
// The window's command line: kx3816 [--demo [FRAMES]] [--trend [SPAN]] [RECORD-FILE]. Options
// it does not know (the toolkit's) are left alone.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kx {

struct StartArguments {
  bool demo = false;       // a simulated meter instead of the real bridge
  std::string demoFrames;  // its frame texts; the built-in scenario when empty
  std::string recordFile;  // a record file to open at start, as Open Data would
  // The Trend window opened at start, following the newest readings over this span (ms; 0: all
  // of them): --trend 2min (as without a span), 10min, 1h or all.
  std::optional<int64_t> trendSpanMs;
  std::string error;  // what is wrong with the command line, if anything
};

// Reads the arguments after the program name, as the bytes the system gave them: a name is
// kept whatever its encoding.
StartArguments parseStartArguments(const std::vector<std::string>& args);

}  // namespace kx
