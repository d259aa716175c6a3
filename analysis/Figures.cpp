#include "analysis/Figures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace kx {
namespace {

constexpr int kMaxDigits = 15;  // what a double holds exactly
// A resistance is compared with a limit to the limit's own last figure, or to its sixth figure
// where it has fewer: within about a millionth of a limit it counts as equal.
constexpr int kComparedFigures = 6;

double powerOfTen(int n) {
  // Exact up to 10^22; beyond, as near as pow gets.
  static const double kTable[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  return n >= 0 && n <= 22 ? kTable[n] : std::pow(10.0, n);
}

// x / 10^exponent, with an exact power of ten on either side.
double scaled(double x, int exponent) {
  return exponent >= 0 ? x / powerOfTen(exponent) : x * powerOfTen(-exponent);
}

int digitCount(int64_t n) {
  int count = 1;
  for (n = std::llabs(n); n >= 10; n /= 10) ++count;
  return count;
}

bool nearlyEqual(double a, double b) {
  return std::fabs(a - b) <= 1e-12 * std::max(std::fabs(a), std::fabs(b));
}

int trueOrder(double a, double b) {
  return nearlyEqual(a, b) ? 0 : a < b ? -1 : 1;
}

// The power of ten a value is rounded to before it is compared with `limit`.
int comparedExponent(const Figure& limit) {
  return std::min(limit.exponent, digitCount(limit.digits) + limit.exponent - kComparedFigures);
}

}  // namespace

Figure roundedFigure(double x, int exponent) {
  if (!std::isfinite(x)) return {};
  const double s = scaled(x, exponent);
  if (std::fabs(s) >= powerOfTen(kMaxDigits)) return significantFigure(x, kMaxDigits);
  return {std::llround(s), exponent};
}

Figure significantFigure(double x, int significant) {
  significant = std::clamp(significant, 1, kMaxDigits);
  if (!std::isfinite(x) || x == 0) return {0, 1 - significant};
  const auto limit = static_cast<int64_t>(powerOfTen(significant));
  int e = static_cast<int>(std::floor(std::log10(std::fabs(x)))) - significant + 1;
  int64_t d = std::llround(scaled(x, e));
  if (std::llabs(d) >= limit) {
    // Rounded up to the next power of ten: 999.96 is 1.00e3.
    d = std::llround(scaled(x, ++e));
  } else if (std::llabs(d) < limit / 10) {
    const int64_t finer = std::llround(scaled(x, e - 1));
    if (std::llabs(finer) < limit) {
      d = finer;
      --e;
    }
  }
  return {d, e};
}

int compareFigures(const Figure& a, const Figure& b) {
  const int signA = a.digits > 0 ? 1 : a.digits < 0 ? -1 : 0;
  const int signB = b.digits > 0 ? 1 : b.digits < 0 ? -1 : 0;
  if (signA != signB || signA == 0) return signA < signB ? -1 : signA > signB ? 1 : 0;
  // Same sign: compare the magnitudes, then the digits scaled to one length.
  const int na = digitCount(a.digits), nb = digitCount(b.digits);
  int order = 0;
  if (na + a.exponent != nb + b.exponent) {
    order = na + a.exponent < nb + b.exponent ? -1 : 1;
  } else {
    const int n = std::max(na, nb);
    const int64_t x = std::llabs(a.digits) * static_cast<int64_t>(powerOfTen(n - na));
    const int64_t y = std::llabs(b.digits) * static_cast<int64_t>(powerOfTen(n - nb));
    order = x < y ? -1 : x > y ? 1 : 0;
  }
  return signA > 0 ? order : -order;
}

double figureValue(const Figure& f) {
  const auto d = static_cast<double>(f.digits);
  return f.exponent >= 0 ? d * powerOfTen(f.exponent) : d / powerOfTen(-f.exponent);
}

std::string figureText(const Figure& f, int unitExponent) {
  std::string digits = std::to_string(std::llabs(f.digits));
  if (f.exponent >= unitExponent) {
    if (f.digits != 0) digits.append(static_cast<size_t>(f.exponent - unitExponent), '0');
  } else {
    const auto decimals = static_cast<size_t>(unitExponent - f.exponent);
    if (digits.size() <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
    digits.insert(digits.size() - decimals, 1, '.');
  }
  return f.digits < 0 ? "-" + digits : digits;
}

std::string ohmsFigureText(const Figure& f) {
  static const char* const kUnits[] = {"\u03A9", "k\u03A9", "M\u03A9", "G\u03A9", "T\u03A9"};
  const int leading = f.digits == 0 ? 0 : digitCount(f.digits) - 1 + f.exponent;
  const int step = std::clamp(leading >= 0 ? leading / 3 : -1, 0, 4);
  return figureText(f, step * 3) + " " + kUnits[step];
}

Figure ohmsLimitFigure(double ohms) {
  for (int s = 3; s < kMaxDigits; ++s) {
    const Figure f = significantFigure(ohms, s);
    if (nearlyEqual(figureValue(f), ohms)) return f;
  }
  return significantFigure(ohms, kMaxDigits);
}

Figure ratioLimitFigure(double ratio) {
  for (int decimals = 2; decimals < kMaxDigits; ++decimals) {
    const Figure f = roundedFigure(ratio, -decimals);
    if (nearlyEqual(figureValue(f), ratio) || digitCount(f.digits) >= kMaxDigits) return f;
  }
  return roundedFigure(ratio, -kMaxDigits);
}

Figure ohmsFigureAgainst(double ohms, std::initializer_list<double> limits) {
  struct Side {
    Figure limit;
    int judged;  // the order of the value rounded to the limit's precision
  };
  std::vector<Side> sides;
  for (const double limit : limits) {
    const Figure l = ohmsLimitFigure(limit);
    sides.push_back({l, compareFigures(roundedFigure(ohms, comparedExponent(l)), l)});
  }
  const auto showsEverySide = [&](const Figure& f) {
    return std::all_of(sides.begin(), sides.end(),
                       [&](const Side& s) { return compareFigures(f, s.limit) == s.judged; });
  };
  // Equal to a limit at its precision but not exactly: shown to that precision ("100.000 MΩ").
  size_t i = 0;
  for (const double limit : limits) {
    const Side& s = sides[i++];
    if (s.judged != 0 || trueOrder(ohms, limit) == 0) continue;
    const Figure f = roundedFigure(ohms, comparedExponent(s.limit));
    if (showsEverySide(f)) return f;
  }
  // Otherwise the fewest figures, three at least, that show on which side of each limit it is.
  for (int s = 3; s < kMaxDigits; ++s) {
    const Figure f = significantFigure(ohms, s);
    if (showsEverySide(f)) return f;
  }
  return significantFigure(ohms, kMaxDigits);
}

Figure ratioFigureAgainst(double ratio, double limit) {
  return roundedFigure(ratio, std::min(-2, ratioLimitFigure(limit).exponent));
}

}  // namespace kx
