#include "analysis/TestRuns.h"

#include <cmath>
#include <limits>

namespace kx {
namespace {

constexpr std::string_view kTestPrefix = "IR:";
constexpr int64_t kNeighbourMs = 5000;  // how far a neighbour of a mark may lie from it

// The value at `tMs` on the line through two readings, on a log scale where both are above 0.
double interpolate(int64_t tMs, int64_t t0, double r0, int64_t t1, double r1) {
  const double f = static_cast<double>(tMs - t0) / static_cast<double>(t1 - t0);
  if (r0 > 0 && r1 > 0) return std::exp(std::log(r0) + (std::log(r1) - std::log(r0)) * f);
  return r0 + (r1 - r0) * f;
}

std::optional<double> ratio(const std::optional<double>& top, const std::optional<double>& bottom) {
  if (!top || !bottom || *bottom <= 0) return std::nullopt;
  return *top / *bottom;
}

}  // namespace

bool isTestFunction(std::string_view function) {
  return function.starts_with(kTestPrefix);
}

std::optional<int> testVoltageOf(std::string_view function) {
  if (!isTestFunction(function)) return std::nullopt;
  std::string_view s = function.substr(kTestPrefix.size());
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  int v = 0, digits = 0;
  while (!s.empty() && s.front() >= '0' && s.front() <= '9' && digits < 6) {
    v = v * 10 + (s.front() - '0');
    s.remove_prefix(1);
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return v;
}

TestRunFinder::TestRunFinder(TestRunOptions options) : options_(std::move(options)) {}

std::optional<double> TestRunFinder::readOhms(std::optional<std::string_view> value,
                                              std::optional<std::string_view> unit) {
  const bool same = unitKnown_ && unit.has_value() == lastUnitText_.has_value() &&
                    (!unit || *unit == *lastUnitText_);
  if (!same) {
    unitKnown_ = true;
    lastUnitText_ = unit ? std::optional<std::string>(*unit) : std::nullopt;
    lastUnit_ = unit ? classifyUnit(*unit) : std::nullopt;
  }
  if (!lastUnit_ || lastUnit_->family != UnitFamily::Ohms || !value) return std::nullopt;
  const std::optional<double> v = readChartValue(*value, options_.decimalSymbol);
  if (!v) return std::nullopt;
  return *v * lastUnit_->factor;
}

// Called for nearly every record of a long run: inline.
inline bool TestRunFinder::tooLongAfterLast(int64_t at) const {
  return static_cast<double>(at - lastMs_) > options_.maxGapS * 1000.0;
}

inline void TestRunFinder::lengthen(const Entry& e, int64_t at) {
  run_.lastRow = e.row;
  run_.lastNo = e.hasNo ? std::optional(e.no) : std::nullopt;
  run_.endMs = e.timeMs;
  ++run_.records;
  lastMs_ = at;
}

void TestRunFinder::add(size_t row, std::optional<int32_t> no, std::optional<int32_t> timeMs,
                        std::optional<std::string_view> value, std::optional<std::string_view> unit,
                        std::optional<std::string_view> function) {
  Entry e;
  e.row = row;
  e.hasNo = no.has_value();
  e.no = no.value_or(0);
  e.timeMs = timeMs.value_or(-1);
  e.function = function;
  if (timeMs && function && isTestFunction(*function))
    e.ohms = readOhms(value, unit).value_or(std::numeric_limits<double>::quiet_NaN());
  add(e);
}

void TestRunFinder::add(const Entry& e) {
  const std::optional<std::string_view>& function = e.function;
  if (e.timeMs < 0) {  // no place in time: it ends a run and starts none
    closeRun();
    return;
  }
  const int64_t at = clock_.elapsed(e.timeMs);
  if (!function || !isTestFunction(*function)) {
    closeRun();
    return;
  }
  // An open run is that of the record before: its function is the same one when told so.
  if (open_ && ((!e.sameFunction && *function != run_.function) || tooLongAfterLast(at)))
    closeRun();
  if (!open_) {
    open_ = true;
    run_ = TestRun{};
    run_.firstRow = e.row;
    run_.firstNo = e.hasNo ? std::optional(e.no) : std::nullopt;
    run_.startMs = e.timeMs;
    // `at` counts from the first record's time of day: from that day's midnight it is this.
    run_.startDay = static_cast<int32_t>((clock_.startMs() + at) / 86'400'000);
    run_.function = std::string(*function);
    run_.testVoltageV = testVoltageOf(*function);
    runStartMs_ = at;
    markState_ = {};
  }
  lengthen(e, at);
  place(at - runStartMs_, e.ohms);
}

bool TestRunFinder::extend(const Entry& e) {
  // Times only grow within a run: once the last mark has a reading after it, later readings
  // change no mark.
  if (!open_ || !markState_.back().after || e.timeMs < 0 || !clock_.started()) return false;
  const int64_t at = clock_.peek(e.timeMs);
  if (tooLongAfterLast(at)) return false;
  clock_.elapsed(e.timeMs);
  lengthen(e, at);
  return true;
}

void TestRunFinder::place(int64_t tMs, double ohms) {
  const Reading r{tMs, ohms};
  for (size_t m = 0; m < kTestMarksS.size(); ++m) {
    const int64_t markMs = int64_t{kTestMarksS[m]} * 1000;
    MarkState& s = markState_[m];
    if (r.tMs < markMs)
      s.before = r;
    else if (r.tMs == markMs && !s.exact)
      s.exact = r;
    else if (r.tMs > markMs && !s.after)
      s.after = r;
  }
}

void TestRunFinder::closeRun() {
  if (!open_) return;
  open_ = false;
  runs_.push_back(completed(std::move(run_)));
}

TestRun TestRunFinder::completed(TestRun run) const {
  run.durationS = static_cast<double>(lastMs_ - runStartMs_) / 1000.0;
  for (size_t m = 0; m < kTestMarksS.size(); ++m) {
    const int64_t markMs = int64_t{kTestMarksS[m]} * 1000;
    const MarkState& s = markState_[m];
    if (s.exact) {
      if (!std::isnan(s.exact->ohms)) run.marks[m] = s.exact->ohms;
    } else if (s.before && s.after && markMs - s.before->tMs <= kNeighbourMs &&
               s.after->tMs - markMs <= kNeighbourMs && !std::isnan(s.before->ohms) &&
               !std::isnan(s.after->ohms)) {
      run.marks[m] =
          interpolate(markMs, s.before->tMs, s.before->ohms, s.after->tMs, s.after->ohms);
    }
  }
  run.dar = ratio(run.at(TestMark::R60), run.at(TestMark::R30));
  run.pi = ratio(run.at(TestMark::R600), run.at(TestMark::R60));
  return run;
}

std::optional<TestRun> TestRunFinder::openRun() const {
  if (!open_) return std::nullopt;
  return completed(run_);
}

std::vector<TestRun> TestRunFinder::runsSoFar() const {
  std::vector<TestRun> out;
  out.reserve(runs_.size() + 1);
  out.insert(out.end(), runs_.begin(), runs_.end());
  if (auto open = openRun()) out.push_back(std::move(*open));
  return out;
}

std::vector<TestRun> TestRunFinder::finish() {
  closeRun();
  std::vector<TestRun> out = std::move(runs_);
  *this = TestRunFinder(std::move(options_));
  return out;
}

namespace {

template <typename Rows>
std::vector<TestRun> runsOf(const Rows& rows, const TestRunOptions& options) {
  TestRunFinder finder(options);
  const size_t n = rows.count();
  for (size_t r = 0; r < n; ++r) {
    const RecordFields f = rows.fields(r);
    finder.add(r, f.no, f.timeMs, f.texts[0], f.texts[1], f.texts[2]);
  }
  return finder.finish();
}

}  // namespace

std::vector<TestRun> findTestRuns(const RecordTable& table, const TestRunOptions& options) {
  return runsOf(table, options);
}

std::vector<TestRun> findTestRuns(const RecordView& rows, const TestRunOptions& options) {
  return runsOf(rows, options);
}

int32_t lastRecordDay(const RecordView& rows) {
  ElapsedClock clock;
  int64_t last = 0;
  for (size_t r = 0; r < rows.count(); ++r)
    if (const auto t = rows.timeMs(r)) last = clock.elapsed(*t);
  return clock.started() ? static_cast<int32_t>((clock.startMs() + last) / 86'400'000) : 0;
}

std::vector<CurvePoint> testRunCurve(const RecordView& rows, const TestRun& run,
                                     std::string_view decimalSymbol) {
  std::vector<CurvePoint> out;
  if (run.records == 0 || run.lastRow >= rows.count()) return out;
  out.reserve(run.records);
  ElapsedClock clock;
  for (size_t r = run.firstRow; r <= run.lastRow; ++r) {
    const RecordFields f = rows.fields(r);
    if (!f.timeMs) continue;
    const double t = static_cast<double>(clock.elapsed(*f.timeMs)) / 1000.0;
    std::optional<double> ohms;
    if (f.texts[0] && f.texts[1]) {
      const auto unit = classifyUnit(*f.texts[1]);
      if (unit && unit->family == UnitFamily::Ohms)
        if (const auto v = readChartValue(*f.texts[0], decimalSymbol)) ohms = *v * unit->factor;
    }
    out.push_back({t, ohms.value_or(std::numeric_limits<double>::quiet_NaN())});
  }
  return out;
}

}  // namespace kx
