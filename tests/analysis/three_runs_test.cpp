// The made-up file of three insulation tests (a 10-minute PI test, a 75 s timed test and a
// 20 s test, with volt readings between them): the values found agree with those worked out
// here from the readings the file shows, picked by hand by their record numbers.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/TestRuns.h"
#include "files/RecordFiles.h"

namespace kx {
namespace {

std::string fixture() {
  return std::string(std::getenv("KX_SOURCE_DIR")) + "/tests/analysis/data/three-runs.xls";
}

struct Shown {
  int seconds;  // time of day
  std::optional<double> ohms;
};

// The file's rows by record number, read here without the program's loader.
std::map<int, Shown> shownReadings() {
  std::ifstream in(fixture(), std::ios::binary);
  std::map<int, Shown> rows;
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::stringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) f.push_back(cell);
    if (f.size() < 4) continue;
    const int h = std::stoi(f[1].substr(0, 2)), m = std::stoi(f[1].substr(3, 2)),
              s = std::stoi(f[1].substr(6, 2));
    Shown r{(h * 60 + m) * 60 + s, std::nullopt};
    const double factor = f[3] == "M\xA6\xB8" ? 1e6 : f[3] == "G\xA6\xB8" ? 1e9 : 0;
    char* end = nullptr;
    const double v = std::strtod(f[2].c_str(), &end);
    if (factor > 0 && end && *end == '\0' && end != f[2].c_str()) r.ohms = v * factor;
    rows[std::stoi(f[0])] = r;
  }
  return rows;
}

TEST(ThreeRuns, ValuesAgreeWithThoseWorkedOutFromTheShownReadings) {
  const auto shown = shownReadings();
  ASSERT_EQ(shown.size(), 160u);
  // R at a mark from one reading on it, or from the readings either side of it.
  const auto byHand = [&](int startNo, int mark, int no, int otherNo = 0) {
    const Shown& a = shown.at(no);
    const double ta = a.seconds - shown.at(startNo).seconds;
    if (!otherNo) {
      EXPECT_EQ(ta, mark);
      return *a.ohms;
    }
    const Shown& b = shown.at(otherNo);
    const double tb = b.seconds - shown.at(startNo).seconds;
    EXPECT_LT(ta, mark);
    EXPECT_GT(tb, mark);
    return std::exp(std::log(*a.ohms) +
                    (std::log(*b.ohms) - std::log(*a.ohms)) * (mark - ta) / (tb - ta));
  };
  // The PI test starts at No. 4, a reading every 5 s: every mark is a reading.
  const double pi15 = byHand(4, 15, 7), pi30 = byHand(4, 30, 10), pi60 = byHand(4, 60, 16),
               pi600 = byHand(4, 600, 124);
  // The timed test starts at No. 128, a reading every 4 s (an over-range one at 40 s).
  const double t15 = byHand(128, 15, 131, 132), t30 = byHand(128, 30, 135, 136),
               t60 = byHand(128, 60, 143);
  // The 20 s test starts at No. 150, a reading every 2 s.
  const double s15 = byHand(150, 15, 157, 158);

  RecordTable table;
  LoadOptions options;
  options.timeText = TimeText("%H:%M:%S");
  ASSERT_EQ(loadRecordFile(table, fixture(), options), std::nullopt);
  const auto runs = findTestRuns(table);
  ASSERT_EQ(runs.size(), 3u);

  const auto near = [](const std::optional<double>& got, double want, const char* what) {
    ASSERT_TRUE(got) << what;
    EXPECT_NEAR(*got / want, 1.0, 0.005) << what << ": " << *got << " against " << want;
  };
  const TestRun& pi = runs[0];
  EXPECT_EQ(pi.firstNo, 4);
  EXPECT_EQ(pi.lastNo, 124);
  EXPECT_EQ(pi.testVoltageV, 2500);
  EXPECT_DOUBLE_EQ(pi.durationS, 600);
  near(pi.at(TestMark::R15), pi15, "PI test R15");
  near(pi.at(TestMark::R30), pi30, "PI test R30");
  near(pi.at(TestMark::R60), pi60, "PI test R60");
  near(pi.at(TestMark::R600), pi600, "PI test R600");
  near(pi.dar, pi60 / pi30, "PI test DAR");
  near(pi.pi, pi600 / pi60, "PI test PI");

  const TestRun& timed = runs[1];
  EXPECT_EQ(timed.firstNo, 128);
  EXPECT_EQ(timed.lastNo, 147);
  EXPECT_EQ(timed.records, 20u);
  EXPECT_DOUBLE_EQ(timed.durationS, 75);
  near(timed.at(TestMark::R15), t15, "timed test R15");
  near(timed.at(TestMark::R30), t30, "timed test R30");
  near(timed.at(TestMark::R60), t60, "timed test R60");
  near(timed.dar, t60 / t30, "timed test DAR");
  EXPECT_FALSE(timed.at(TestMark::R600));
  EXPECT_FALSE(timed.pi);

  const TestRun& shortRun = runs[2];
  EXPECT_EQ(shortRun.firstNo, 150);
  EXPECT_EQ(shortRun.lastNo, 160);
  EXPECT_EQ(shortRun.testVoltageV, 500);
  near(shortRun.at(TestMark::R15), s15, "20 s test R15");
  for (TestMark m : {TestMark::R30, TestMark::R60, TestMark::R600})
    EXPECT_FALSE(shortRun.at(m)) << "20 s test R" << kTestMarksS[static_cast<size_t>(m)];
  EXPECT_FALSE(shortRun.dar);
  EXPECT_FALSE(shortRun.pi);
}

}  // namespace
}  // namespace kx
