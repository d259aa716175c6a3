#pragma once
// Reads rows of the record table as charted values, by their texts' ids. No Qt.
//
// Readings mostly keep the unit of the one before, and a long recording repeats a few thousand
// value texts: the unit read last and a direct-mapped cache of values by text id spare nearly
// all of the reading. A reader serves the rows of one table (ids are the table's own).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/RecordTable.h"
#include "records/ValueReading.h"

namespace kx {

struct ChartValue {
  UnitFamily family;
  double value;  // in volts or ohms
};

class ChartValueReader {
 public:
  // Values are read with "." or `decimalSymbol`; the cache holds 2^slotBits values.
  explicit ChartValueReader(std::string_view decimalSymbol, int slotBits = 10)
      : decimalSymbol_(decimalSymbol), cache_(size_t{1} << slotBits, {kNoId, 0.0}) {}

  // Row r's value; none where its value is not a number or its unit is not charted (then
  // `otherUnit`, if given, is set: no unit counts as another unit). The row's time is not
  // looked at.
  std::optional<ChartValue> read(const RecordView& rows, size_t r, bool* otherUnit = nullptr) {
    const uint32_t unit = rows.textId(r, Field::Unit);
    if (unit != unitId_) {
      unitId_ = unit;
      unit_ = unit == 0 ? std::nullopt : classifyUnit(rows.textOfId(unit));
    }
    if (!unit_) {
      if (otherUnit) *otherUnit = true;
      return std::nullopt;
    }
    const uint32_t id = rows.textId(r, Field::Value);
    if (id == 0) return std::nullopt;
    auto& slot = cache_[id & (cache_.size() - 1)];
    if (slot.first != id) {
      const std::optional<double> v = readChartValue(rows.textOfId(id), decimalSymbol_);
      slot = {id, v ? *v : std::nan("")};
    }
    if (std::isnan(slot.second)) return std::nullopt;
    return ChartValue{unit_->family, slot.second * unit_->factor};
  }

  // Forgets every value read: the ids now stand for other texts (another table's).
  void forget() {
    unitId_ = kNoId;
    unit_.reset();
    std::fill(cache_.begin(), cache_.end(), std::pair{kNoId, 0.0});
  }

 private:
  static constexpr uint32_t kNoId = ~uint32_t{0};
  std::string decimalSymbol_;
  uint32_t unitId_ = kNoId;
  std::optional<ChartUnit> unit_;
  std::vector<std::pair<uint32_t, double>> cache_;
};

}  // namespace kx
