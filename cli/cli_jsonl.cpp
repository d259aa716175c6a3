#include "cli/cli_jsonl.h"

#include <charconv>
#include <cstdio>
#include <optional>

#include "chart/ChartReading.h"
#include "core/Cp936.h"
#include "lcd/DecodeJson.h"

namespace kx::cli {
namespace {

std::string textOrNull(const RecordTable& table, std::size_t row, Field f) {
  const auto text = table.text(row, f);
  return text ? lcd::jsonString(cp936ToUtf8(*text)) : std::string("null");
}

}  // namespace

std::string isoLocalDateTime(int32_t timeMs, std::time_t now) {
  std::tm today{};
  localtime_r(&now, &today);
  const int32_t nowMs = (today.tm_hour * 3600 + today.tm_min * 60 + today.tm_sec) * 1000;
  std::tm t = today;
  if (timeMs - nowMs > kMsPerDay / 2) --t.tm_mday;  // mktime brings the date back in range
  t.tm_hour = timeMs / 3'600'000;
  t.tm_min = timeMs / 60'000 % 60;
  t.tm_sec = timeMs / 1000 % 60;
  t.tm_isdst = -1;
  const std::time_t when = std::mktime(&t);
  std::tm local{};
  localtime_r(&when, &local);
  const long offset = local.tm_gmtoff / 60;  // minutes east of UTC
  const long a = offset < 0 ? -offset : offset;
  char out[96];
  std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02ld:%02ld",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                local.tm_sec, static_cast<int>(timeMs % 1000), offset < 0 ? '-' : '+', a / 60,
                a % 60);
  return out;
}

std::string recordJsonLine(const RecordTable& table, std::size_t row, const TimeText& timeText,
                           std::string_view decimalSymbol, std::time_t now) {
  const auto no = table.no(row);
  const auto ms = table.timeMs(row);
  const auto valueText = table.text(row, Field::Value);
  const std::optional<double> value =
      valueText ? readChartValue(*valueText, decimalSymbol) : std::nullopt;

  std::string out = "{\"no\":";
  out += no ? std::to_string(*no) : "null";
  out += ",\"time\":";
  out += ms ? lcd::jsonString(timeText.text(*ms)) : "null";
  out += ",\"datetime\":";
  out += ms ? lcd::jsonString(isoLocalDateTime(*ms, now)) : "null";
  out += ",\"value\":";
  if (value) {
    char number[32];
    const auto end = std::to_chars(number, number + sizeof number, *value).ptr;
    out.append(number, end);
  } else {
    out += "null";
  }
  out += ",\"value_text\":" + textOrNull(table, row, Field::Value);
  out += ",\"unit\":" + textOrNull(table, row, Field::Unit);
  out += ",\"function\":" + textOrNull(table, row, Field::V_Range);
  out += ",\"remark\":" + textOrNull(table, row, Field::I_Range);
  return out + "}";
}

}  // namespace kx::cli
