#pragma once
// Test runs of the record table: consecutive records of one insulation-test function ("IR:")
// with no long pause between neighbours, and the resistances at the moments an insulation test
// is judged by (15 s, 30 s, 1 min and 10 min after the run's first record), with the dielectric
// absorption ratio DAR = R60 / R30 and the polarisation index PI = R600 / R60. Found in one
// pass over the table. No Qt.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/RecordTable.h"
#include "records/ValueReading.h"

namespace kx {

// The seconds after a run's start at which the resistance is taken.
inline constexpr std::array<int, 4> kTestMarksS = {15, 30, 60, 600};
enum class TestMark { R15 = 0, R30, R60, R600 };

struct TestRun {
  size_t firstRow = 0, lastRow = 0;  // rows of the table (or view), both in the run
  std::optional<int32_t> firstNo, lastNo;
  int32_t startMs = 0, endMs = 0;  // times of day of the first and the last record
  int32_t startDay = 0;            // days from the first timed record's day to the run's start
  double durationS = 0;            // from the first record to the last
  std::string function;            // the Function text, as stored (code page 936)
  std::optional<int> testVoltageV;
  size_t records = 0;
  std::array<std::optional<double>, kTestMarksS.size()> marks;  // ohms, by TestMark
  std::optional<double> dar, pi;

  const std::optional<double>& at(TestMark m) const { return marks[static_cast<size_t>(m)]; }
};

struct TestRunOptions {
  double maxGapS = 5;  // a longer pause between neighbours ends a run
  // The system's decimal symbol; "." is read as well.
  std::string decimalSymbol = ".";
};

// Whether a Function text is that of an insulation test, and its test voltage ("IR:1000V ..."
// is 1000 V; the number after "IR:").
bool isTestFunction(std::string_view function);
std::optional<int> testVoltageOf(std::string_view function);

// Takes the records one by one, in table order. A run is a stretch of records that all carry
// the same insulation-test Function text, each with a time, none more than maxGapS after the
// one before; a record of another function, one without a time, or a longer pause ends it.
// The time runs on across midnight: a time of day earlier than the one before is the next day.
//
// The resistance at a mark is the reading at exactly that second; without one, the two
// readings either side of the mark, when both lie within 5 s of it, interpolated on a log
// scale. A reading that is not a number of ohms (OL, dashes, another unit) never gives a value:
// when it is the reading at the mark or a neighbour of it, the mark has no value.
class TestRunFinder {
 public:
  explicit TestRunFinder(TestRunOptions options = {});

  // `row` is the record's place in the table; rows come in increasing order.
  void add(size_t row, std::optional<int32_t> no, std::optional<int32_t> timeMs,
           std::optional<std::string_view> value, std::optional<std::string_view> unit,
           std::optional<std::string_view> function);
  // One record with its value already read, in plain fields: a walk of millions of records
  // hands them over without building optionals.
  struct Entry {
    size_t row = 0;
    int32_t no = 0;
    bool hasNo = false;
    int32_t timeMs = -1;                                     // below 0: no time
    double ohms = std::numeric_limits<double>::quiet_NaN();  // NaN: not a number of ohms
    std::optional<std::string_view> function;
    bool sameFunction = false;  // the function is known to be that of the record added before
  };
  void add(const Entry& e);
  // Takes a record of the open run's function (e.function is left unread, e.ohms too) where it
  // changes nothing but the run's end: every mark has had its readings and the record follows
  // within the gap allowed. False, and nothing taken, where it has to be added whole.
  bool extend(const Entry& e);
  // The runs found; the finder starts afresh.
  std::vector<TestRun> finish();

  // While taking records: the runs ended so far, and the run still open as it would end now
  // (none when no run is open). The cost does not grow with the records taken.
  const std::vector<TestRun>& closedRuns() const { return runs_; }
  std::optional<TestRun> openRun() const;
  // Both together: what finish() would give now, without ending the pass.
  std::vector<TestRun> runsSoFar() const;

 private:
  struct Reading {
    int64_t tMs = 0;
    double ohms = 0;  // NaN: not a number of ohms
  };
  struct MarkState {
    std::optional<Reading> before, exact, after;
  };
  void closeRun();
  // `run` with its length, resistances at the marks and ratios from the readings so far.
  TestRun completed(TestRun run) const;
  void place(int64_t tMs, double ohms);
  // Whether a record at elapsed `at` comes too long after the run's last one to belong to it.
  bool tooLongAfterLast(int64_t at) const;
  // The open run ends with record `e`, at elapsed `at`.
  void lengthen(const Entry& e, int64_t at);
  std::optional<double> readOhms(std::optional<std::string_view> value,
                                 std::optional<std::string_view> unit);

  TestRunOptions options_;
  std::vector<TestRun> runs_;
  ElapsedClock clock_;
  bool open_ = false;
  TestRun run_;
  int64_t runStartMs_ = 0, lastMs_ = 0;
  std::array<MarkState, kTestMarksS.size()> markState_;
  // The unit text read last: readings mostly keep the unit of the one before.
  std::optional<std::string> lastUnitText_;
  std::optional<ChartUnit> lastUnit_;
  bool unitKnown_ = false;
};

// Every run of a table, or of the records a view holds.
std::vector<TestRun> findTestRuns(const RecordTable& table, const TestRunOptions& options = {});
std::vector<TestRun> findTestRuns(const RecordView& rows, const TestRunOptions& options = {});

// One point of a run's curve: seconds since its start and ohms; NaN ohms for a reading that is
// not a number of ohms (OL, dashes, another unit), where the curve breaks.
struct CurvePoint {
  double t;
  double ohms;
};
// Days from the first timed record's day to the last's: 0 for a recording within one day. A
// file saved after a recording that crossed midnight carries the date of its last day.
int32_t lastRecordDay(const RecordView& rows);

// The readings of `run`, for drawing its curve.
std::vector<CurvePoint> testRunCurve(const RecordView& rows, const TestRun& run,
                                     std::string_view decimalSymbol);

}  // namespace kx
