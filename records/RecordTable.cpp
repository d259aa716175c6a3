#include "records/RecordTable.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "core/Cp936.h"

namespace kx {

const char* fieldName(Field f) {
  static constexpr const char* kNames[] = {"No", "Time", "Value", "Unit", "V_Range", "I_Range"};
  return kNames[static_cast<int>(f)];
}

namespace {

// Equality of two texts, without a call for the short ones the table keeps.
bool sameText(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  const auto word = [](const char* at) {
    uint64_t w;
    std::memcpy(&w, at, 8);
    return w;
  };
  if (n >= 8) {
    if (n > 24) return std::memcmp(p, q, n) == 0;
    for (size_t i = 0; i + 8 < n; i += 8)
      if (word(p + i) != word(q + i)) return false;
    return word(p + n - 8) == word(q + n - 8);
  }
  for (size_t i = 0; i < n; ++i)
    if (p[i] != q[i]) return false;
  return true;
}

}  // namespace

RecordView::RecordView() : pool_(std::make_shared<const TextPool>()) {}

RecordTable::RecordTable() : pool_(std::make_shared<TextPool>()) {}
RecordTable::~RecordTable() = default;

RecordTable::Row& RecordTable::newRow() {
  const size_t chunk = count_ >> kChunkBits;
  if (chunk == chunks_.size()) {
    // Past the first, chunks come four at a time in one block of whole huge pages
    // (4 x 1.5 MiB = 3 x 2 MiB): a first touch of a small page costs more than filling it, and
    // a large table touches thousands. The block is left untouched, so only pages of rows in
    // use are resident. The first chunk comes from the heap on small pages: tables of a few
    // records are made and dropped often, and a block of huge pages costs each a mapping of
    // its own and a 2 MiB clear.
    static constexpr size_t kGroup = 4, kHugePage = size_t{2} << 20;
    static constexpr size_t kGroupBytes = kGroup * kChunkRows * sizeof(Row);
    static_assert(kGroupBytes % kHugePage == 0);
    if (chunk == 0) {
      // make_shared_for_overwrite leaves the chunk untouched, so only rows in use are resident.
      chunks_.push_back(std::make_shared_for_overwrite<Row[]>(kChunkRows));
    } else if ((chunk - 1) % kGroup == 0) {
      void* block = std::aligned_alloc(kHugePage, kGroupBytes);
      if (!block) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
      ::madvise(block, kGroupBytes, MADV_HUGEPAGE);
#endif
      chunks_.push_back(
          detail::RecordChunk(static_cast<Row*>(block), [](Row* rows) { std::free(rows); }));
    } else {
      // The block's next chunk, sharing its ownership.
      const detail::RecordChunk& before = chunks_[chunk - 1];
      chunks_.push_back(detail::RecordChunk(before, before.get() + kChunkRows));
    }
  }
  return chunks_[chunk][count_ & (kChunkRows - 1)];
}

void RecordTable::append(const Record& r, bool logged) {
  std::array<std::optional<std::string_view>, 4> texts;
  for (int i = 0; i < 4; ++i)
    if (r.texts[i]) texts[i] = *r.texts[i];
  store(r.no, r.timeMs, texts, logged);
}

void RecordTable::append(std::optional<int32_t> no, std::optional<int32_t> timeMs,
                         std::string_view value, std::string_view unit, std::string_view vRange,
                         std::string_view iRange, bool logged) {
  store(no, timeMs, {value, unit, vRange, iRange}, logged);
}

void RecordTable::store(std::optional<int32_t> no, std::optional<int32_t> timeMs,
                        const std::array<std::optional<std::string_view>, 4>& texts, bool logged) {
  if (timeMs && (*timeMs < 0 || *timeMs >= kMsPerDay))
    throw std::out_of_range("time of day out of range");
  Row& row = newRow();
  row.no = no.value_or(0);
  row.timeAndFlags = static_cast<uint32_t>(timeMs.value_or(0)) | (logged ? kLogged : 0) |
                     (no ? 0 : kNoNull) | (timeMs ? 0 : kTimeNull);
  // An empty text gets an id of its own, so it stays distinct from "no value".
  for (int i = 0; i < 4; ++i) {
    if (!texts[i]) {
      row.text[i] = TextPool::kNull;
      continue;
    }
    const std::string_view text =
        texts[i]->size() <= kTextFieldSize ? *texts[i] : cp936Prefix(*texts[i], kTextFieldSize);
    auto& last = lastText_[i];
    if (last.first == TextPool::kNull || !sameText(last.second, text)) {
      last.first = pool_->intern(text);
      last.second = pool_->text(last.first);
    }
    row.text[i] = last.first;
  }
  notifyAppended(count_++);
}

void RecordTable::notifyAppended(size_t r) {
  current_ = r;
  if (suspended_) {
    changedWhileSuspended_ = true;
    return;
  }
  for (auto* o : observers_) o->appended(r, r);
}

void RecordTable::notifyAboutToReset() {
  if (!suspended_)
    for (auto* o : observers_) o->aboutToReset();
}

void RecordTable::notifyReset() {
  if (suspended_) {
    changedWhileSuspended_ = true;
    return;
  }
  for (auto* o : observers_) o->reset();
}

void RecordTable::clear() {
  notifyAboutToReset();
  // Views may still hold the chunks and texts: let go of them instead of reusing them.
  chunks_.clear();
  count_ = 0;
  pool_ = std::make_shared<TextPool>();
  lastText_ = {};
  current_.reset();
  notifyReset();
}

void RecordTable::replaceWith(RecordTable& other) {
  if (&other == this) return;
  notifyAboutToReset();
  chunks_ = std::move(other.chunks_);
  count_ = other.count_;
  std::swap(pool_, other.pool_);
  current_ = count_ ? std::optional<size_t>(0) : std::nullopt;
  other.chunks_.clear();
  other.count_ = 0;
  other.pool_ = std::make_shared<TextPool>();
  lastText_ = {};
  other.lastText_ = {};
  other.current_.reset();
  notifyReset();
}

bool RecordTable::isNull(size_t r, Field f) const {
  const Row& row = this->row(r);
  switch (f) {
    case Field::No:
      return row.timeAndFlags & kNoNull;
    case Field::Time:
      return row.timeAndFlags & kTimeNull;
    default:
      return row.text[static_cast<int>(f) - 2] == TextPool::kNull;
  }
}

std::optional<int32_t> RecordTable::no(size_t r) const {
  const Row& row = this->row(r);
  if (row.timeAndFlags & kNoNull) return std::nullopt;
  return row.no;
}

std::optional<int32_t> RecordTable::timeMs(size_t r) const {
  const Row& row = this->row(r);
  if (row.timeAndFlags & kTimeNull) return std::nullopt;
  return static_cast<int32_t>(row.timeAndFlags & kTimeMask);
}

std::optional<std::string_view> RecordTable::text(size_t r, Field f) const {
  const uint32_t id = row(r).text[static_cast<int>(f) - 2];
  if (id == TextPool::kNull) return std::nullopt;
  return pool_->text(id);
}

bool RecordTable::isLogged(size_t r) const {
  return row(r).timeAndFlags & kLogged;
}

Record RecordTable::record(size_t r) const {
  Record out;
  out.no = no(r);
  out.timeMs = timeMs(r);
  for (int i = 0; i < 4; ++i) {
    const auto f = static_cast<Field>(i + 2);
    if (auto t = text(r, f)) out.text(f) = std::string(*t);
  }
  return out;
}

void RecordTable::moveToLast() {
  if (count_ == 0) return;
  current_ = count_ - 1;
  if (suspended_) {
    movedWhileSuspended_ = true;
    return;
  }
  for (auto* o : observers_) o->currentMoved(*current_);
}

void RecordTable::disableControls() {
  ++suspended_;
}

void RecordTable::enableControls() {
  if (suspended_ == 0) return;
  if (--suspended_ != 0) return;
  const bool moved = std::exchange(movedWhileSuspended_, false);
  if (std::exchange(changedWhileSuspended_, false)) {
    for (auto* o : observers_) o->aboutToReset();
    for (auto* o : observers_) o->reset();
  } else if (moved && current_) {
    for (auto* o : observers_) o->currentMoved(*current_);
  }
}

void RecordTable::addObserver(RecordTableObserver* o) {
  observers_.push_back(o);
}

void RecordTable::removeObserver(RecordTableObserver* o) {
  std::erase(observers_, o);
}

size_t RecordTable::memoryBytes() const {
  size_t bytes = count_ * sizeof(Row);
  for (size_t i = 0; i < pool_->size(); ++i) bytes += pool_->text(static_cast<uint32_t>(i)).size();
  return bytes;
}

RecordView RecordTable::view() const {
  RecordView v;
  v.chunks_ = chunks_;
  v.pool_ = pool_;
  v.count_ = count_;
  return v;
}

}  // namespace kx
