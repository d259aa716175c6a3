// kx3816-cli history: an asset's tests in date order, each with its change of R60 at 40 °C from
// the test before at the same test voltage and the trend's reasons; and the trend as a picture
// (R60 at 40 °C and PI against the date), drawn in kx3816-cli-paint.

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/TestRunText.h"
#include "cli/Commands.h"
#include "cli/cli_common.h"
#include "cli/cli_history.h"
#include "cli/cli_painter.h"
#include "files/SaveBatch.h"

namespace kx::cli {

namespace {
// Defined above historyHelp, so that within this file it is initialized first and its buffer
// already exists when historyHelp takes its c_str(); being const, the string never changes, and
// the pointer stays valid.
const std::string kHistoryDetails =
    std::string(
        "Lists the asset's tests in date order: R at the marks, DAR, PI, R60 at 40 \u00B0C and\n"
        "its change in percent from the asset's previous test at the same test voltage, and\n"
        "the verdict by the asset's criteria. A fall of R60 at 40 \u00B0C by 50% or more, or a\n"
        "PI lower by 1.0 or more, adds a reason \"trend: ...\".\n"
        "Arguments:\n"
        "  TAG              the asset's tag\n"
        "Options:\n"
        "  --json           one JSON object per test and line\n"
        "Pictures of the trend, R60 at 40 \u00B0C and PI against the date (- writes standard\n"
        "output; the list is then printed only with --json):\n"
        "  --png OUT        as a PNG image\n"
        "  --svg OUT        as SVG\n"
        "  --pdf OUT        on a PDF page\n") +
    kDatabaseHelp;
}  // namespace

extern const CommandHelp historyHelp = {
    "history TAG [--json] [--png OUT] [--svg OUT] [--pdf OUT] [--database URL]",
    "List an asset's tests from the test history, with the trend, or draw it",
    kHistoryDetails.c_str(),
};

namespace {

int usageError(const std::string& message) {
  return cli::usageError(historyHelp, "history", message);
}

// Lays the tests out in fixed-width columns: each cell is padded to its column's width,
// right-aligned for numbers, and followed by two spaces. Each test's trend reasons come on lines
// of their own beneath its row.
std::string table(const std::vector<history::HistoryTest>& tests) {
  struct Column {
    const char* title;
    size_t width;
    bool right;
  };
  const std::vector<Column> columns = {
      {"ID", 6, true},         {"Date", 10, false}, {"Start", 8, false},
      {"Function", 16, false}, {"R60", 9, true},    {"R60 40\u00B0C", 9, true},
      {"Change", 7, true},     {"PI", 5, true},     {"Verdict", 10, false}};
  // Expects at least as many cells as there are columns; both calls below pass nine. Trailing
  // spaces are cut, so a short last cell leaves no padding at the line's end.
  const auto line = [&columns](const std::vector<std::string>& cells) {
    std::string s;
    for (size_t c = 0; c < columns.size(); ++c)
      s += padText(cells[c], columns[c].width, columns[c].right) + "  ";
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s + "\n";
  };
  std::vector<std::string> titles;
  for (const Column& c : columns) titles.push_back(c.title);
  std::string out = line(titles);
  for (const auto& t : tests) {
    // Stays "-" when the test has no change, for example because no earlier test had the same
    // voltage. With %+.0f the sign is always shown and the value is rounded: -52.4 gives "-52%"
    // and 10 gives "+10%".
    char change[16] = "-";
    if (t.changeR60At40CPct) std::snprintf(change, sizeof change, "%+.0f%%", *t.changeR60At40CPct);
    out += line({std::to_string(t.id), t.date, timeOfDayText(t.startMs), t.function,
                 ohmsText(t.r60), ohmsText(t.r60At40C), change, ratioText(t.pi), t.verdict});
    for (const std::string& r : t.reasons) out += "    " + r + "\n";
  }
  return out;
}

}  // namespace

// Reads the options, checks that no output lands on the database or on another output, and moves
// to the painter process when pictures are asked for. It then loads the asset and its tests,
// prints the list or JSON, and draws each picture.
int cmdHistory(const Args& args) {
  std::optional<std::string> tag, database;
  bool json = false;
  std::vector<std::pair<ChartFileFormat, std::string>> pictures;
  std::vector<NamedOutput> named;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string error;
    // A true result means the database option was taken. A non-empty error means its value was
    // bad.
    if (takeDatabaseOption(args, i, database, error)) {
      if (!error.empty()) return usageError(error);
    } else if (a == "--json") {
      json = true;
    } else if (a == "--png" || a == "--svg" || a == "--pdf") {
      if (i + 1 >= args.size()) return usageError(a + " needs a value");
      const std::string& v = args[++i];
      pictures.emplace_back(a == "--png"   ? ChartFileFormat::Png
                            : a == "--svg" ? ChartFileFormat::Svg
                                           : ChartFileFormat::Pdf,
                            outputPath(v));
      // The argument is kept as typed, so the overlap check and its messages name what the user
      // gave.
      named.push_back({a, v});
    } else if (a.size() > 1 && a[0] == '-') {
      return usageError("unknown option '" + a + "'");
    } else if (!tag) {
      tag = a;
    } else {
      return usageError("more than one asset");
    }
  }
  if (!tag) return usageError("no asset's tag");
  if (json) named.push_back({"--json", "-"});
  std::string error;
  const auto where = databaseLocation(database, error);
  if (!where) return usageError(error);
  // Nothing is written over the database the tests come from, the list on standard output
  // included.
  if (!json && pictures.empty()) named.push_back({"standard output", "-"});
  std::vector<NamedInput> inputs;
  // Only an SQLite database is a file that an output could overwrite; other dialects add no input
  // to the check.
  if (where->dialect == history::Dialect::Sqlite)
    inputs.push_back({"the database " + where->target, where->target});
  if (const auto trouble = outputTrouble(named, inputs)) return usageError(*trouble);
  // Drawing needs the painter, so the whole command is run again there with the same arguments.
  if (!pictures.empty() && !painter) return runInPainter("history", args);

  // Kept alive until the pictures are drawn; it is not made when there is nothing to paint.
  const auto app = pictures.empty() ? nullptr : commandApplication(true);
  history::History h = history::History::open(*where);
  const auto asset = h.asset(*tag);
  const auto tests = h.tests(*tag);
  // An unknown tag makes either lookup empty, and the command fails before anything is written.
  if (!asset || !tests) {
    std::fprintf(stderr, "kx3816-cli history: there is no asset '%s' in %s\n", tag->c_str(),
                 h.database().name().c_str());
    return kExitFailure;
  }
  // With pictures and no --json, standard output may itself be a picture ("-"), so the list is
  // left out.
  if (json || pictures.empty()) {
    std::string out;
    if (json) {
      for (const auto& t : *tests) out += historyTestJson(t) + "\n";
    } else if (tests->empty()) {
      out = "No tests of " + *tag + ".\n";
    } else {
      out = table(*tests);
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    // A failed flush, such as a closed pipe or a full disk, fails the command.
    if (std::fflush(stdout) != 0) return kExitFailure;
  }
  SaveBatch batch;  // every picture new, or every one as it was
  for (const auto& [format, path] : pictures) {
    if (const auto failure = painter->historyPicture(*asset, *tests, format, path)) {
      std::fprintf(stderr, "kx3816-cli history: %s\n", failure->c_str());
      return kExitFailure;
    }
  }
  // This point is reached only once every picture is drawn; a return above leaves the batch
  // uncommitted.
  return commitOutputs(batch);
}

}  // namespace kx::cli
