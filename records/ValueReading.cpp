#include "records/ValueReading.h"

#include <cmath>
#include <cstdint>

namespace kx {
namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// Powers of ten that a double holds exactly: dividing by them rounds correctly.
constexpr double kTens[] = {1,    1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

}  // namespace

std::optional<double> readChartValue(std::string_view text, std::string_view decimalSymbol) {
  std::string_view s = trimmed(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // Digits gather in an integer (no chain of floating-point operations); beyond 19 digits, which
  // no meter shows, in a double.
  uint64_t mantissa = 0;
  double big = 0;
  int digits = 0, fraction = 0;
  bool symbolSeen = false;
  while (!s.empty()) {
    const char c = s.front();
    if (c >= '0' && c <= '9') {
      const auto d = static_cast<unsigned>(c - '0');
      if (digits < 19)
        mantissa = mantissa * 10 + d;
      else
        big = (digits == 19 ? static_cast<double>(mantissa) : big) * 10 + d;
      ++digits;
      if (symbolSeen) ++fraction;
      s.remove_prefix(1);
      continue;
    }
    if (symbolSeen) return std::nullopt;
    if (c == '.') {
      s.remove_prefix(1);
    } else if (!decimalSymbol.empty() && s.starts_with(decimalSymbol)) {
      s.remove_prefix(decimalSymbol.size());
    } else {
      return std::nullopt;
    }
    symbolSeen = true;
  }
  if (digits == 0) return std::nullopt;
  const double m = digits > 19 ? big : static_cast<double>(mantissa);
  const double v = fraction < static_cast<int>(std::size(kTens)) ? m / kTens[fraction]
                                                                 : m / std::pow(10.0, fraction);
  if (!std::isfinite(v)) return std::nullopt;  // hundreds of digits: no reading
  return negative ? -v : v;
}

std::optional<ChartUnit> classifyUnit(std::string_view unit) {
  static constexpr std::string_view kOhm = "\xA6\xB8";
  const std::string_view s = trimmed(unit);
  if (s == "V") return ChartUnit{UnitFamily::Volts, 1};
  if (!s.ends_with(kOhm)) return std::nullopt;
  const std::string_view prefix = s.substr(0, s.size() - kOhm.size());
  if (prefix.empty()) return ChartUnit{UnitFamily::Ohms, 1};
  if (prefix == "k") return ChartUnit{UnitFamily::Ohms, 1e3};
  if (prefix == "M") return ChartUnit{UnitFamily::Ohms, 1e6};
  if (prefix == "G") return ChartUnit{UnitFamily::Ohms, 1e9};
  if (prefix == "T") return ChartUnit{UnitFamily::Ohms, 1e12};
  return std::nullopt;
}

}  // namespace kx
