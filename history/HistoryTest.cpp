#include "history/HistoryTest.h"

#include <cstring>
#include <ctime>

#include "core/Cp936.h"

namespace kx::history {

bool isAssetKind(const std::string& kind) {
  for (const char* k : kAssetKinds)
    if (kind == k) return true;
  return false;
}

HistoryTest historyTestOf(const TestRun& run, std::vector<CurvePoint> readings,
                          const TestFacts& facts) {
  HistoryTest t;
  t.date = run.startDay ? addDays(facts.date, run.startDay) : facts.date;
  t.startMs = run.startMs;
  t.endMs = run.endMs;
  t.function = cp936ToUtf8(run.function);
  t.testVoltageV = run.testVoltageV;
  t.records = static_cast<int64_t>(run.records);
  t.r15 = run.at(TestMark::R15);
  t.r30 = run.at(TestMark::R30);
  t.r60 = run.at(TestMark::R60);
  t.r600 = run.at(TestMark::R600);
  t.dar = run.dar;
  t.pi = run.pi;
  t.temperatureC = facts.temperatureC;
  t.humidityPct = facts.humidityPct;
  t.operatorName = facts.operatorName;
  t.note = facts.note;
  t.sourceFile = facts.sourceFile;
  t.readings = std::move(readings);
  return t;
}

TestRun runOf(const HistoryTest& test) {
  TestRun run;
  run.marks = {test.r15, test.r30, test.r60, test.r600};
  run.dar = test.dar;
  run.pi = test.pi;
  run.startMs = test.startMs;
  run.endMs = test.endMs.value_or(test.startMs);
  run.function = utf8ToCp936(test.function);
  run.testVoltageV = test.testVoltageV;
  run.records = static_cast<size_t>(test.records);
  if (!test.readings.empty()) run.durationS = test.readings.back().t;
  return run;
}

std::optional<Criteria> assetCriteria(const Asset& asset, std::string& error) {
  if (!asset.criteria) return std::nullopt;
  return presetCriteria(*asset.criteria, asset.ratedKv, error);
}

void judge(HistoryTest& test, const Asset& asset) {
  const TestRun run = runOf(test);  // the figures judged are the run's, as kept
  std::string error;
  const std::optional<Criteria> criteria = assetCriteria(asset, error);
  const Judgement j = judgeTestRun(run, criteria, test.temperatureC);
  test.r60At40C = j.r60At40C;
  test.verdict = verdictName(j.verdict);
  test.reasons = j.reasons;
  if (!error.empty()) test.reasons.insert(test.reasons.begin(), error);
}

std::string readingsBytes(const std::vector<CurvePoint>& readings) {
  static_assert(sizeof(double) == 8);
  std::string out(readings.size() * 16, '\0');
  char* p = out.data();
  const auto put = [&p](double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i) *p++ = static_cast<char>(bits >> (8 * i));
  };
  for (const CurvePoint& c : readings) {
    put(c.t);
    put(c.ohms);
  }
  return out;
}

std::vector<CurvePoint> readingsOf(const std::string& bytes) {
  std::vector<CurvePoint> out(bytes.size() / 16);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto get = [&p] {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= static_cast<uint64_t>(*p++) << (8 * i);
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
  };
  for (CurvePoint& c : out) {
    c.t = get();
    c.ohms = get();
  }
  return out;
}

bool isDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (text[i] < '0' || text[i] > '9') return false;
  std::tm t{};
  t.tm_year = std::stoi(text.substr(0, 4)) - 1900;
  t.tm_mon = std::stoi(text.substr(5, 2)) - 1;
  t.tm_mday = std::stoi(text.substr(8, 2));
  t.tm_hour = 12;
  const std::tm given = t;
  if (timegm(&t) == -1) return false;
  return t.tm_year == given.tm_year && t.tm_mon == given.tm_mon && t.tm_mday == given.tm_mday;
}

}  // namespace kx::history

namespace kx::history {

std::string addDays(const std::string& date, int days) {
  if (!isDate(date)) return date;
  std::tm t{};
  t.tm_year = std::stoi(date.substr(0, 4)) - 1900;
  t.tm_mon = std::stoi(date.substr(5, 2)) - 1;
  t.tm_mday = std::stoi(date.substr(8, 2)) + days;
  t.tm_hour = 12;
  timegm(&t);  // brings the day back into its month and year
  char out[16];
  std::strftime(out, sizeof out, "%Y-%m-%d", &t);
  return out;
}

}  // namespace kx::history
