// kx3816-cli store: keeps the insulation test runs of a record file in the test history, as
// tests of an asset (made when new), judged by the asset's criteria. Storing a run again
// changes nothing and says so.

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "analysis/TestRuns.h"
#include "cli/Commands.h"
#include "cli/cli_common.h"
#include "cli/cli_history.h"
#include "files/RecordFiles.h"
#include "history/HistoryTest.h"

namespace kx::cli {

namespace {
const std::string kStoreDetails =
    std::string(
        "Stores every insulation test run of IN (as `tests` finds them), or the runs --run\n"
        "names, as tests of the asset TAG; the asset is made when it is new. A test is known by\n"
        "its asset, date, start time and function: one stored before is left as it is.\n"
        "Prints for each run \"stored as test ID\" or \"already stored as test ID\".\n"
        "Arguments:\n"
        "  IN               the record file to read; - reads standard input\n"
        "Options:\n"
        "  --asset TAG      the asset tested (its tag, e.g. M-101); needed\n"
        "  --run N          only run N, counted from 1 as `tests` lists them; may be repeated\n"
        "  --date D         the date of the recording's first day, YYYY-MM-DD (else the record\n"
        "                   file's modification date, less the days the recording crosses)\n"
        "  --temperature C  the winding temperature: R60 is corrected to 40 \u00B0C\n"
        "  --humidity PCT   the relative humidity in percent\n"
        "  --operator NAME  who tested\n"
        "  --note TEXT      a note kept with each test\n") +
    kDatabaseHelp;
}  // namespace

extern const CommandHelp storeHelp = {
    "store IN --asset TAG [--run N]... [--date D] [--temperature C] [--humidity PCT]\n"
    "      [--operator NAME] [--note TEXT] [--database URL]",
    "Keep the insulation test runs of a record file in the test history of an asset",
    kStoreDetails.c_str(),
};

namespace {

int usageError(const std::string& message) {
  return cli::usageError(storeHelp, "store", message);
}

std::optional<double> number(const std::string& text) {
  double v = 0;
  const char* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, v);
  if (r.ec != std::errc() || r.ptr != end || !std::isfinite(v)) return std::nullopt;
  return v;
}

// The local date of a time, YYYY-MM-DD.
std::string localDate(std::time_t when) {
  std::tm t{};
  localtime_r(&when, &t);
  char out[16];
  std::strftime(out, sizeof out, "%Y-%m-%d", &t);
  return out;
}

// The record file's modification date; today's for what standard input brings through a pipe.
std::string fileDate(const std::string& in) {
  struct stat st {};
  const bool known = in == "-" ? ::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode)
                               : ::stat(in.c_str(), &st) == 0;
  return localDate(known ? st.st_mtime : std::time(nullptr));
}

std::string baseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int cmdStore(const Args& args) {
  std::string in;
  std::optional<std::string> tag, database;
  std::vector<size_t> runNumbers;
  history::TestFacts facts;
  std::optional<std::string> date;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string error;
    if (takeDatabaseOption(args, i, database, error)) {
      if (!error.empty()) return usageError(error);
    } else if (a == "--asset" || a == "--run" || a == "--date" || a == "--temperature" ||
               a == "--humidity" || a == "--operator" || a == "--note") {
      if (i + 1 >= args.size()) return usageError(a + " needs a value");
      const std::string& v = args[++i];
      if (a == "--asset") {
        if (v.empty()) return usageError("--asset takes a tag");
        tag = v;
      } else if (a == "--run") {
        const auto n = number(v);
        if (!n || *n < 1 || *n != std::floor(*n)) return usageError("--run takes a run's number");
        runNumbers.push_back(static_cast<size_t>(*n));
      } else if (a == "--date") {
        if (!history::isDate(v)) return usageError("--date takes a date, YYYY-MM-DD");
        date = v;
      } else if (a == "--temperature") {
        facts.temperatureC = number(v);
        if (!facts.temperatureC || *facts.temperatureC < -273.15 || *facts.temperatureC > 1000)
          return usageError("--temperature takes degrees Celsius");
      } else if (a == "--humidity") {
        facts.humidityPct = number(v);
        if (!facts.humidityPct || *facts.humidityPct < 0 || *facts.humidityPct > 100)
          return usageError("--humidity takes a percentage from 0 to 100");
      } else if (a == "--operator") {
        facts.operatorName = v;
      } else {
        facts.note = v;
      }
    } else if (a.size() > 1 && a[0] == '-') {
      return usageError("unknown option '" + a + "'");
    } else if (in.empty()) {
      in = a;
    } else {
      return usageError("more than one input file");
    }
  }
  if (in.empty()) return usageError("no input file");
  if (!tag) return usageError("no asset (--asset TAG)");
  std::string error;
  const auto where = databaseLocation(database, error);
  if (!where) return usageError(error);
  // The tests go into the database and their ids to standard output, never over the input.
  std::vector<NamedOutput> outputs = {{"standard output", "-"}};
  if (where->dialect == history::Dialect::Sqlite)
    outputs.push_back({"the database", where->target});
  if (const auto trouble = outputTrouble(outputs, {namedInput(in)})) {
    std::fprintf(stderr, "kx3816-cli store: %s\n", trouble->c_str());
    return kExitUsage;
  }

  std::setlocale(LC_TIME, "");  // times in text files follow LC_TIME, as in the window
  RecordTable table;
  if (auto failure = loadRecordFile(table, inputPath(in))) {
    std::fprintf(stderr, "kx3816-cli store: %s\n", failure->c_str());
    return kExitFailure;
  }
  TestRunOptions options;
  options.decimalSymbol = decimalSeparatorOrDot();
  const std::vector<TestRun> runs = findTestRuns(table, options);
  if (runs.empty()) {
    std::fprintf(stderr, "kx3816-cli store: %s has no insulation test run\n",
                 in == "-" ? "standard input" : in.c_str());
    return kExitFailure;
  }
  if (runNumbers.empty())
    for (size_t n = 1; n <= runs.size(); ++n) runNumbers.push_back(n);
  for (const size_t n : runNumbers)
    if (n > runs.size()) {
      std::fprintf(stderr, "kx3816-cli store: there is no run %zu: %s has %zu\n", n,
                   in == "-" ? "standard input" : in.c_str(), runs.size());
      return kExitFailure;
    }

  const RecordView rows = table.view();
  // The date of the recording's first day: given, else counted back from the file's.
  facts.date = date ? *date : history::addDays(fileDate(in), -lastRecordDay(rows));
  if (in != "-") facts.sourceFile = baseName(in);
  std::vector<history::HistoryTest> tests;
  for (const size_t n : runNumbers) {
    const TestRun& run = runs[n - 1];
    tests.push_back(
        history::historyTestOf(run, testRunCurve(rows, run, options.decimalSymbol), facts));
  }
  history::History h = history::History::open(*where);
  const auto outcomes = h.store(*tag, std::move(tests));
  for (size_t i = 0; i < outcomes.size(); ++i)
    std::printf("run %zu: %s as test %lld\n", runNumbers[i],
                outcomes[i].alreadyStored ? "already stored" : "stored",
                static_cast<long long>(outcomes[i].id));
  return std::fflush(stdout) == 0 ? kExitOk : kExitFailure;
}

}  // namespace kx::cli
