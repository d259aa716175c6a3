#include <gtest/gtest.h>
#include <locale.h>

#include <ctime>
#include <string>

#include "records/TimeText.h"

namespace kx {
namespace {

TEST(TimeText, FormatsAndParsesInTheGivenFormat) {
  const struct {
    const char* format;
    int32_t ms;
    const char* text;
  } cases[] = {
      {"%H:%M:%S", 14 * 3600000 + 5 * 60000 + 9123, "14:05:09"},
      {"%H:%M:%S", 0, "00:00:00"},
      {"%H:%M:%S", 86399999, "23:59:59"},
      {"%I:%M:%S %p", 13 * 3600000, "01:00:00 PM"},
      {"%I:%M:%S %p", 0, "12:00:00 AM"},
      {"%T", 3723000, "01:02:03"},
  };
  for (const auto& c : cases) {
    TimeText tt(c.format);
    EXPECT_EQ(tt.text(c.ms), c.text) << c.format;
    EXPECT_EQ(tt.parse(c.text), c.ms / 1000 * 1000) << c.format;
  }
}

// "%H:%M:%S" and "%T" are written without strftime: every second of the day, and later ones
// too, must read as strftime writes it.
TEST(TimeText, PlainFormatWritesWhatStrftimeWrites) {
  const TimeText plain("%H:%M:%S"), t("%T");
  for (int32_t s = 0; s < 40 * 3600; s += (s < 86400 ? 1 : 7)) {
    std::tm tm{};
    tm.tm_hour = s / 3600;
    tm.tm_min = s / 60 % 60;
    tm.tm_sec = s % 60;
    tm.tm_mday = 1;
    tm.tm_year = 100;
    char buf[64];
    const std::string expected(buf, std::strftime(buf, sizeof buf, "%H:%M:%S", &tm));
    ASSERT_EQ(plain.text(s * 1000 + 999), expected) << s;
    ASSERT_EQ(t.text(s * 1000), expected) << s;
  }
}

TEST(TimeText, RejectsWhatSavingNeverWrites) {
  TimeText tt("%H:%M:%S");
  for (const char* bad : {"", "NULL", "14:05", "14:05:09x", "25:00:00", "14:05:09.123", "abc"})
    EXPECT_FALSE(tt.parse(bad)) << bad;
}

TEST(TimeText, ShortDateIsTheCLibrarysOfLcTime) {
  const std::string saved = setlocale(LC_TIME, nullptr);
  ASSERT_TRUE(setlocale(LC_TIME, "C.UTF-8"));
  EXPECT_EQ(shortDateText(2026, 12, 12), "12/12/26");
  EXPECT_EQ(shortDateText(2024, 3, 5), "03/05/24");
  if (setlocale(LC_TIME, "de_DE.UTF-8")) {
    EXPECT_EQ(shortDateText(2024, 3, 5), "05.03.2024");
  }
  setlocale(LC_TIME, saved.c_str());
}

TEST(TimeText, LocalTimeOfDayIsInRange) {
  const int32_t ms = localTimeOfDayMs();
  EXPECT_GE(ms, 0);
  EXPECT_LT(ms, 86400000);
}

}  // namespace
}  // namespace kx
