#pragma once
// Numbers as a text shows them, exactly: digits times a power of ten. A verdict compares the
// figures its reasons print, so that a reason never says "below" of two equal figures nor
// "meets" of a smaller one. No Qt.

#include <cstdint>
#include <initializer_list>
#include <string>

namespace kx {

// The value digits * 10^exponent; the sign is the digits'.
struct Figure {
  int64_t digits = 0;
  int exponent = 0;
};

// `x` rounded (half away from zero) to a multiple of 10^exponent.
Figure roundedFigure(double x, int exponent);
// `x` rounded to `significant` figures (1 to 15): 999.96 to three is 1.00e3.
Figure significantFigure(double x, int significant);
// -1, 0 or 1 as `a` is below, equal to or above `b`, exactly.
int compareFigures(const Figure& a, const Figure& b);
// The figure's value as a double (for the numbers no text shows).
double figureValue(const Figure& f);

// The figure in units of 10^unitExponent, with the decimals its exponent holds: (9996, 4) in
// units of 10^6 is "99.96".
std::string figureText(const Figure& f, int unitExponent);
// The figure of ohms with the unit that suits it: "850 kΩ", "1.00 GΩ" (UTF-8).
std::string ohmsFigureText(const Figure& f);

// A limit as it is shown: the fewest figures, three at least, that give it exactly; ratios with
// the fewest decimals, two at least, that give it exactly.
Figure ohmsLimitFigure(double ohms);
Figure ratioLimitFigure(double ratio);

// A resistance shown against limits. It is judged rounded to each limit's own last figure, or to
// the limit's sixth figure where the limit has fewer (so within about a millionth of a limit it
// counts as equal); shown with three figures, or more where three would not show that order,
// or to the limit's precision where it equals a limit there without being exactly equal.
Figure ohmsFigureAgainst(double ohms, std::initializer_list<double> limits);
// A ratio shown against a limit: two decimals, or as many as the limit shows.
Figure ratioFigureAgainst(double ratio, double limit);

}  // namespace kx
