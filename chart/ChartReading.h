#pragma once
// Reading the record table's texts as chart values: a Value text as a number, a Unit text as
// the family of units it belongs to and the factor to that family's base unit. No Qt.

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

}  // namespace kx
