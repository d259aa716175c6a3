#include <algorithm>

#include "chart/ChartData.h"
#include "records/RecordTable.h"

namespace kx {
namespace {

// Units are a few bytes: a plain loop beats a call to memcmp.
bool sameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

void mergeBucket(ChartBucket& a, const ChartBucket& b) {
  if (!b.used) return;
  if (!a.used) {
    a = b;
    return;
  }
  a.min = std::min(a.min, b.min);
  a.max = std::max(a.max, b.max);
  a.last = b.last;
}

bool ChartData::empty() const {
  return std::all_of(series.begin(), series.end(), [](const ChartSeries& s) { return s.empty(); });
}

ChartBuilder::ChartBuilder(std::string decimalSymbol) : decimalSymbol_(std::move(decimalSymbol)) {
  for (int f = 0; f < kUnitFamilyCount; ++f) {
    data_.series[f].family = static_cast<UnitFamily>(f);
    data_.series[f].buckets.resize(ChartData::kBuckets);
  }
}

void ChartBuilder::breakAllBut(int family) {
  for (int f = 0; f < kUnitFamilyCount; ++f)
    if (f != family) breakPending_[f] = true;
}

std::optional<ChartPoint> ChartBuilder::add(std::optional<int32_t> timeMs,
                                            std::optional<std::string_view> value,
                                            std::optional<std::string_view> unit) {
  ++data_.records;
  if (!timeMs) {
    ++data_.untimed;
    breakAllBut(-1);
    return std::nullopt;
  }
  const int64_t elapsed = clock_.elapsed(*timeMs);
  data_.startMs = clock_.startMs();
  data_.spanMs = elapsed;

  const bool sameUnit = classified_ && unit.has_value() == lastUnitText_.has_value() &&
                        (!unit || sameBytes(*unit, *lastUnitText_));
  if (!sameUnit) {
    classified_ = true;
    lastUnitText_ = unit ? std::optional<std::string>(*unit) : std::nullopt;
    lastUnit_ = unit ? classifyUnit(*unit) : std::nullopt;
  }
  if (!lastUnit_) {
    ++data_.otherUnits;
    breakAllBut(-1);
    return std::nullopt;
  }
  const int family = static_cast<int>(lastUnit_->family);
  const std::optional<double> v =
      value ? readChartValue(*value, decimalSymbol_) : std::optional<double>();
  if (!v) {
    ++data_.gaps;
    breakAllBut(-1);
    return std::nullopt;
  }
  breakAllBut(family);
  const ChartPoint point{lastUnit_->family, elapsed, *v * lastUnit_->factor,
                         breakPending_[family] || data_.series[family].stats.count == 0};
  place(point.family, elapsed, point.value);
  return point;
}

void ChartBuilder::place(UnitFamily family, int64_t elapsed, double v) {
  while ((elapsed >> bucketShift_) >= static_cast<int64_t>(ChartData::kBuckets)) halveResolution();
  ChartSeries& s = data_.series[static_cast<int>(family)];
  ChartBucket& b = s.buckets[static_cast<size_t>(elapsed >> bucketShift_)];
  bool& pending = breakPending_[static_cast<int>(family)];
  if (!b.used) {
    b = {v, v, v, v, true, pending || s.stats.count == 0};
  } else {
    b.min = std::min(b.min, v);
    b.max = std::max(b.max, v);
    b.last = v;
  }
  pending = false;

  SeriesStats& st = s.stats;
  if (st.count == 0) {
    st.min = st.max = v;
  } else {
    st.min = std::min(st.min, v);
    st.max = std::max(st.max, v);
  }
  ++st.count;
  st.sum += v;
}

void ChartBuilder::halveResolution() {
  for (ChartSeries& s : data_.series) {
    auto& b = s.buckets;
    for (size_t i = 0; i < b.size() / 2; ++i) {
      ChartBucket m = b[2 * i];
      mergeBucket(m, b[2 * i + 1]);
      b[i] = m;
    }
    std::fill(b.begin() + static_cast<std::ptrdiff_t>(b.size() / 2), b.end(), ChartBucket{});
  }
  data_.bucketMs *= 2;
  ++bucketShift_;
}

ChartData ChartBuilder::finish() {
  ChartData out = std::move(data_);
  *this = ChartBuilder(std::move(decimalSymbol_));  // ready for another chart
  return out;
}

namespace {

template <typename Rows>
ChartData chartOf(const Rows& rows, std::string_view decimalSymbol) {
  ChartBuilder builder{std::string(decimalSymbol)};
  const size_t n = rows.count();
  for (size_t r = 0; r < n; ++r) {
    const RecordFields f = rows.fields(r);
    builder.add(f.timeMs, f.texts[0], f.texts[1]);
  }
  return builder.finish();
}

}  // namespace

ChartData buildChart(const RecordTable& table, std::string_view decimalSymbol) {
  return chartOf(table, decimalSymbol);
}

ChartData buildChart(const RecordView& rows, std::string_view decimalSymbol) {
  return chartOf(rows, decimalSymbol);
}

std::vector<ChartColumn> reduceToColumns(const ChartData& data, UnitFamily family, int columns) {
  std::vector<ChartColumn> out(static_cast<size_t>(std::max(columns, 1)));
  const ChartSeries& s = data.of(family);
  const auto span = static_cast<double>(data.axisSpanMs());
  const auto n = static_cast<int64_t>(out.size());
  for (size_t i = 0; i < s.buckets.size(); ++i) {
    const ChartBucket& b = s.buckets[i];
    if (!b.used) continue;
    const double start = static_cast<double>(static_cast<int64_t>(i) * data.bucketMs);
    const int64_t c = std::clamp<int64_t>(static_cast<int64_t>(start / span * n), 0, n - 1);
    mergeBucket(out[static_cast<size_t>(c)], b);
  }
  return out;
}

}  // namespace kx
