// kx3816-cli chart: loads a record file and writes the trend chart of its readings as PNG, SVG
// or PDF, with the same drawing as the window. Runs without a display.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <string_view>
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
    "      [--height PIXELS] [--from TIME] [--to TIME] [--decimal-separator S]",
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
    "  --from TIME            draw from this time on: HH:MM:SS, on a later day of the\n"
    "                         recording HH:MM:SS+Nd as the chart's labels write it (the start)\n"
    "  --to TIME              draw up to this time, written the same way (the end)\n"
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

// "HH:MM:SS" or "HH:MM:SS+Nd" (N days after the recording's first): milliseconds since the
// first day's midnight.
std::optional<int64_t> parseChartTime(std::string_view text) {
  int h = 0, m = 0, s = 0;
  long long days = 0;
  size_t i = 0;
  auto number = [&](size_t most, long long& out) {
    const size_t start = i;
    out = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < most)
      out = out * 10 + (text[i++] - '0');
    return i > start;
  };
  long long part = 0;
  if (!number(2, part)) return std::nullopt;
  h = static_cast<int>(part);
  for (int* field : {&m, &s}) {
    if (i >= text.size() || text[i] != ':') return std::nullopt;
    ++i;
    const size_t start = i;
    if (!number(2, part) || i - start != 2) return std::nullopt;
    *field = static_cast<int>(part);
  }
  if (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && text[i] == '+') {
    ++i;
    if (!number(6, days) || i >= text.size() || text[i] != 'd') return std::nullopt;
    ++i;
  }
  if (i != text.size() || h > 23 || m > 59 || s > 59) return std::nullopt;
  return days * kMsPerDay + ((h * 60LL + m) * 60 + s) * 1000;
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
  std::optional<int64_t> from, to;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool isOutput = a == "--png" || a == "--svg" || a == "--pdf";
    if (isOutput || a == "--width" || a == "--height" || a == "--decimal-separator" ||
        a == "--form" || a == "--from" || a == "--to") {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "kx3816-cli chart: %s needs a value\n", a.c_str());
        return usage();
      }
      const std::string& v = args[++i];
      if (a == "--from" || a == "--to") {
        (a == "--from" ? from : to) = parseChartTime(v);
        if (!(a == "--from" ? from : to)) {
          std::fprintf(stderr,
                       "kx3816-cli chart: %s takes a time as HH:MM:SS or HH:MM:SS+Nd, not '%s'\n",
                       a.c_str(), v.c_str());
          return kExitUsage;
        }
      } else if (a == "--form") {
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
  if (const auto trouble = outputTrouble(named, {namedInput(in)})) {
    std::fprintf(stderr, "kx3816-cli chart: %s\n", trouble->c_str());
    return kExitUsage;
  }

  if (from && to && *from >= *to) {
    std::fprintf(stderr, "kx3816-cli chart: --from must come before --to\n");
    return kExitUsage;
  }

  if (!painter) return runInPainter("chart", args);
  return painter->chart({in, form, outputs, QSize(width, height), separator, from, to});
}

}  // namespace kx::cli
