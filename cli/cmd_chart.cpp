// kx3816-cli chart: loads a record file and writes the trend chart of its readings as PNG, SVG
// or PDF, with the same drawing as the window. Runs without a display.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chart/ChartData.h"
#include "chart/ChartFiles.h"
#include "cli/Commands.h"
#include "cli/cli_common.h"
#include "cli/cli_painter.h"
#include "core/Cp936.h"
#include "files/RecordFiles.h"

namespace kx::cli {

extern const CommandHelp chartHelp = {
    "chart [--form FORM] IN [--png OUT] [--svg OUT] [--pdf OUT] [--width PIXELS]\n"
    "      [--height PIXELS] [--decimal-separator S]",
    "Draw the readings of a record file against their time as PNG, SVG or PDF",
    "Arguments:\n"
    "  IN                     the record file to read; - reads standard input\n"
    "Outputs (one at least, each to a file of its own; - writes standard output):\n"
    "  --png OUT              the chart as a PNG image\n"
    "  --svg OUT              the chart as SVG\n"
    "  --pdf OUT              the chart on a PDF page\n"
    "Options:\n"
    "  --form FORM            the form of IN: xls or txt (tab-separated text) or xml (XML data\n"
    "                         packet); gives the form of -, overrides the extension\n"
    "  --width PIXELS         the chart's width, 200 to 6000 (1200)\n"
    "  --height PIXELS        the chart's height, 200 to 6000 (700)\n"
    "  --decimal-separator S  the decimal symbol of the values (\".\" and the system's are\n"
    "                         read without it)\n",
};

namespace {

constexpr int kMinSide = 200, kMaxSide = 6000;  // a PNG of 6000 x 6000 takes 144 MB

bool parseSide(const std::string& text, int& out) {
  try {
    std::size_t used = 0;
    const long v = std::stol(text, &used);
    if (used != text.size() || v < kMinSide || v > kMaxSide) return false;
    out = static_cast<int>(v);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

int cmdChart(const Args& args) {
  const auto usage = [] {
    std::fputs(usageText(chartHelp, "chart").c_str(), stderr);
    return kExitUsage;
  };
  std::string in;
  std::optional<RecordFileForm> form;
  std::vector<std::pair<ChartFileFormat, std::string>> outputs;
  std::vector<NamedOutput> named;
  int width = 1200, height = 700;
  std::string separator;  // the system's when not given
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool isOutput = a == "--png" || a == "--svg" || a == "--pdf";
    if (isOutput || a == "--width" || a == "--height" || a == "--decimal-separator" ||
        a == "--form") {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "kx3816-cli chart: %s needs a value\n", a.c_str());
        return usage();
      }
      const std::string& v = args[++i];
      if (a == "--form") {
        form = parseRecordFileForm(v);
        if (!form) {
          std::fprintf(stderr, "kx3816-cli chart: --form takes xls, txt or xml\n");
          return usage();
        }
      } else if (a == "--decimal-separator") {
        separator = utf8ToCp936(v);  // given as the terminal's UTF-8, like the record texts' CP936
      } else if (isOutput) {
        outputs.emplace_back(a == "--png"   ? ChartFileFormat::Png
                             : a == "--svg" ? ChartFileFormat::Svg
                                            : ChartFileFormat::Pdf,
                             outputPath(v));
        named.push_back({a, v});
      } else if (!parseSide(v, a == "--width" ? width : height)) {
        std::fprintf(stderr, "kx3816-cli chart: %s takes a whole number from %d to %d\n", a.c_str(),
                     kMinSide, kMaxSide);
        return kExitUsage;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "kx3816-cli chart: unknown option '%s'\n", a.c_str());
      return usage();
    } else if (in.empty()) {
      in = a;
    } else {
      std::fprintf(stderr, "kx3816-cli chart: more than one input file\n");
      return usage();
    }
  }
  if (in.empty() || outputs.empty()) return usage();
  if (const auto shared = sharedOutput(named)) {
    std::fprintf(stderr, "kx3816-cli chart: %s\n", shared->c_str());
    return kExitUsage;
  }

  if (!painter) return runInPainter("chart", args);
  return painter->chart({in, form, outputs, QSize(width, height), separator});
}

}  // namespace kx::cli
