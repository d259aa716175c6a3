// kx3816-cli tests: loads a record file and lists its insulation test runs with the resistance
// at 15 s, 30 s, 1 min and 10 min, the DAR and the PI, and judges each run against the minimums
// of IEEE 43-2013 or the user's own. A table for people, or one JSON object a line for scripts.

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "analysis/Criteria.h"
#include "analysis/TestRunText.h"
#include "analysis/TestRuns.h"
#include "cli/Commands.h"
#include "cli/cli_common.h"
#include "cli/cli_tests_options.h"
#include "core/Cp936.h"
#include "files/RecordFiles.h"
#include "lcd/DecodeJson.h"

namespace kx::cli {

namespace {
// The criteria are listed from their table, so the help never misses one.
const std::string kTestsDetails =
    "A test run: consecutive records of one insulation test function (\"IR:\") with no pause\n"
    "longer than --gap seconds between them. Shown for each: R at 15 s, 30 s, 1 min and\n"
    "10 min, DAR = R60/R30, PI = R10min/R1min, and a verdict.\n"
    "Arguments:\n"
    "  IN               the record file to read; - reads standard input\n"
    "Options:\n"
    "  --json           one JSON object per run and line\n"
    "  --form FORM      the form of IN: xls or txt (tab-separated text) or xml (XML data\n"
    "                   packet); gives the form of -, overrides the extension\n" +
    testsOptionsHelp() +
    "  --decimal-separator S  the decimal symbol of the values (\".\" and the system's are\n"
    "                   read without it)\n";
}  // namespace

extern const CommandHelp testsHelp = {
    "tests [--form FORM] IN [--json] [--gap S] [--temperature C]\n"
    "      [--criteria NAME | --min-r OHMS --min-pi X] [--rated-kv KV] [--decimal-separator S]",
    "Find the insulation test runs of a record file and give R30, R60, R10min, DAR, PI and a "
    "verdict",
    kTestsDetails.c_str(),
};

namespace {

int usageError(const std::string& message) {
  return cli::usageError(testsHelp, "tests", message);
}

std::string jsonNumber(const std::optional<double>& v) {
  if (!v) return "null";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", *v);
  return buf;
}

std::string jsonLine(const TestRun& run, const Judgement& j) {
  std::string s = "{";
  const auto field = [&s](const char* name, const std::string& value) {
    if (s.size() > 1) s += ", ";
    s += '"';
    s += name;
    s += "\": ";
    s += value;
  };
  field("start", lcd::jsonString(timeOfDayText(run.startMs, true)));
  field("end", lcd::jsonString(timeOfDayText(run.endMs, true)));
  field("duration_s", jsonNumber(run.durationS));
  field("function", lcd::jsonString(cp936ToUtf8(run.function)));
  field("test_voltage_v", run.testVoltageV ? std::to_string(*run.testVoltageV) : "null");
  field("records", std::to_string(run.records));
  field("first_no", run.firstNo ? std::to_string(*run.firstNo) : "null");
  field("last_no", run.lastNo ? std::to_string(*run.lastNo) : "null");
  field("r15_ohm", jsonNumber(run.at(TestMark::R15)));
  field("r30_ohm", jsonNumber(run.at(TestMark::R30)));
  field("r60_ohm", jsonNumber(run.at(TestMark::R60)));
  field("r600_ohm", jsonNumber(run.at(TestMark::R600)));
  field("dar", jsonNumber(run.dar));
  field("pi", jsonNumber(run.pi));
  field("r60_40c_ohm", jsonNumber(j.r60At40C));
  field("verdict", lcd::jsonString(verdictName(j.verdict)));
  std::string reasons = "[";
  for (size_t i = 0; i < j.reasons.size(); ++i)
    reasons += (i ? ", " : "") + lcd::jsonString(j.reasons[i]);
  field("reasons", reasons + "]");
  return s + "}";
}

size_t charCount(const std::string& text) {
  size_t chars = 0;
  for (const char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
  return chars;
}

// Pads UTF-8 text to `width` characters (not bytes).
std::string padded(const std::string& text, size_t width, bool right = false) {
  const size_t chars = charCount(text);
  const std::string fill(chars < width ? width - chars : 0, ' ');
  return right ? fill + text : text + fill;
}

// Each run's row, then its reasons; a column as wide as its widest cell, so that a figure with
// more digits than usual ("99.9996 MΩ") never shifts the columns.
void printTable(const std::vector<TestRun>& runs, const std::vector<Judgement>& judged,
                bool corrected) {
  struct Column {
    const char* title;
    size_t width;
    bool right;
  };
  std::vector<Column> columns = {
      {"No.", 11, false}, {"Start", 8, false}, {"Time s", 6, true},        {"Function", 16, false},
      {"R15", 9, true},   {"R30", 9, true},    {"R60", 9, true},           {"R10min", 9, true},
      {"DAR", 5, true},   {"PI", 5, true},     {"R60 40\u00B0C", 9, true}, {"Verdict", 10, false}};
  if (!corrected) columns.erase(columns.begin() + 10);
  std::vector<std::vector<std::string>> rows;
  rows.reserve(runs.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    const TestRun& r = runs[i];
    const auto no = [](const std::optional<int32_t>& n) { return n ? std::to_string(*n) : "?"; };
    std::vector<std::string> cells = {no(r.firstNo) + "-" + no(r.lastNo),
                                      timeOfDayText(r.startMs),
                                      secondsText(r.durationS),
                                      cp936ToUtf8(r.function),
                                      ohmsText(r.at(TestMark::R15)),
                                      ohmsText(r.at(TestMark::R30)),
                                      r60Text(r, judged[i]),
                                      ohmsText(r.at(TestMark::R600)),
                                      ratioText(r.dar),
                                      piText(r, judged[i]),
                                      r60At40CText(judged[i]),
                                      verdictName(judged[i].verdict)};
    if (!corrected) cells.erase(cells.begin() + 10);
    for (size_t c = 0; c + 1 < columns.size(); ++c)
      columns[c].width = std::max(columns[c].width, charCount(cells[c]));
    rows.push_back(std::move(cells));
  }
  const auto print = [&](const std::vector<std::string>& cells) {
    std::string line;
    for (size_t c = 0; c < columns.size(); ++c)
      line += padded(cells[c], columns[c].width, columns[c].right) + "  ";
    while (!line.empty() && line.back() == ' ') line.pop_back();
    std::printf("%s\n", line.c_str());
  };
  std::vector<std::string> titles;
  for (const Column& c : columns) titles.emplace_back(c.title);
  print(titles);
  for (size_t i = 0; i < runs.size(); ++i) {
    print(rows[i]);
    for (const std::string& reason : judged[i].reasons) std::printf("    %s\n", reason.c_str());
  }
}

}  // namespace

int cmdTests(const Args& args) {
  std::string in, separator;
  std::optional<RecordFileForm> form;
  bool json = false;
  TestsOptions tests;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string error;
    if (a == "--json") {
      json = true;
    } else if (takeTestsOption(args, i, tests, error)) {
      if (!error.empty()) return usageError(error);
    } else if (a == "--decimal-separator") {
      if (i + 1 >= args.size()) return usageError(a + " needs a value");
      separator = utf8ToCp936(args[++i]);  // given as the terminal's UTF-8, like the texts' CP936
    } else if (a == "--form") {
      form = i + 1 < args.size() ? parseRecordFileForm(args[++i]) : std::nullopt;
      if (!form) return usageError("--form takes xls, txt or xml");
    } else if (a.size() > 1 && a[0] == '-') {
      return usageError("unknown option '" + a + "'");
    } else if (in.empty()) {
      in = a;
    } else {
      return usageError("more than one input file");
    }
  }
  if (in.empty()) return usageError("no input file");
  // The list is never appended to the recording it comes from (tests run.xls >> run.xls).
  if (const auto over = outputOverInput({{"standard output", "-"}}, {namedInput(in)})) {
    std::fprintf(stderr, "kx3816-cli tests: %s\n", over->c_str());
    return kExitUsage;
  }
  std::string error;
  const std::optional<Criteria> criteria = testsCriteria(tests, error);
  if (!error.empty()) return usageError(error);
  const std::optional<double> temperature = tests.temperatureC;
  TestRunOptions options;
  options.maxGapS = tests.maxGapS;

  // Times in text files follow the user's LC_TIME, as in the window.
  std::setlocale(LC_TIME, "");
  RecordTable table;
  LoadOptions load;
  load.form = form;
  if (auto failure = loadRecordFileExplained(table, inputPath(in), load)) {
    std::fprintf(stderr, "%s\n", failure->text().c_str());
    return 1;
  }
  options.decimalSymbol = separator.empty() ? decimalSeparatorOrDot() : separator;
  const std::vector<TestRun> runs = findTestRuns(table, options);
  std::vector<Judgement> judged;
  judged.reserve(runs.size());
  for (const TestRun& r : runs)
    judged.push_back(judgeTestRun(r, criteria, temperature, tests.ratedKv));
  if (json) {
    for (size_t i = 0; i < runs.size(); ++i)
      std::printf("%s\n", jsonLine(runs[i], judged[i]).c_str());
  } else if (runs.empty()) {
    std::printf("No insulation test runs.\n");
  } else {
    printTable(runs, judged, temperature.has_value());
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace kx::cli
