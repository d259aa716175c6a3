#include "analysis/LiveTestRuns.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace kx {

LiveTestRuns::LiveTestRuns(TestRunOptions options)
    : values_(options.decimalSymbol, kValueSlotBits), finder_(std::move(options)) {}

void LiveTestRuns::reset() {
  finder_.finish();  // starts afresh with the same options
  values_.forget();
  rows_ = 0;
  changed_ = true;
  closedAtTake_ = 0;
}

size_t LiveTestRuns::addFrom(const RecordTable& table, size_t end, size_t most) {
  return addFrom(table.view(), end, most);
}

size_t LiveTestRuns::addFrom(const RecordView& rows, size_t end, size_t most) {
  const size_t last = std::min(end, rows.count());
  const size_t stop = rows_ + std::min(most, last > rows_ ? last - rows_ : 0);
  const size_t first = rows_;
  // Rows mostly keep the function of the one before: it is looked at when its id changes.
  uint32_t functionId = ~uint32_t{0};
  bool test = false;
  TestRunFinder::Entry e;
  for (; rows_ < stop; ++rows_) {
    const uint32_t id = rows.textId(rows_, Field::V_Range);
    e.sameFunction = id == functionId;
    if (!e.sameFunction) {
      functionId = id;
      e.function = id == 0 ? std::nullopt : std::optional(rows.textOfId(id));
      test = e.function && isTestFunction(*e.function);
    }
    e.row = rows_;
    const std::optional<int32_t> no = rows.no(rows_);
    e.hasNo = no.has_value();
    e.no = no.value_or(0);
    const std::optional<int32_t> timeMs = rows.timeMs(rows_);
    e.timeMs = timeMs.value_or(-1);
    // Most records of a long run only lengthen it: their values are not needed.
    if (test && e.sameFunction && finder_.extend(e)) continue;
    e.ohms = std::numeric_limits<double>::quiet_NaN();
    if (timeMs && test)
      if (const auto v = values_.read(rows, rows_); v && v->family == UnitFamily::Ohms)
        e.ohms = v->value;
    finder_.add(e);
  }
  if (rows_ != first) changed_ = true;
  return rows_ - first;
}

LiveTestRuns::Update LiveTestRuns::take() {
  Update u{finder_.runsSoFar(), closedAtTake_};
  closedAtTake_ = finder_.closedRuns().size();
  changed_ = false;
  return u;
}

}  // namespace kx
