#include "chart/TrendSeries.h"

#include <algorithm>

namespace kx {

TrendSeries::TrendSeries(std::string decimalSymbol) : decimalSymbol_(std::move(decimalSymbol)) {
  clear();
}

void TrendSeries::clear() {
  pyramid_ = std::make_shared<ReadingPyramid>(decimalSymbol_);
}

bool TrendSeries::empty() const {
  return pyramid_->stats(UnitFamily::Volts).count == 0 &&
         pyramid_->stats(UnitFamily::Ohms).count == 0;
}

void TrendSeries::add(std::optional<int32_t> timeMs, std::optional<std::string_view> value,
                      std::optional<std::string_view> unit) {
  pyramid_->add(timeMs, value, unit);
}

size_t TrendSeries::addFrom(const RecordTable& table, size_t end, size_t most) {
  return pyramid_->addFrom(table, end, most);
}

ChartData TrendSeries::window(const RecordView& rows, int64_t fromMs, int64_t toMs) const {
  fromMs = std::max<int64_t>(fromMs, 0);
  toMs = std::max(toMs, fromMs + 1000);
  return chartOf(pyramid_, rows, fromMs, toMs);
}

std::optional<TrendSeries::Nearest> TrendSeries::nearest(const RecordTable& table,
                                                         int64_t atMs) const {
  if (empty() || rows() > table.count()) return std::nullopt;
  return pyramid_->nearest(table.view(), atMs);
}

}  // namespace kx
