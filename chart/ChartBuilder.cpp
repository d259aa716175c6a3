#include <algorithm>

#include "chart/ChartData.h"
#include "records/RecordTable.h"

namespace kx {

bool ChartData::empty() const {
  return std::all_of(series.begin(), series.end(), [](const ChartSeries& s) { return s.empty(); });
}

ChartBuilder::ChartBuilder(std::string decimalSymbol)
    : decimalSymbol_(std::move(decimalSymbol)),
      pyramid_(std::make_shared<ReadingPyramid>(decimalSymbol_)) {}

std::optional<ChartPoint> ChartBuilder::add(std::optional<int32_t> timeMs,
                                            std::optional<std::string_view> value,
                                            std::optional<std::string_view> unit) {
  table_.append(static_cast<int32_t>(table_.count() + 1), timeMs, {value, unit, {}, {}}, false);
  const std::optional<ReadingPyramid::Value> v = pyramid_->add(timeMs, value, unit);
  const int family = v ? static_cast<int>(v->family) : -1;
  const bool joined = family >= 0 && family == familyBefore_;
  familyBefore_ = family;
  if (!v) return std::nullopt;
  return ChartPoint{v->family, pyramid_->lastMs(), v->value, !joined};
}

ChartData ChartBuilder::finish() {
  ChartData out = chartOf(pyramid_, table_.view());
  // The chart keeps the records; the builder starts afresh with a table of its own.
  table_.clear();
  pyramid_ = std::make_shared<ReadingPyramid>(decimalSymbol_);
  familyBefore_ = -1;
  return out;
}

ChartData chartOf(std::shared_ptr<const ReadingPyramid> pyramid, const RecordView& rows) {
  return chartOf(pyramid, rows, 0, pyramid->lastMs());
}

ChartData chartOf(std::shared_ptr<const ReadingPyramid> pyramid, const RecordView& rows,
                  int64_t fromMs, int64_t toMs) {
  ChartData out;
  const ReadingPyramid& p = *pyramid;
  out.records = p.rows();
  out.gaps = p.gaps();
  out.otherUnits = p.otherUnits();
  out.untimed = p.untimed();
  for (int f = 0; f < kUnitFamilyCount; ++f) {
    out.series[static_cast<size_t>(f)].family = static_cast<UnitFamily>(f);
    out.series[static_cast<size_t>(f)].stats = p.stats(static_cast<UnitFamily>(f));
  }
  out.fromMs = fromMs;
  out.spanMs = std::max<int64_t>(toMs - fromMs, 0);
  const int64_t absolute = int64_t{p.startMs().value_or(0)} + fromMs;
  const int64_t day =
      absolute >= 0 ? absolute / kMsPerDay : -((-absolute + kMsPerDay - 1) / kMsPerDay);
  out.startDay = static_cast<int32_t>(day);
  out.startMs = static_cast<int32_t>(absolute - day * kMsPerDay);
  out.rowBegin = p.firstRow();
  out.rowEnd = p.firstRow() + p.rows();
  out.pyramid = std::move(pyramid);
  out.rows = rows;
  return out;
}

namespace {

template <typename Rows>
ChartData chartOfRows(const Rows& rows, const RecordView& view, std::string_view decimalSymbol) {
  auto pyramid = std::make_shared<ReadingPyramid>(std::string(decimalSymbol));
  pyramid->addFrom(rows, rows.count());
  return chartOf(std::move(pyramid), view);
}

}  // namespace

ChartData buildChart(const RecordTable& table, std::string_view decimalSymbol) {
  return chartOfRows(table, table.view(), decimalSymbol);
}

ChartData buildChart(const RecordView& rows, std::string_view decimalSymbol) {
  return chartOfRows(rows, rows, decimalSymbol);
}

ChartTrace traceOf(const ChartData& data, UnitFamily family, int columns) {
  if (!data.pyramid) return {};
  const int64_t from = data.axisFromMs();
  // The axis' right-hand end belongs to it: the last record stands there.
  return data.pyramid->trace(data.rows, family, from, from + data.axisSpanMs() + 1, columns,
                             data.rowBegin, data.rowEnd);
}

std::optional<ReadingPyramid::Extent> extentOf(const ChartData& data, UnitFamily family) {
  if (!data.pyramid) return std::nullopt;
  const int64_t from = data.axisFromMs();
  return data.pyramid->extent(data.rows, family, from, from + data.axisSpanMs() + 1, data.rowBegin,
                              data.rowEnd);
}

}  // namespace kx
