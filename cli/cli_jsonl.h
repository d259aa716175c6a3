#pragma once
// kx3816-cli log --jsonl: one record as a line of JSON for other programs, its texts in UTF-8.

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

#include "records/RecordTable.h"
#include "records/TimeText.h"

namespace kx::cli {

// The local date and time of a record made at `now` with the time of day `timeMs`, in ISO 8601
// with milliseconds and the offset from UTC ("2026-03-01T14:05:09.250+01:00"). A time of day
// more than twelve hours after now's belongs to the day before (a record made just before
// midnight and written just after it).
std::string isoLocalDateTime(int32_t timeMs, std::time_t now);

// {"no":..,"time":..,"datetime":..,"value":..,"value_text":..,"unit":..,"function":..,
// "remark":..} without the line end. `value` is the Value read as the chart reads it (with "."
// or `decimalSymbol`), or null; a field without a value is null.
std::string recordJsonLine(const RecordTable& table, std::size_t row, const TimeText& timeText,
                           std::string_view decimalSymbol, std::time_t now);

}  // namespace kx::cli
