#include "chart/TrendSeries.h"

#include <algorithm>

#include "records/RecordTable.h"

namespace kx {
namespace {

constexpr size_t kRingMask = TrendSeries::kRingBuckets - 1;
static_assert((TrendSeries::kRingBuckets & kRingMask) == 0, "ring indices are masked");
// The nearest record is looked for among at most this many rows (all of them fall in a few
// buckets); only a table of millions of records made within one second comes near it.
constexpr size_t kMostRowsSearched = 1'000'000;

void placeIn(ChartBucket& b, const ChartPoint& p) {
  if (!b.used) {
    b = {p.value, p.value, p.value, p.value, true, p.breakBefore};
    return;
  }
  b.min = std::min(b.min, p.value);
  b.max = std::max(b.max, p.value);
  b.last = p.value;
}

}  // namespace

TrendSeries::TrendSeries(std::string decimalSymbol)
    : decimalSymbol_(std::move(decimalSymbol)), builder_(decimalSymbol_) {
  clear();
}

void TrendSeries::clear() {
  builder_ = ChartBuilder(decimalSymbol_);
  rows_ = 0;
  allBucketMs_ = 1;
  allIndex_.firstRow.assign(ChartData::kBuckets, kNoRow);
  allIndex_.firstMs.assign(ChartData::kBuckets, 0);
  for (size_t i = 0; i < rings_.size(); ++i) {
    Ring& r = rings_[i];
    r.shift = kRingShifts[i];
    r.slot.assign(kRingBuckets, -1);
    for (auto& b : r.buckets) b.assign(kRingBuckets, ChartBucket{});
    r.index.firstRow.assign(kRingBuckets, kNoRow);
    r.index.firstMs.assign(kRingBuckets, 0);
    r.newest = -1;
  }
}

void TrendSeries::add(std::optional<int32_t> timeMs, std::optional<std::string_view> value,
                      std::optional<std::string_view> unit) {
  if (const std::optional<ChartPoint> p = builder_.add(timeMs, value, unit)) place(*p, rows_);
  ++rows_;
}

size_t TrendSeries::addFrom(const RecordTable& table, size_t end, size_t most) {
  const size_t stop = std::min(end, rows_ + most);
  const size_t first = rows_;
  while (rows_ < stop) {
    const RecordFields f = table.fields(rows_);
    add(f.timeMs, f.texts[0], f.texts[1]);
  }
  return rows_ - first;
}

void TrendSeries::followHalving() {
  // The chart merged pairs of its buckets: its row index follows.
  const int64_t bucketMs = builder_.data().bucketMs;
  while (allBucketMs_ < bucketMs) {
    auto& rows = allIndex_.firstRow;
    auto& ms = allIndex_.firstMs;
    const size_t half = rows.size() / 2;
    for (size_t i = 0; i < half; ++i) {
      const size_t from = rows[2 * i] != kNoRow ? 2 * i : 2 * i + 1;
      rows[i] = rows[from];
      ms[i] = ms[from];
    }
    std::fill(rows.begin() + static_cast<std::ptrdiff_t>(half), rows.end(), kNoRow);
    allBucketMs_ *= 2;
  }
}

void TrendSeries::place(const ChartPoint& p, size_t row) {
  followHalving();
  const auto b = static_cast<size_t>(p.elapsedMs / allBucketMs_);
  if (allIndex_.firstRow[b] == kNoRow) {
    allIndex_.firstRow[b] = row;
    allIndex_.firstMs[b] = p.elapsedMs;
  }
  for (Ring& r : rings_) {
    const int64_t n = p.elapsedMs >> r.shift;
    const auto i = static_cast<size_t>(n) & kRingMask;
    if (r.slot[i] != n) {
      // The entry held a stretch older than the ring reaches: it starts afresh.
      r.slot[i] = n;
      for (auto& family : r.buckets) family[i] = ChartBucket{};
      r.index.firstRow[i] = row;
      r.index.firstMs[i] = p.elapsedMs;
    }
    placeIn(r.buckets[static_cast<size_t>(p.family)][i], p);
    r.newest = std::max(r.newest, n);
  }
}

ChartData TrendSeries::window(int64_t fromMs, int64_t toMs) const {
  const ChartData& all = chart();
  fromMs = std::max<int64_t>(fromMs, 0);
  toMs = std::max(toMs, fromMs + 1000);

  // The finest resolution that holds the start of the window.
  int64_t width = all.bucketMs;
  const Ring* source = nullptr;
  for (const Ring& r : rings_) {
    const int64_t w = int64_t{1} << r.shift;
    if (w < width && r.newest >= 0 &&
        (fromMs >> r.shift) > r.newest - static_cast<int64_t>(kRingBuckets)) {
      width = w;
      source = &r;
      break;  // the rings go from fine to coarse
    }
  }
  // No more buckets than the chart has: wider windows merge the source's buckets.
  int64_t outWidth = width;
  while ((toMs - fromMs) / outWidth >= static_cast<int64_t>(ChartData::kBuckets)) outWidth *= 2;
  const int64_t start = fromMs / outWidth * outWidth;

  ChartData out;
  out.records = all.records;
  out.gaps = all.gaps;
  out.otherUnits = all.otherUnits;
  out.untimed = all.untimed;
  out.bucketMs = outWidth;
  out.spanMs = toMs - start;
  const int64_t absolute = all.startMs + start;
  out.startDay = static_cast<int32_t>(absolute / kMsPerDay);
  out.startMs = static_cast<int32_t>(absolute % kMsPerDay);
  const auto count = static_cast<size_t>((toMs - start) / outWidth + 1);

  int64_t lo, hi;  // source bucket numbers in the window
  if (source) {
    lo = std::max(start >> source->shift, source->newest - static_cast<int64_t>(kRingBuckets) + 1);
    hi = std::min(toMs >> source->shift, source->newest);
  } else {
    lo = start / width;
    hi = std::min(toMs / width, static_cast<int64_t>(ChartData::kBuckets) - 1);
  }
  for (int f = 0; f < kUnitFamilyCount; ++f) {
    const ChartSeries& whole = all.series[static_cast<size_t>(f)];
    ChartSeries& s = out.series[static_cast<size_t>(f)];
    s.family = whole.family;
    s.stats = whole.stats;
    s.buckets.assign(count, ChartBucket{});
    for (int64_t n = lo; n <= hi; ++n) {
      const ChartBucket* b;
      if (source) {
        const auto i = static_cast<size_t>(n) & kRingMask;
        if (source->slot[i] != n) continue;
        b = &source->buckets[static_cast<size_t>(f)][i];
      } else {
        b = &whole.buckets[static_cast<size_t>(n)];
      }
      if (b->used) mergeBucket(s.buckets[static_cast<size_t>((n * width - start) / outWidth)], *b);
    }
  }
  return out;
}

std::optional<TrendSeries::Value> TrendSeries::valueOf(const RecordFields& f) const {
  if (!f.texts[0] || !f.texts[1]) return std::nullopt;
  const std::optional<ChartUnit> unit = classifyUnit(*f.texts[1]);
  if (!unit) return std::nullopt;
  const std::optional<double> v = readChartValue(*f.texts[0], decimalSymbol_);
  if (!v) return std::nullopt;
  return Value{unit->family, *v * unit->factor};
}

std::optional<TrendSeries::Nearest> TrendSeries::nearest(const RecordTable& table,
                                                         int64_t atMs) const {
  if (chart().empty() || rows_ > table.count()) return std::nullopt;
  // The first value of each bucket of one resolution, by bucket number.
  struct Index {
    int64_t width, lo, hi;  // bucket width and the bucket numbers held
    const Ring* ring;       // none: the whole chart's
  };
  auto firstRow = [this](const Index& x, int64_t n) -> uint64_t {
    if (n < x.lo || n > x.hi) return kNoRow;
    if (!x.ring) return allIndex_.firstRow[static_cast<size_t>(n)];
    const auto i = static_cast<size_t>(n) & kRingMask;
    return x.ring->slot[i] == n ? x.ring->index.firstRow[i] : kNoRow;
  };
  auto firstMs = [this](const Index& x, int64_t n) {
    return x.ring ? x.ring->index.firstMs[static_cast<size_t>(n) & kRingMask]
                  : allIndex_.firstMs[static_cast<size_t>(n)];
  };
  // The finest index holding a value at or before the time asked for; the whole chart's holds
  // every value.
  std::vector<Index> indices;
  for (const Ring& r : rings_)
    if (r.newest >= 0 && (int64_t{1} << r.shift) < allBucketMs_)
      indices.push_back({int64_t{1} << r.shift,
                         std::max<int64_t>(r.newest - static_cast<int64_t>(kRingBuckets) + 1, 0),
                         r.newest, &r});
  indices.push_back({allBucketMs_, 0, static_cast<int64_t>(ChartData::kBuckets) - 1, nullptr});
  for (const Index& x : indices) {
    if (x.ring && atMs / x.width < x.lo) continue;  // older than the ring reaches
    const int64_t b = std::clamp(atMs / x.width, x.lo, x.hi);
    // The last value before bucket b may be nearer than any in it: start from the bucket with
    // values before b (or, where there is none, from the first with values from b on).
    int64_t p = b - 1;
    while (p >= x.lo && firstRow(x, p) == kNoRow) --p;
    if (p < x.lo) {
      if (x.ring) continue;  // the nearest value may lie before what the ring holds
      p = b;
      while (p <= x.hi && firstRow(x, p) == kNoRow) ++p;
      if (p > x.hi) return std::nullopt;
    }
    // From the first value of bucket p to the first value after b.
    int64_t n = std::max(p, b) + 1;
    while (n <= x.hi && firstRow(x, n) == kNoRow) ++n;
    const size_t begin = firstRow(x, p);
    const size_t end = std::min({n <= x.hi ? static_cast<size_t>(firstRow(x, n)) + 1 : rows_, rows_,
                                 begin + kMostRowsSearched});
    return nearestIn(table, begin, end, firstMs(x, p), atMs);
  }
  return std::nullopt;
}

std::optional<TrendSeries::Nearest> TrendSeries::nearestIn(const RecordTable& table, size_t begin,
                                                           size_t end, int64_t beginMs,
                                                           int64_t atMs) const {
  // Walk the rows as the chart read them: a time earlier than the one before is the next day.
  const int32_t tod0 = table.timeMs(begin).value_or(0);
  int32_t previous = tod0;
  int64_t days = 0;
  std::optional<Nearest> best;
  for (size_t r = begin; r < end; ++r) {
    const RecordFields f = table.fields(r);
    if (!f.timeMs) continue;
    if (*f.timeMs < previous) days += kMsPerDay;
    previous = *f.timeMs;
    const int64_t elapsed = beginMs + days + (*f.timeMs - tod0);
    if (best && elapsed - atMs > std::abs(best->elapsedMs - atMs)) break;  // only further on
    if (!valueOf(f)) continue;
    if (!best || std::abs(elapsed - atMs) < std::abs(best->elapsedMs - atMs)) best = {r, elapsed};
  }
  return best;
}

}  // namespace kx
