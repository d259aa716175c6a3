#include "files/TextFile.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "files/Decimal.h"
#include "files/PaddedArena.h"
#include "records/RecordTableModel.h"

namespace kx {
namespace {

bool isTrimmed(unsigned char c) {
  return c <= 32;
}

std::string_view trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && isTrimmed(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && isTrimmed(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// The display text of every second of the day, made once per second that occurs. The places
// are kept by the hour, for the hours that occur.
class TimeTexts {
 public:
  explicit TimeTexts(const TimeText& tt) : tt_(tt) {}
  // Trimmed; "NULL" when nothing is left. `ms` is within the day.
  std::string_view forMs(int32_t ms) {
    const int32_t s = ms / 1000;
    auto& hour = hours_[static_cast<size_t>(s / 3600)];
    if (!hour) {
      hour = std::make_unique_for_overwrite<uint64_t[]>(3600);
      std::fill_n(hour.get(), 3600, kNone);
    }
    uint64_t& at = hour[s % 3600];
    if (at == kNone) {
      const std::string text = tt_.text(s * 1000);
      std::string_view t = trimmed(text);
      if (t.empty()) t = "NULL";
      const auto [from, size] = arena_.add([&](std::string& out) { out.append(t); });
      at = from << 8 | size;
    }
    return arena_.text(at >> 8, at & 0xFF);
  }

 private:
  static constexpr uint64_t kNone = ~uint64_t{0};
  const TimeText& tt_;
  std::array<std::unique_ptr<uint64_t[]>, 24> hours_;  // offset in arena_ << 8 | length
  PaddedArena arena_;
};

// Each saved time text back to its second of the day; only the texts saving writes count.
class TimeParser {
 public:
  // A copy of its own: the loader may run on a thread of its own, and the text it was given
  // may stand on a line of memory that the giving thread keeps writing (its stack), which
  // would cost every line a miss.
  explicit TimeParser(const TimeText& tt) : tt_(tt), plain_(tt.plain()) {}
  std::optional<int32_t> parse(std::string_view s) {
    if (plain_) return parsePlain(s);
    const auto& byText = texts();
    auto it = byText.find(std::string(s));
    if (it == byText.end()) return std::nullopt;
    return it->second;
  }

 private:
  static std::optional<int32_t> parsePlain(std::string_view s) {
    if (s.size() != 8 || s[2] != ':' || s[5] != ':') return std::nullopt;
    int v[3];
    for (int i = 0; i < 3; ++i) {
      const char a = s[i * 3], b = s[i * 3 + 1];
      if (a < '0' || a > '9' || b < '0' || b > '9') return std::nullopt;
      v[i] = (a - '0') * 10 + (b - '0');
    }
    if (v[0] > 23 || v[1] > 59 || v[2] > 59) return std::nullopt;
    return ((v[0] * 60 + v[1]) * 60 + v[2]) * 1000;
  }

  // Every text of the format with its time, made once per format and thread.
  const std::unordered_map<std::string, int32_t>& texts() const {
    thread_local std::string format;
    thread_local std::unordered_map<std::string, int32_t> byText;
    if (byText.empty() || format != tt_.format()) {
      byText.clear();
      format = tt_.format();
      // Earlier seconds win where the format cannot tell two seconds apart.
      for (int32_t sec = 86399; sec >= 0; --sec) {
        std::string t(trimmed(tt_.text(sec * 1000)));
        if (!t.empty()) byText[t] = sec * 1000;
      }
    }
    return byText;
  }

  const TimeText tt_;
  const bool plain_;
};

// Bytes that would end a part or a line, or fail it, inside a text: TAB, CR, LF and the zero
// byte (a data packet can bring any of them). They are written as blanks, so that the file
// loads back.
struct BreaksInText {
  std::array<bool, 256> at{};
  BreaksInText() { at['\t'] = at['\r'] = at['\n'] = at['\0'] = true; }
};
const BreaksInText kBreaksInText;

// Appends to a string as OutBuffer does to its buffer.
struct StringOut {
  std::string& s;
  void put(std::string_view v) { s.append(v); }
  void put(char c) { s.push_back(c); }
};

// A text as a line writes it: trimmed, a break inside it as a blank, "NULL" when nothing is
// left.
void appendLineText(std::string& out, std::optional<std::string_view> text) {
  const std::string_view s = text ? trimmed(*text) : std::string_view();
  if (s.empty()) {
    out.append("NULL");
    return;
  }
  const size_t from = out.size();
  out.append(s);
  for (size_t i = from; i < out.size(); ++i)
    if (kBreaksInText.at[static_cast<unsigned char>(out[i])]) out[i] = ' ';
}

template <typename Out>
void putHeader(Out& out, const std::array<Field, kFieldCount>& order) {
  for (int i = 0; i < kFieldCount; ++i) {
    if (i) out.put('\t');
    out.put(kGridColumns[static_cast<int>(order[i])].title);
  }
  out.put("\r\n");
}

// Each distinct text of the table as a line writes it (trimmed, breaks as blanks, "NULL" when
// nothing is left), made once per text.
class LineTexts {
 public:
  explicit LineTexts(const RecordView& view) : view_(view), at_(view.textCount(), kNone) {}
  // Where the text of `id` stands; views of it stay valid until the next call.
  uint64_t place(uint32_t id) {
    uint64_t& at = at_[id];
    if (at == kNone) {
      const auto [from, size] = arena_.add([&](std::string& out) {
        appendLineText(out,
                       id == TextPool::kNull ? std::nullopt : std::optional(view_.textOfId(id)));
      });
      at = from << 8 | size;
    }
    return at;
  }
  std::string_view text(uint64_t at) const { return arena_.text(at >> 8, at & 0xFF); }

 private:
  static constexpr uint64_t kNone = ~uint64_t{0};
  const RecordView& view_;
  std::vector<uint64_t> at_;  // offset in arena_ << 8 | length
  PaddedArena arena_;
};

// "NULL" with the room a fixed-size copy reads.
constexpr char kNullTimeBytes[kPadBytes] = "NULL";
constexpr std::string_view kNullTime(kNullTimeBytes, 4);

void writeLines(const RecordTable& table, const SaveOptions& options, OutBuffer& out) {
  putHeader(out, options.headerOrder);
  const TimeText tt = options.timeText ? *options.timeText : TimeText::fromLocale();
  TimeTexts times(tt);
  const RecordView view = table.view();
  LineTexts texts(view);
  const size_t n = view.count();
  for (size_t r = 0; r < n; ++r) {
    const std::optional<int32_t> no = view.no(r), timeMs = view.timeMs(r);
    const std::string_view time = timeMs ? times.forMs(*timeMs) : kNullTime;
    std::array<uint64_t, 4> at;
    for (int i = 0; i < 4; ++i) at[i] = texts.place(view.textId(r, static_cast<Field>(i + 2)));
    std::array<std::string_view, 4> parts;
    size_t size = 12 + time.size() + 2 + 4 * (1 + kPadBytes) + kPadBytes;
    for (int i = 0; i < 4; ++i) {
      parts[i] = texts.text(at[i]);
      size += parts[i].size();
    }
    char* p = out.room(size);
    if (no) p = std::to_chars(p, p + 12, *no).ptr;
    *p++ = '\t';
    p = copyPadded(p, time);
    for (const std::string_view part : parts) {
      *p++ = '\t';
      p = copyPadded(p, part);
    }
    *p++ = '\r';
    *p++ = '\n';
    out.advance(p);
    out.maybeFlush();
  }
}

// parseDecimal(), with the common case of up to nine digits taken straight.
inline std::optional<int32_t> parseNumber(std::string_view s) {
  if (s.empty() || s.size() > 9) return parseDecimal(s);
  int32_t v = 0;
  for (const char c : s) {
    const auto d = static_cast<unsigned>(c - '0');
    if (d > 9) return parseDecimal(s);
    v = v * 10 + static_cast<int32_t>(d);
  }
  return v;
}

// Why a line fails.
constexpr char kTooManyParts[] = "more than six parts";
constexpr char kNoNotANumber[] = "No is not a number";
constexpr char kTimeNotATime[] = "Time is not a time";
constexpr char kZeroByte[] = "a zero byte";

// The parts of one line of a table text file into a record; why not if they do not convert.
const char* appendParts(TextRecordSink& table,
                        const std::array<std::string_view, kFieldCount>& parts, size_t count,
                        TimeParser& times) {
  if (count > kFieldCount) return kTooManyParts;
  const auto no = parseNumber(parts[0]);
  if (!no) return kNoNotANumber;
  std::optional<int32_t> time;
  if (count > 1) {
    time = times.parse(parts[1]);
    if (!time) return kTimeNotATime;
  }
  std::array<std::optional<std::string_view>, 4> texts;
  for (size_t i = 2; i < count; ++i) texts[i - 2] = parts[i];
  table.add(no, time, texts);
  return nullptr;
}

// Whether the parts of a line are the header a save writes.
bool isSavedHeader(const std::array<std::string_view, kFieldCount>& parts, size_t count) {
  if (count != kFieldCount) return false;
  const SaveOptions defaults;
  for (int i = 0; i < kFieldCount; ++i)
    if (parts[i] != kGridColumns[static_cast<int>(defaults.headerOrder[i])].title) return false;
  return true;
}

// Bytes that end a part: TAB, CR and LF. (A zero byte fails its line before it gets here.)
struct PartEnds {
  std::array<bool, 256> at{};
  PartEnds() { at['\t'] = at['\r'] = at['\n'] = true; }
};
const PartEnds kPartEnds;

// The longest part kept of a line that spans pieces of the input: a number has at most 11
// characters once its leading zeros are gone, no time text of any format comes near the second
// limit, and a text keeps its first 20 bytes.
constexpr size_t kMaxNoPart = 64;
constexpr size_t kMaxTimePart = 4096;

// A line gathered from several pieces of the input, its parts cut to what can matter.
class LongLine {
 public:
  void add(const char* p, const char* end) {
    while (p < end) {
      const auto* tab =
          static_cast<const char*>(std::memchr(p, '\t', static_cast<size_t>(end - p)));
      addToPart(p, tab ? tab : end);
      if (!tab) break;
      ++count_;
      p = tab + 1;
    }
  }
  const char* appendTo(TextRecordSink& table, TimeParser& times) {
    const auto views = this->views();
    if (count_ > kFieldCount) return kTooManyParts;
    if (tooLong_[0]) return kNoNotANumber;
    if (count_ > 1 && tooLong_[1]) return kTimeNotATime;
    return appendParts(table, views, count_, times);
  }
  // Parts of the header are short enough to be kept whole.
  bool isHeader() const { return isSavedHeader(views(), count_); }
  void clear() {
    for (auto& p : parts_) p.clear();
    tooLong_ = {};
    count_ = 1;
  }

 private:
  void addToPart(const char* p, const char* end) {
    if (count_ > kFieldCount) return;  // the line fails by its part count anyway
    const size_t i = count_ - 1;
    std::string& part = parts_[i];
    const auto n = static_cast<size_t>(end - p);
    if (i >= 2) {
      // One byte past what the table keeps, so that its cut sees whether a character goes on.
      constexpr size_t kKept = kTextFieldSize + 1;
      part.append(p, std::min(n, kKept - std::min(part.size(), kKept)));
    } else if (!tooLong_[i]) {
      part.append(p, n);
      if (i == 0 && part.size() > kMaxNoPart) {
        // Leading zeros change no number.
        const size_t sign = part[0] == '-' ? 1 : 0;
        size_t z = sign;
        while (z + 1 < part.size() && part[z] == '0') ++z;
        part.erase(sign, z - sign);
      }
      if (part.size() > (i == 0 ? kMaxNoPart : kMaxTimePart)) tooLong_[i] = true;
    }
  }

  std::array<std::string_view, kFieldCount> views() const {
    std::array<std::string_view, kFieldCount> views;
    for (size_t i = 0; i < kFieldCount; ++i) views[i] = parts_[i];
    return views;
  }

  std::array<std::string, kFieldCount> parts_;
  std::array<bool, 2> tooLong_{};
  size_t count_ = 1;
};

// The first TAB, CR or LF from `p` on, or `end`.
inline const char* partEnd(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i tab = _mm_set1_epi8('\t'), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  while (end - p >= 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int m = _mm_movemask_epi8(_mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(b, tab), _mm_cmpeq_epi8(b, cr)), _mm_cmpeq_epi8(b, lf)));
    if (m) return p + __builtin_ctz(static_cast<unsigned>(m));
    p += 16;
  }
#endif
  while (p < end && !kPartEnds.at[static_cast<unsigned char>(*p)]) ++p;
  return p;
}

const char* findBreak(const char* p, const char* end) {
  while (p < end && *p != '\r' && *p != '\n') ++p;
  return p < end ? p : nullptr;
}

}  // namespace

void writeTextFile(const RecordTable& table, const SaveOptions& options, OutBuffer& out) {
  writeLines(table, options, out);
}

std::string textFileHeader() {
  std::string s;
  StringOut out{s};
  putHeader(out, SaveOptions().headerOrder);
  return s;
}

void appendTextLine(std::string& out, const RecordFields& record, const TimeText& timeText) {
  if (record.no) out.append(std::to_string(*record.no));
  out.push_back('\t');
  const size_t time = out.size();
  if (record.timeMs) out.append(trimmed(timeText.text(*record.timeMs)));
  if (out.size() == time) out.append("NULL");
  for (const auto& t : record.texts) {
    out.push_back('\t');
    appendLineText(out, t);
  }
  out.append("\r\n");
}

namespace {

// Appends to a table.
class TableSink : public TextRecordSink {
 public:
  explicit TableSink(RecordTable& table) : table_(table) {}
  void add(std::optional<int32_t> no, std::optional<int32_t> timeMs,
           const std::array<std::optional<std::string_view>, 4>& texts) override {
    table_.append(no, timeMs, texts, true);
  }

 private:
  RecordTable& table_;
};

}  // namespace

struct TextLoader::State {
  State(RecordTable& t, const TimeText& tt)
      : ownSink(std::make_unique<TableSink>(t)), table(*ownSink), times(tt) {}
  State(TextRecordSink& sink, const TimeText& tt) : table(sink), times(tt) {}

  // Past a line break at `at`; a CR at the end of the piece may have its LF in the next one.
  const char* skipBreak(const char* at, const char* end) {
    ++line;
    if (*at == '\n') return at + 1;
    if (at + 1 < end) return at + (at[1] == '\n' ? 2 : 1);
    pendingCr = true;
    return end;
  }

  // A line that did not read: the end of the reading, or a line passed over.
  bool lineFailed(uint64_t number, const char* why) {
    if (!skipped) {
      line = number;
      return fail(why);
    }
    skipped(number);
    return true;
  }

  std::unique_ptr<TextRecordSink> ownSink;
  TextRecordSink& table;
  TimeParser times;
  LongLine carried;  // the line begun in an earlier piece, while carrying
  bool carrying = false;
  bool any = false;            // a byte of text seen
  bool inHeader = true;        // still in the first line, skipped unread
  bool headerChecked = false;  // the first line is read, and passed over if it is the header
  bool pendingCr = false;      // the last piece ended with a CR
  bool failed = false;
  std::function<void(uint64_t)> skipped;  // set: lines that fail are passed over
  bool toBreak = false;                   // passing over the rest of a damaged line
  uint64_t line = 1;                      // the line being read, from 1
  const char* reason = nullptr;           // why the load failed

  // Reading the first line, which may be the header.
  bool firstIsHeader() const { return headerChecked && line == 1; }

  bool fail(const char* why) {
    failed = true;
    reason = why;
    return false;
  }
};

TextLoader::TextLoader(RecordTable& table, const TimeText& timeText)
    : s_(std::make_unique<State>(table, timeText)) {}

TextLoader::TextLoader(TextRecordSink& sink, const TimeText& timeText)
    : s_(std::make_unique<State>(sink, timeText)) {}

TextLoader::~TextLoader() = default;

bool TextLoader::ended() const {
  return s_->failed;
}

void TextLoader::skipFailingLines(std::function<void(uint64_t line)> skipped) {
  s_->skipped = std::move(skipped);
}

void TextLoader::checkHeader() {
  s_->inHeader = false;
  s_->headerChecked = true;
}

bool TextLoader::feed(std::string_view piece) {
  State& s = *s_;
  if (s.failed) return false;
  // A zero byte fails the line it stands in; the lines before it are read.
  while (const auto* zero =
             static_cast<const char*>(std::memchr(piece.data(), '\0', piece.size()))) {
    const auto at = static_cast<size_t>(zero - piece.data());
    if (!feedText(piece.substr(0, at))) return false;
    s.any = true;
    if (!s.skipped) return s.fail(kZeroByte);
    // Passed over to its end; the header is skipped unread anyway.
    if (!s.inHeader && !s.toBreak) s.lineFailed(s.line, kZeroByte);
    s.carrying = false;
    s.carried.clear();
    s.toBreak = true;
    piece.remove_prefix(at + 1);
  }
  return feedText(piece);
}

bool TextLoader::feedText(std::string_view piece) {
  State& s = *s_;
  if (piece.empty()) return true;
  s.any = true;
  const char* p = piece.data();
  const char* end = p + piece.size();
  if (s.pendingCr) {
    s.pendingCr = false;
    if (*p == '\n') ++p;
  }
  if (s.toBreak) {
    // The rest of a line with a zero byte.
    const char* at = findBreak(p, end);
    if (!at) return true;
    s.toBreak = false;
    s.inHeader = false;
    p = s.skipBreak(at, end);
  }
  if (s.inHeader) {
    // The first line is the header, or whatever stands there: skipped unread.
    const char* at = findBreak(p, end);
    if (!at) return true;
    s.inHeader = false;
    p = s.skipBreak(at, end);
  }
  if (s.carrying && p < end) {
    const char* at = findBreak(p, end);
    s.carried.add(p, at ? at : end);
    if (!at) return true;
    s.carrying = false;
    p = s.skipBreak(at, end);
    // The line's number was counted at its break.
    const char* why = s.line - 1 == 1 && s.headerChecked && s.carried.isHeader()
                          ? nullptr
                          : s.carried.appendTo(s.table, s.times);
    s.carried.clear();
    if (why && !s.lineFailed(s.line - 1, why)) return false;
  }
  std::array<std::string_view, kFieldCount> parts;
  while (p < end) {
    const char* line = p;
    size_t count = 0;
    for (;;) {
      const char* start = p;
      p = partEnd(p, end);
      if (count < kFieldCount)
        parts[count] = std::string_view(start, static_cast<size_t>(p - start));
      ++count;
      if (p < end && *p == '\t') {
        ++p;
        continue;
      }
      break;
    }
    if (p == end) {
      // The line goes on in the next piece, or ends with the text.
      s.carried.add(line, end);
      s.carrying = true;
      return true;
    }
    const char* why = s.firstIsHeader() && isSavedHeader(parts, count)
                          ? nullptr
                          : appendParts(s.table, parts, count, s.times);
    if (why && !s.lineFailed(s.line, why)) return false;
    p = s.skipBreak(p, end);
  }
  return true;
}

bool TextLoader::finish() {
  State& s = *s_;
  if (s.failed) return false;
  if (!s.any) return s.fail(nullptr);  // an empty text has not even a header line
  if (s.carrying) {
    s.carrying = false;
    const char* why =
        s.firstIsHeader() && s.carried.isHeader() ? nullptr : s.carried.appendTo(s.table, s.times);
    s.carried.clear();
    if (why && !s.lineFailed(s.line, why)) return false;
  }
  return true;
}

std::string TextLoader::failure() const {
  if (!s_->failed) return {};
  if (!s_->reason) return "the file is empty";
  return "line " + std::to_string(s_->line) + ": " + s_->reason;
}

}  // namespace kx
