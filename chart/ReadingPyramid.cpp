#include "chart/ReadingPyramid.h"

#include <algorithm>
#include <cmath>

namespace kx {

bool ChartTrace::empty() const {
  if (readings) return points.empty();
  return std::none_of(columns.begin(), columns.end(), [](const ChartColumn& c) { return c.used; });
}

void ReadingPyramid::Node::merge(const Node& o) {
  for (size_t f = 0; f < kUnitFamilyCount; ++f) {
    min[f] = std::min(min[f], o.min[f]);
    max[f] = std::max(max[f], o.max[f]);
  }
}

// Reads rows of the table as the pyramid took them: the row's value where it has a time.
class ReadingPyramid::Reader {
 public:
  Reader(const ReadingPyramid& p, const RecordView& rows)
      : rows_(rows), values_(p.decimalSymbol_) {}
  static constexpr int kNone = -1;
  // The family of row r's value (kNone: no value of a charted unit); its value in `v`; in
  // `otherUnit`, whether a row without one has a unit that is not charted.
  int valueOf(size_t r, double& v, bool* otherUnit = nullptr) {
    if (!rows_.timeMs(r)) return kNone;  // no place on the time axis
    const std::optional<ChartValue> read = values_.read(rows_, r, otherUnit);
    if (!read) return kNone;
    v = read->value;
    return static_cast<int>(read->family);
  }
  int familyOf(size_t r) {
    double v = 0;
    return valueOf(r, v);
  }
  std::optional<int32_t> timeMs(size_t r) const { return rows_.timeMs(r); }

 private:
  const RecordView& rows_;
  ChartValueReader values_;
};

namespace {

// Room for `size` elements in all, growing by a quarter at least: the pyramid grows for as long
// as the recording, and doubling would leave up to half of it unused.
template <typename T>
void roomFor(std::vector<T>& v, size_t size) {
  if (size > v.capacity()) v.reserve(std::max(size, v.capacity() + v.capacity() / 4 + 64));
}
template <typename T>
void roomForOne(std::vector<T>& v) {
  roomFor(v, v.size() + 1);
}

// The clock walked over rows: a time of day earlier than the one before is the next day.
struct Walk {
  int64_t elapsed;
  int32_t tod;
  void step(std::optional<int32_t> t) {
    if (!t) return;
    if (tod < 0)
      elapsed = 0;
    else
      elapsed += *t - tod + (*t < tod ? kMsPerDay : 0);
    tod = *t;
  }
};

}  // namespace

ReadingPyramid::ReadingPyramid(std::string decimalSymbol, size_t firstRow)
    : decimalSymbol_(std::move(decimalSymbol)), firstRow_(firstRow) {
  levels_.emplace_back();
}

size_t ReadingPyramid::memoryBytes() const {
  size_t bytes = sizeof(*this) + times_.capacity() * sizeof(BlockTime);
  for (const auto& l : levels_) bytes += l.capacity() * sizeof(Node);
  return bytes;
}

std::optional<ReadingPyramid::Value> ReadingPyramid::valueOf(const RecordFields& f) const {
  if (!f.texts[0] || !f.texts[1]) return std::nullopt;
  const std::optional<ChartUnit> unit = classifyUnit(*f.texts[1]);
  if (!unit) return std::nullopt;
  const std::optional<double> v = readChartValue(*f.texts[0], decimalSymbol_);
  if (!v) return std::nullopt;
  return Value{unit->family, *v * unit->factor};
}

void ReadingPyramid::startBlock() {
  roomForOne(times_);
  times_.push_back({lastElapsed_, lastTod_});
  roomForOne(levels_[0]);
  levels_[0].emplace_back();
}

inline void ReadingPyramid::take(int32_t timeMs, int family, double value, bool otherUnit) {
  if ((count_ & (kBlockRows - 1)) == 0) startBlock();
  const size_t row = count_++;
  if (timeMs < 0) {
    ++untimed_;
  } else {
    Walk w{lastElapsed_, lastTod_};
    w.step(timeMs);
    if (!startMs_) startMs_ = timeMs;
    lastElapsed_ = w.elapsed;
    lastTod_ = w.tod;
    if (family < 0) {
      ++(otherUnit ? otherUnits_ : gaps_);
    } else {
      const auto f = static_cast<size_t>(family);
      Node& n = levels_[0].back();
      n.min[f] = std::min(n.min[f], value);
      n.max[f] = std::max(n.max[f], value);
      SeriesStats& st = stats_[f];
      st.min = st.count ? std::min(st.min, value) : value;
      st.max = st.count ? std::max(st.max, value) : value;
      ++st.count;
      st.sum += value;
    }
  }
  if (((row + 1) & (kBlockRows - 1)) == 0) blockFull(row >> kBlockBits);
}

std::optional<ReadingPyramid::Value> ReadingPyramid::add(std::optional<int32_t> timeMs,
                                                         std::optional<std::string_view> value,
                                                         std::optional<std::string_view> unit) {
  if (!timeMs) {
    take(-1, -1, 0, false);
    return std::nullopt;
  }
  const bool sameUnit = classified_ && unit.has_value() != lastUnitNull_ &&
                        (!unit || *unit == std::string_view(lastUnitText_));
  if (!sameUnit) {
    classified_ = true;
    lastUnitNull_ = !unit;
    lastUnitText_ = unit ? std::string(*unit) : std::string();
    lastUnit_ = unit ? classifyUnit(*unit) : std::nullopt;
  }
  const std::optional<double> v =
      lastUnit_ && value ? readChartValue(*value, decimalSymbol_) : std::nullopt;
  if (!v) {
    take(*timeMs, -1, 0, !lastUnit_);
    return std::nullopt;
  }
  const Value out{lastUnit_->family, *v * lastUnit_->factor};
  take(*timeMs, static_cast<int>(out.family), out.value, false);
  return out;
}

size_t ReadingPyramid::addFrom(const RecordView& rows, size_t end, size_t most) {
  // The values read stay known from one slice of rows to the next.
  if (!adder_) adder_ = std::make_unique<ChartValueReader>(decimalSymbol_, kAdderSlotBits);
  // A whole table at once (a load) grows the levels once, not a quarter at a time.
  const size_t next = firstRow_ + count_;
  const size_t last = std::min(end, rows.count());
  const size_t coming = std::min(last > next ? last - next : 0, most);
  const size_t blocks = (count_ + coming + kBlockRows - 1) / kBlockRows;
  roomFor(times_, blocks);
  for (size_t level = 0; level < levels_.size() && (blocks >> level) > 0; ++level)
    roomFor(levels_[level], blocks >> level);
  size_t n = 0;
  for (size_t r = next; r < end && n < most; ++r, ++n) {
    // As Reader::valueOf, with the row's time read once.
    const std::optional<int32_t> timeMs = rows.timeMs(r);
    bool otherUnit = false;
    const std::optional<ChartValue> v =
        timeMs ? adder_->read(rows, r, &otherUnit) : std::optional<ChartValue>();
    take(timeMs.value_or(-1), v ? static_cast<int>(v->family) : -1, v ? v->value : 0, otherUnit);
  }
  return n;
}

void ReadingPyramid::blockFull(size_t block) {
  // A full node that is the second of a pair completes the node above them.
  size_t i = block;
  for (size_t level = 0; i & 1; ++level, i >>= 1) {
    if (levels_.size() == level + 1) levels_.emplace_back();
    Node up = levels_[level][i - 1];
    up.merge(levels_[level][i]);
    roomForOne(levels_[level + 1]);
    levels_[level + 1].push_back(up);
  }
}

size_t ReadingPyramid::readable(const RecordView& rows) const {
  return std::max(firstRow_, std::min(firstRow_ + count_, rows.count()));
}

ReadingPyramid::Node ReadingPyramid::nodeOver(size_t b0, size_t b1) const {
  Node out;
  for (size_t level = 0; b0 < b1; ++level, b0 >>= 1, b1 >>= 1) {
    if (b0 & 1) out.merge(levels_[level][b0++]);
    if (b1 & 1) out.merge(levels_[level][--b1]);
  }
  return out;
}

namespace {
bool nodeHas(const auto& node, int family) {
  return family < 0 ? node.hasAny() : node.has(family);
}
}  // namespace

size_t ReadingPyramid::firstUsedBlock(int family, size_t b0, size_t b1) const {
  size_t b = b0;
  while (b < b1) {
    // The largest node that starts at b and ends within b1.
    size_t level = 0;
    while (level + 1 < levels_.size() && (b & ((size_t{2} << level) - 1)) == 0 &&
           b + (size_t{2} << level) <= b1)
      ++level;
    if (nodeHas(levels_[level][b >> level], family)) {
      while (level > 0) {
        --level;
        if (!nodeHas(levels_[level][b >> level], family)) b += size_t{1} << level;
      }
      return b;
    }
    b += size_t{1} << level;
  }
  return ~size_t{0};
}

size_t ReadingPyramid::lastUsedBlock(int family, size_t b0, size_t b1) const {
  size_t e = b1;  // blocks [b0, e) are left to look at
  while (e > b0) {
    size_t level = 0;
    while (level + 1 < levels_.size() && (e & ((size_t{2} << level) - 1)) == 0 &&
           e >= b0 + (size_t{2} << level))
      ++level;
    const size_t start = e - (size_t{1} << level);
    if (nodeHas(levels_[level][start >> level], family)) {
      size_t s = start;
      while (level > 0) {
        --level;
        // The right half first.
        const size_t right = s + (size_t{1} << level);
        if (nodeHas(levels_[level][right >> level], family)) s = right;
      }
      return s;
    }
    e = start;
  }
  return ~size_t{0};
}

size_t ReadingPyramid::rowAt(Reader& rd, int64_t atMs, size_t lo, size_t hi) const {
  if (lo >= hi) return hi;
  const size_t blocks = (hi - 1 - firstRow_) / kBlockRows + 1;
  // The last block whose rows before it end earlier than atMs.
  const auto it = std::partition_point(times_.begin(), times_.begin() + static_cast<long>(blocks),
                                       [&](const BlockTime& t) { return t.elapsed < atMs; });
  if (it == times_.begin()) return lo;
  const size_t b = static_cast<size_t>(it - times_.begin()) - 1;
  Walk w{it[-1].elapsed, it[-1].tod};
  size_t r = firstRow_ + b * kBlockRows;
  const size_t end = std::min(r + kBlockRows, hi);
  for (; r < end; ++r) {
    w.step(rd.timeMs(r));
    if (w.elapsed >= atMs) break;
  }
  return std::clamp(r, lo, hi);
}

int64_t ReadingPyramid::elapsedOf(const RecordView& rows, size_t row) const {
  if (row < firstRow_ || row >= firstRow_ + count_) return row < firstRow_ ? 0 : lastElapsed_;
  const size_t b = (row - firstRow_) / kBlockRows;
  Walk w{times_[b].elapsed, times_[b].tod};
  for (size_t r = firstRow_ + b * kBlockRows; r <= row; ++r) w.step(rows.timeMs(r));
  return w.tod < 0 ? 0 : w.elapsed;
}

size_t ReadingPyramid::findValue(Reader& rd, int family, size_t r0, size_t r1, bool forward) const {
  constexpr size_t kNone = ~size_t{0};
  if (r1 <= r0) return kNone;
  auto is = [&](size_t r) {
    const int f = rd.familyOf(r);
    return family < 0 ? f != Reader::kNone : f == family;
  };
  // Whole blocks [b0, b1) between the rows at the ends.
  const size_t b0 = (r0 - firstRow_ + kBlockRows - 1) / kBlockRows;
  const size_t b1 = (r1 - firstRow_) / kBlockRows;
  if (b0 >= b1) {
    if (forward) {
      for (size_t r = r0; r < r1; ++r)
        if (is(r)) return r;
    } else {
      for (size_t r = r1; r-- > r0;)
        if (is(r)) return r;
    }
    return kNone;
  }
  const size_t mid0 = firstRow_ + b0 * kBlockRows, mid1 = firstRow_ + b1 * kBlockRows;
  if (forward) {
    for (size_t r = r0; r < mid0; ++r)
      if (is(r)) return r;
    const size_t b = firstUsedBlock(family, b0, b1);
    const size_t from = b == kNone ? mid1 : firstRow_ + b * kBlockRows;
    for (size_t r = from; r < r1; ++r)
      if (is(r)) return r;
  } else {
    for (size_t r = r1; r-- > mid1;)
      if (is(r)) return r;
    const size_t b = lastUsedBlock(family, b0, b1);
    const size_t to = b == kNone ? mid0 : firstRow_ + (b + 1) * kBlockRows;
    for (size_t r = to; r-- > r0;)
      if (is(r)) return r;
  }
  return kNone;
}

void ReadingPyramid::reduce(Reader& rd, int family, size_t r0, size_t r1, size_t lo,
                            ChartColumn& out) const {
  out = ChartColumn{};
  const size_t first = findValue(rd, family, r0, r1, true);
  if (first == ~size_t{0}) return;
  const size_t last = findValue(rd, family, first, r1, false);
  double v = 0;
  rd.valueOf(first, v);
  out.first = out.min = out.max = v;
  rd.valueOf(last, v);
  out.last = v;
  out.used = true;
  out.breakBefore = first == lo || rd.familyOf(first - 1) != family;
  auto take = [&](size_t r) {
    if (rd.valueOf(r, v) != family) return;
    out.min = std::min(out.min, v);
    out.max = std::max(out.max, v);
  };
  const size_t b0 = (first - firstRow_ + kBlockRows - 1) / kBlockRows;
  const size_t b1 = (last + 1 - firstRow_) / kBlockRows;
  if (b0 >= b1) {
    for (size_t r = first; r <= last; ++r) take(r);
    return;
  }
  const size_t mid0 = firstRow_ + b0 * kBlockRows, mid1 = firstRow_ + b1 * kBlockRows;
  for (size_t r = first; r < mid0; ++r) take(r);
  const Node mid = nodeOver(b0, b1);
  if (mid.has(family)) {
    out.min = std::min(out.min, mid.min[static_cast<size_t>(family)]);
    out.max = std::max(out.max, mid.max[static_cast<size_t>(family)]);
  }
  for (size_t r = mid1; r <= last; ++r) take(r);
}

ChartTrace ReadingPyramid::trace(const RecordView& rows, UnitFamily family, int64_t fromMs,
                                 int64_t toMs, int columns, size_t rowBegin, size_t rowEnd) const {
  ChartTrace out;
  columns = std::max(columns, 1);
  toMs = std::max(toMs, fromMs + 1);
  const int f = static_cast<int>(family);
  const size_t lo = std::max(rowBegin, firstRow_);
  const size_t hi = std::max(lo, std::min(rowEnd, readable(rows)));
  Reader rd(*this, rows);
  const size_t first = rowAt(rd, fromMs, lo, hi), end = rowAt(rd, toMs, lo, hi);
  const auto n = static_cast<size_t>(columns);
  auto breakBefore = [&](size_t r) { return r == lo || rd.familyOf(r - 1) != f; };

  if (end - first <= n) {
    // Few rows: the readings themselves, with the neighbours the line goes on to.
    out.readings = true;
    const size_t from = first > lo ? first - 1 : first;
    const size_t to = end < hi ? end + 1 : end;
    if (from >= to) return out;
    const size_t b = (from - firstRow_) / kBlockRows;
    Walk w{times_[b].elapsed, times_[b].tod};
    for (size_t r = firstRow_ + b * kBlockRows; r < from; ++r) w.step(rd.timeMs(r));
    for (size_t r = from; r < to; ++r) {
      w.step(rd.timeMs(r));
      double v = 0;
      if (rd.valueOf(r, v) != f) continue;
      // A neighbour outside only where the line goes on to it.
      if ((r < first || r >= end) && !(r + 1 < to && rd.familyOf(r + 1) == f) &&
          !(r > from && rd.familyOf(r - 1) == f))
        continue;
      out.points.push_back({w.tod < 0 ? 0 : w.elapsed, v, breakBefore(r)});
    }
    return out;
  }

  out.columns.resize(n);
  const int64_t span = toMs - fromMs;
  size_t r0 = first;
  for (size_t c = 0; c < n; ++c) {
    // Column c covers [from + ceil(c * span / n), from + ceil((c + 1) * span / n)).
    const auto k = static_cast<int64_t>(c + 1);
    const int64_t edge = fromMs + (k * span + columns - 1) / columns;
    const size_t r1 = c + 1 == n ? end : rowAt(rd, edge, r0, end);
    reduce(rd, f, r0, r1, lo, out.columns[c]);
    r0 = r1;
  }
  return out;
}

std::optional<ReadingPyramid::Extent> ReadingPyramid::extent(const RecordView& rows,
                                                             UnitFamily family, int64_t fromMs,
                                                             int64_t toMs, size_t rowBegin,
                                                             size_t rowEnd) const {
  const size_t lo = std::max(rowBegin, firstRow_);
  const size_t hi = std::max(lo, std::min(rowEnd, readable(rows)));
  Reader rd(*this, rows);
  ChartColumn c;
  reduce(rd, static_cast<int>(family), rowAt(rd, fromMs, lo, hi), rowAt(rd, toMs, lo, hi), lo, c);
  if (!c.used) return std::nullopt;
  return Extent{c.min, c.max};
}

std::optional<ReadingPyramid::Nearest> ReadingPyramid::nearest(const RecordView& rows,
                                                               int64_t atMs) const {
  const size_t lo = firstRow_, hi = readable(rows);
  if (lo >= hi) return std::nullopt;
  Reader rd(*this, rows);
  const size_t at = rowAt(rd, atMs, lo, hi);
  std::optional<Nearest> best;
  for (const size_t r : {findValue(rd, -1, lo, at, false), findValue(rd, -1, at, hi, true)}) {
    if (r == ~size_t{0}) continue;
    const int64_t e = elapsedOf(rows, r);
    if (!best || std::llabs(e - atMs) < std::llabs(best->elapsedMs - atMs)) best = Nearest{r, e};
  }
  return best;
}

}  // namespace kx
