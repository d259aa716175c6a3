// kx3816-cli chart: loads a record file and writes the trend chart of its readings as PNG, SVG
// or PDF, with the same drawing as the window. Runs without a display.

#include <QFileInfo>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "chart/ChartData.h"
#include "chart/ChartFiles.h"
#include "cli/Commands.h"
#include "cli/cli_common.h"
#include "core/Cp936.h"
#include "files/RecordFiles.h"
#include "records/RecordTable.h"

namespace kx::cli {
namespace {

constexpr char kUsage[] =
    "usage: kx3816-cli chart IN [--png OUT.png] [--svg OUT.svg] [--pdf OUT.pdf]\n"
    "                           [--width PIXELS] [--height PIXELS] [--decimal-separator S]\n";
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
  std::string in;
  std::vector<std::pair<ChartFileFormat, std::string>> outputs;
  int width = 1200, height = 700;
  std::string separator;  // the system's when not given
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool isOutput = a == "--png" || a == "--svg" || a == "--pdf";
    if (isOutput || a == "--width" || a == "--height" || a == "--decimal-separator") {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "kx3816-cli chart: %s needs a value\n%s", a.c_str(), kUsage);
        return 2;
      }
      const std::string& v = args[++i];
      if (a == "--decimal-separator") {
        separator = utf8ToCp936(v);  // given as the terminal's UTF-8, like the record texts' CP936
      } else if (isOutput) {
        outputs.emplace_back(a == "--png"   ? ChartFileFormat::Png
                             : a == "--svg" ? ChartFileFormat::Svg
                                            : ChartFileFormat::Pdf,
                             v);
      } else if (!parseSide(v, a == "--width" ? width : height)) {
        std::fprintf(stderr, "kx3816-cli chart: %s takes a whole number from %d to %d\n", a.c_str(),
                     kMinSide, kMaxSide);
        return 2;
      }
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "kx3816-cli chart: unknown option '%s'\n%s", a.c_str(), kUsage);
      return 2;
    } else if (in.empty()) {
      in = a;
    } else {
      std::fprintf(stderr, "kx3816-cli chart: more than one input file\n%s", kUsage);
      return 2;
    }
  }
  if (in.empty() || outputs.empty()) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }

  const auto app = guiApplication();  // also takes the locale from the environment
  RecordTable table;
  if (auto error = loadRecordFile(table, in)) {
    std::fprintf(stderr, "%s\n", error->c_str());
    return 1;
  }
  const ChartData data = buildChart(table, separator.empty() ? decimalSeparatorOrDot() : separator);
  ChartStyle style;
  style.title = QFileInfo(QString::fromLocal8Bit(in)).fileName();
  for (const auto& [format, path] : outputs) {
    if (auto error =
            saveChart(data, format, QString::fromLocal8Bit(path), QSize(width, height), style)) {
      std::fprintf(stderr, "%s\n", error->toLocal8Bit().constData());
      return 1;
    }
  }
  return 0;
}

}  // namespace kx::cli
