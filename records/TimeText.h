#pragma once
// The time of day as the user's locale writes it (LC_TIME, the locale's time format),
// without milliseconds: the display text of the Time field, also in text files.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kx {

class TimeText {
 public:
  // The format of the process's LC_TIME locale at the moment of the call.
  static TimeText fromLocale();
  explicit TimeText(std::string strftimeFormat)
      : format_(std::move(strftimeFormat)), plain_(format_ == "%H:%M:%S" || format_ == "%T") {}

  const std::string& format() const { return format_; }
  // Whether the format is "%H:%M:%S" (or "%T").
  bool plain() const { return plain_; }
  // Milliseconds since midnight to text; the milliseconds are not shown.
  std::string text(int32_t ms) const;
  // In the "%H:%M:%S" format, a time within 100 hours as its eight ASCII bytes into `to`,
  // without strftime; false (and nothing written) for any other format or time.
  bool plainText(int32_t ms, char* to) const;
  // Text back to milliseconds since midnight; only the whole text in this format counts.
  std::optional<int32_t> parse(std::string_view text) const;

 private:
  std::string format_;
  bool plain_;  // "%H:%M:%S", written without strftime
};

// A date in the C library's short date form of the process's LC_TIME locale (D_FMT), the
// same source as the time texts: "12/12/26" in the C locale.
std::string shortDateText(int year, int month, int day);

// The current local time of day in milliseconds since midnight.
int32_t localTimeOfDayMs();

}  // namespace kx
