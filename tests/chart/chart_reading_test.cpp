// Value texts read as numbers with either decimal symbol, and unit texts sorted into the
// families that share an axis.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "chart/ChartReading.h"

namespace kx {
namespace {

TEST(ChartReading, ValueTexts) {
  struct Case {
    const char* text;
    const char* symbol;
    std::optional<double> expected;
  };
  const Case cases[] = {
      // Numbers with the system symbol, with the dot, signs and blanks.
      {"1.234", ".", 1.234},
      {"1,234", ",", 1.234},
      {"1.234", ",", 1.234},  // a dot is read whatever the system symbol
      {"-0.056", ".", -0.056},
      {"-0,056", ",", -0.056},
      {"+12.5", ".", 12.5},
      {" 230.5\t", ".", 230.5},
      {"0.000", ".", 0.0},  // a real zero is a value
      {"12.", ".", 12.0},
      {".5", ".", 0.5},
      {"1999", ",", 1999.0},
      {"123456789012345678901.5", ".", 123456789012345678901.5},  // more digits than a meter's
      {"0.0000000000000000000000015", ".", 1.5e-24},
      {"1\xD9\xAB"
       "5",
       "\xD9\xAB", 1.5},  // a symbol of more than one byte
      // Not numbers: gaps, never zero.
      {"OL", ".", std::nullopt},
      {"0L", ".", std::nullopt},
      {"-OL-", ".", std::nullopt},
      {"----", ".", std::nullopt},
      {"-", ".", std::nullopt},
      {"+.", ".", std::nullopt},
      {"", ".", std::nullopt},
      {"   ", ".", std::nullopt},
      {"NULL", ".", std::nullopt},
      {"1,234", ".", std::nullopt},  // a comma is no decimal symbol here
      {"1.2.3", ".", std::nullopt},
      {"1,2.3", ",", std::nullopt},
      {"- 1.2", ".", std::nullopt},
      {"--1.2", ".", std::nullopt},
      {"1e3", ".", std::nullopt},
      {"12 V", ".", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "' with '" + c.symbol + "'");
    const std::optional<double> v = readChartValue(c.text, c.symbol);
    ASSERT_EQ(v.has_value(), c.expected.has_value());
    if (v) {
      EXPECT_DOUBLE_EQ(*v, *c.expected);
    }
  }
  EXPECT_TRUE(std::signbit(*readChartValue("-0.000", ".")));
  EXPECT_FALSE(readChartValue(std::string(400, '9'), ".").has_value()) << "beyond a double";
}

TEST(ChartReading, UnitFamilies) {
  struct Case {
    const char* unit;
    std::optional<UnitFamily> family;
    double factor;
  };
  const Case cases[] = {
      {"V", UnitFamily::Volts, 1},
      {"\xA6\xB8", UnitFamily::Ohms, 1},
      {"k\xA6\xB8", UnitFamily::Ohms, 1e3},
      {"M\xA6\xB8", UnitFamily::Ohms, 1e6},
      {"G\xA6\xB8", UnitFamily::Ohms, 1e9},
      {"T\xA6\xB8", UnitFamily::Ohms, 1e12},
      {" M\xA6\xB8 ", UnitFamily::Ohms, 1e6},
      {"", std::nullopt, 0},
      {"NULL", std::nullopt, 0},
      {"mV", std::nullopt, 0},
      {"v", std::nullopt, 0},
      {"\xA6\xB8M", std::nullopt, 0},
      {"X\xA6\xB8", std::nullopt, 0},
      {"M\xCE\xA9", std::nullopt, 0},  // UTF-8 ohm sign: not how the meter and files write it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    const auto u = classifyUnit(c.unit);
    ASSERT_EQ(u.has_value(), c.family.has_value());
    if (!u) continue;
    EXPECT_EQ(u->family, *c.family);
    EXPECT_EQ(u->factor, c.factor);
  }
}

}  // namespace
}  // namespace kx
