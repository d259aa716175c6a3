#include "analysis/LiveTestRuns.h"

#include <algorithm>
#include <utility>

namespace kx {

LiveTestRuns::LiveTestRuns(TestRunOptions options) : finder_(std::move(options)) {}

void LiveTestRuns::reset() {
  finder_.finish();  // starts afresh with the same options
  rows_ = 0;
  changed_ = true;
  closedAtTake_ = 0;
}

template <typename Rows>
size_t LiveTestRuns::feed(const Rows& rows, size_t end, size_t most) {
  const size_t last = std::min(end, rows.count());
  const size_t stop = rows_ + std::min(most, last > rows_ ? last - rows_ : 0);
  const size_t first = rows_;
  for (; rows_ < stop; ++rows_) {
    const RecordFields f = rows.fields(rows_);
    finder_.add(rows_, f.no, f.timeMs, f.texts[0], f.texts[1], f.texts[2]);
  }
  if (rows_ != first) changed_ = true;
  return rows_ - first;
}

size_t LiveTestRuns::addFrom(const RecordTable& table, size_t end, size_t most) {
  return feed(table, end, most);
}

size_t LiveTestRuns::addFrom(const RecordView& rows, size_t end, size_t most) {
  return feed(rows, end, most);
}

LiveTestRuns::Update LiveTestRuns::take() {
  Update u{finder_.runsSoFar(), closedAtTake_};
  closedAtTake_ = finder_.closedRuns().size();
  changed_ = false;
  return u;
}

}  // namespace kx
