// The record table the chart and Trend benchmarks draw: a reading every half second, as the
// meter sends them: runs of volts, then insulation tests whose resistance rises over minutes,
// an "OL" now and then. Ten million records span 58 days, so the clock wraps.
#pragma once

#include <cstdio>

#include "records/RecordTable.h"

namespace kx::bench {

inline void fillMeterReadings(RecordTable& t, size_t n) {
  char value[16];
  for (size_t i = 0; i < n; ++i) {
    const size_t phase = i % 2000;
    const char* unit = "V";
    if (phase < 400) {
      std::snprintf(value, sizeof value, "%zu.%zu", 228 + i % 5, i % 10);
    } else if (i % 997 == 0) {
      std::snprintf(value, sizeof value, "OL");
      unit = "G\xA6\xB8";
    } else {
      const size_t r = 5 + (phase - 400) * 3;
      std::snprintf(value, sizeof value, "%zu.%03zu", r / 1000, r % 1000);
      unit = "G\xA6\xB8";
    }
    t.append(static_cast<int32_t>(i + 1), static_cast<int32_t>(i * 500 % kMsPerDay), value, unit,
             "IR:1000V 40G\xA6\xB8", "Continuous");
  }
}

// One table of n records, kept between the benchmarks of a size (filling ten million takes
// seconds); asking for another size replaces it.
inline const RecordTable& meterTable(size_t n) {
  static size_t filled = 0;
  static auto* t = new RecordTable;
  if (filled != n) {
    delete t;
    t = new RecordTable;
    fillMeterReadings(*t, n);
    filled = n;
  }
  return *t;
}

}  // namespace kx::bench
