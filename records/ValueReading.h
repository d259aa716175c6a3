#pragma once
// Reading the record table's texts as values: a Value text as a number, a Unit text as the
// family of units it belongs to and the factor to that family's base unit, and the times of
// day as time elapsed. The chart and the analysis of test runs read the table alike. No Qt.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kx {

// A Value text as a number: blanks around it allowed, an optional "+" or "-", digits with at
// most one decimal symbol ("." or `decimalSymbol`, the system's), at least one digit. Any other
// text ("OL", dashes, an empty text, "NULL") is not a number: a gap in the chart, never zero.
std::optional<double> readChartValue(std::string_view text, std::string_view decimalSymbol);

enum class UnitFamily { Volts, Ohms };
inline constexpr int kUnitFamilyCount = 2;

struct ChartUnit {
  UnitFamily family;
  double factor;  // value times factor gives volts or ohms
};

// "V" is volts; the ohm sign (code page 936 bytes A6 B8) alone or after "k", "M", "G" or "T"
// is ohms. Blanks around the text are ignored. Any other unit has no family.
std::optional<ChartUnit> classifyUnit(std::string_view unit);

// The time elapsed since the first time of day it was given, in milliseconds. A time of day
// earlier than the one before it means a day has passed.
class ElapsedClock {
 public:
  bool started() const { return started_; }
  int32_t startMs() const { return startMs_; }
  int64_t elapsed(int32_t timeMs) {
    if (!started_) {
      started_ = true;
      startMs_ = timeMs;
    } else if (timeMs < previousMs_) {
      dayOffsetMs_ += kMsPerDayOfClock;
    }
    previousMs_ = timeMs;
    return dayOffsetMs_ + timeMs - startMs_;
  }
  // What elapsed(timeMs) would give, once started, without taking the time.
  int64_t peek(int32_t timeMs) const {
    return dayOffsetMs_ + (timeMs < previousMs_ ? kMsPerDayOfClock : 0) + timeMs - startMs_;
  }

 private:
  static constexpr int64_t kMsPerDayOfClock = 86'400'000;
  bool started_ = false;
  int32_t startMs_ = 0;
  int32_t previousMs_ = 0;
  int64_t dayOffsetMs_ = 0;
};

}  // namespace kx
