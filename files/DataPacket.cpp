#include "files/DataPacket.h"

#include <expat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/Decimal.h"
#include "files/XmlEncoding.h"

namespace kx {
namespace {

constexpr char kPacketHead[] =
    "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
    "<FIELD attrname=\"No\" fieldtype=\"i4\"/><FIELD attrname=\"Time\" fieldtype=\"time\"/>"
    "<FIELD attrname=\"Value\" fieldtype=\"string\" WIDTH=\"20\"/>"
    "<FIELD attrname=\"Unit\" fieldtype=\"string\" WIDTH=\"20\"/>"
    "<FIELD attrname=\"V_Range\" fieldtype=\"string\" WIDTH=\"20\"/>"
    "<FIELD attrname=\"I_Range\" fieldtype=\"string\" WIDTH=\"20\"/></FIELDS>";

struct EscapeTable {
  std::array<const char*, 256> with{};
  EscapeTable() {
    with['<'] = "&lt;";
    with['>'] = "&gt;";
    with['&'] = "&amp;";
    with['\''] = "&apos;";
    with['"'] = "&quot;";
    with['\r'] = "&#013;";
    with['\n'] = "&#010;";
    with['\t'] = "&#009;";
    with['\\'] = "&#092;";
  }
};
const EscapeTable kEscapes;

void putEscaped(OutBuffer& out, std::string_view s) {
  size_t from = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const char* e = kEscapes.with[static_cast<unsigned char>(s[i])];
    if (!e) continue;
    out.put(s.substr(from, i - from));
    out.put(e);
    from = i + 1;
  }
  out.put(s.substr(from));
}

void putPacketTime(OutBuffer& out, int32_t ms) {
  const int32_t h = ms / 3'600'000, m = ms / 60'000 % 60, sms = ms % 60'000;
  char t[11] = {static_cast<char>('0' + h / 10),
                static_cast<char>('0' + h % 10),
                ':',
                static_cast<char>('0' + m / 10),
                static_cast<char>('0' + m % 10),
                ':',
                static_cast<char>('0' + sms / 10000),
                static_cast<char>('0' + sms / 1000 % 10),
                static_cast<char>('0' + sms / 100 % 10),
                static_cast<char>('0' + sms / 10 % 10),
                static_cast<char>('0' + sms % 10)};
  out.put(std::string_view(t, sizeof t));
}

void writePacketTo(const RecordTable& table, OutBuffer& out) {
  out.put(kPacketHead);
  const size_t n = table.count();
  bool anyLogged = false;
  for (size_t r = 0; r < n && !anyLogged; ++r) anyLogged = table.isLogged(r);
  if (anyLogged) {
    // Three numbers per appended record: its position, 0 (no earlier version), 4 (appended).
    out.put("<PARAMS CHANGE_LOG=\"");
    bool first = true;
    for (size_t r = 0; r < n; ++r) {
      if (!table.isLogged(r)) continue;
      if (!first) out.put(' ');
      first = false;
      out.putInt(static_cast<int64_t>(r + 1));
      out.put(" 0 4");
      out.maybeFlush();
    }
    out.put("\"/>");
  } else {
    out.put("<PARAMS/>");
  }
  out.put("</METADATA><ROWDATA>");
  static constexpr const char* kTextAttrs[] = {" Value=\"", " Unit=\"", " V_Range=\"",
                                               " I_Range=\""};
  for (size_t r = 0; r < n; ++r) {
    const RecordTable::Fields f = table.fields(r);
    out.put("<ROW");
    if (f.logged) out.put(" RowState=\"4\"");
    if (f.no) {
      out.put(" No=\"");
      out.putInt(*f.no);
      out.put('"');
    }
    if (f.timeMs) {
      out.put(" Time=\"");
      putPacketTime(out, *f.timeMs);
      out.put('"');
    }
    for (int i = 0; i < 4; ++i) {
      if (!f.texts[i]) continue;
      out.put(kTextAttrs[i]);
      putEscaped(out, *f.texts[i]);
      out.put('"');
    }
    out.put("/>");
    out.maybeFlush();
  }
  out.put("</ROWDATA></DATAPACKET>");
}

// The packet's bytes reach expat through an encoding of our own: ISO-8859-1, except that the
// control bytes XML forbids come through as private-use characters. So every byte the table
// can hold reads back unchanged, whatever the document declares.
constexpr char kByteEncoding[] = "x-kx3816-bytes";
constexpr int kControlBase = 0xE000;
// The longest tag a packet may hold.
constexpr size_t kMaxTagBytes = size_t{16} << 20;
constexpr char kZeroByteUtf8[] = "\xEE\x80\x80";  // kControlBase + 0 in UTF-8

bool isXmlControl(int b) {
  return b < 0x20 && b != '\t' && b != '\n' && b != '\r';
}

int XMLCALL byteEncoding(void*, const XML_Char* name, XML_Encoding* info) {
  if (std::strcmp(name, kByteEncoding) != 0) return XML_STATUS_ERROR;
  for (int b = 0; b < 256; ++b) info->map[b] = isXmlControl(b) ? kControlBase + b : b;
  info->data = nullptr;
  info->convert = nullptr;
  info->release = nullptr;
  return XML_STATUS_OK;
}

// Expat's UTF-8 back to the file's bytes; false for a character no byte stands for.
bool toBytes(const char* s, std::string& out) {
  out.clear();
  for (const auto* p = reinterpret_cast<const unsigned char*>(s); *p;) {
    if (*p < 0x80) {
      out.push_back(static_cast<char>(*p++));
    } else if ((*p & 0xE0) == 0xC0) {
      if ((p[1] & 0xC0) != 0x80) return false;
      const int c = ((p[0] & 0x1F) << 6) | (p[1] & 0x3F);
      if (c > 0xFF) return false;
      out.push_back(static_cast<char>(c));
      p += 2;
    } else if ((*p & 0xF0) == 0xE0) {
      if ((p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return false;
      const int c = ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
      if (c < kControlBase || c >= kControlBase + 0x20) return false;
      out.push_back(static_cast<char>(c - kControlBase));
      p += 3;
    } else {
      return false;
    }
  }
  return true;
}

// The packet's time form: hh:mm:sssss (seconds and milliseconds as one five-digit number).
std::optional<int32_t> parsePacketTime(std::string_view s) {
  if (s.size() != 11 || s[2] != ':' || s[5] != ':') return std::nullopt;
  auto digits = [&](size_t from, size_t n) -> int32_t {
    int32_t v = 0;
    for (size_t i = from; i < from + n; ++i) {
      if (s[i] < '0' || s[i] > '9') return -1;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  const int32_t h = digits(0, 2), m = digits(3, 2), sms = digits(6, 5);
  if (h < 0 || h > 23 || m < 0 || m > 59 || sms < 0 || sms > 59'999) return std::nullopt;
  return (h * 60 + m) * 60'000 + sms;
}

// Removes the value of the CHANGE_LOG attribute of the PARAMS element from the bytes before they
// reach the parser. The value is ignored on reading, and for a large table it is one huge
// attribute that the parser would otherwise hold in memory whole. The bytes are followed as
// XML's grammar reads them, so that nothing in a comment, a processing instruction, a CDATA
// section or another attribute's value is taken for it; once the ROWDATA start tag begins,
// everything passes unchanged. The characters are read in the document's units: single bytes,
// or the two-byte units of UTF-16, which are dropped whole.
class ChangeLogFilter {
 public:
  explicit ChangeLogFilter(TextUnits units = TextUnits::Bytes) : units_(units) {}

  // The bytes of a unit: each call but the last must be given whole units.
  size_t unitBytes() const { return units_ == TextUnits::Bytes ? 1 : 2; }
  bool done() const { return state_ == State::Done; }

  // Filters buf[0..n) in place; returns the new length. A last byte short of a unit passes.
  size_t filter(char* buf, size_t n) {
    if (state_ == State::Done) return n;
    switch (units_) {
      case TextUnits::Bytes:
        return filterUnits<TextUnits::Bytes>(buf, n);
      case TextUnits::Utf16LittleEndian:
        return filterUnits<TextUnits::Utf16LittleEndian>(buf, n);
      case TextUnits::Utf16BigEndian:
        return filterUnits<TextUnits::Utf16BigEndian>(buf, n);
    }
    return n;
  }

 private:
  enum class State {
    Text,         // content, outside markup
    Open,         // after "<"
    Bang,         // after "<!"
    Comment,      // in "<!--" ... "-->"
    Cdata,        // in "<![CDATA[" ... "]]>"
    Declaration,  // in "<!" ... ">" of another kind
    Pi,           // in "<?" ... "?>"
    Name,         // in a start tag's element name
    InTag,        // in a start tag, between attributes
    AttrName,     // in an attribute's name
    AfterName,    // after an attribute's name, before "="
    BeforeValue,  // after "=", before the quote
    Value,        // in an attribute's value that is kept
    Dropped,      // in the CHANGE_LOG value of PARAMS, dropped
    EndTag,       // in "</" ... ">"
    Done,         // from the ROWDATA start tag on
  };
  static constexpr size_t kLongestName = 16;

  static bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

  // Keeps the last bytes seen in `recent_` for the ends of comments, CDATA sections and
  // processing instructions.
  bool endsWith(const char* tail) const {
    const size_t n = std::strlen(tail);
    return recentSize_ >= n && std::memcmp(recent_ + recentSize_ - n, tail, n) == 0;
  }
  void remember(char c) {
    if (recentSize_ == sizeof recent_) {
      std::memmove(recent_, recent_ + 1, sizeof recent_ - 1);
      --recentSize_;
    }
    recent_[recentSize_++] = c;
  }
  void forget() { recentSize_ = 0; }

  void addTo(std::string& name, char c) {
    if (name.size() <= kLongestName) name.push_back(c);
  }

  void step(char c) {
    switch (state_) {
      case State::Text:
        if (c == '<') state_ = State::Open;
        break;
      case State::Open:
        forget();
        if (c == '!') {
          state_ = State::Bang;
        } else if (c == '?') {
          state_ = State::Pi;
        } else if (c == '/') {
          state_ = State::EndTag;
        } else {
          element_.assign(1, c);
          state_ = State::Name;
        }
        break;
      case State::Bang:
        remember(c);
        if (endsWith("--")) {
          forget();
          state_ = State::Comment;
        } else if (endsWith("[CDATA[")) {
          forget();
          state_ = State::Cdata;
        } else if (c != '-' && c != '[' && !(c >= 'A' && c <= 'Z')) {
          state_ = c == '>' ? State::Text : State::Declaration;
        }
        break;
      case State::Comment:
        remember(c);
        if (endsWith("-->")) state_ = State::Text;
        break;
      case State::Cdata:
        remember(c);
        if (endsWith("]]>")) state_ = State::Text;
        break;
      case State::Pi:
        remember(c);
        if (endsWith("?>")) state_ = State::Text;
        break;
      case State::Declaration:
      case State::EndTag:
        if (c == '>') state_ = State::Text;
        break;
      case State::Name:
        if (isBlank(c) || c == '/' || c == '>') {
          if (element_ == "ROWDATA") {
            state_ = State::Done;
            return;
          }
          state_ = c == '>' ? State::Text : State::InTag;
        } else {
          addTo(element_, c);
        }
        break;
      case State::InTag:
        if (c == '>') {
          state_ = State::Text;
        } else if (!isBlank(c) && c != '/') {
          attribute_.assign(1, c);
          state_ = State::AttrName;
        }
        break;
      case State::AttrName:
        if (c == '=') {
          state_ = State::BeforeValue;
        } else if (isBlank(c)) {
          state_ = State::AfterName;
        } else if (c == '>') {
          state_ = State::Text;
        } else {
          addTo(attribute_, c);
        }
        break;
      case State::AfterName:
        if (c == '=') {
          state_ = State::BeforeValue;
        } else if (c == '>') {
          state_ = State::Text;
        } else if (!isBlank(c)) {
          attribute_.assign(1, c);  // a name without a value: the parser refuses it
          state_ = State::AttrName;
        }
        break;
      case State::BeforeValue:
        if (c == '"' || c == '\'') {
          quote_ = c;
          state_ =
              element_ == "PARAMS" && attribute_ == "CHANGE_LOG" ? State::Dropped : State::Value;
        } else if (c == '>') {
          state_ = State::Text;
        } else if (!isBlank(c)) {
          state_ = State::InTag;
        }
        break;
      case State::Value:
        if (c == quote_) state_ = State::InTag;
        break;
      case State::Dropped:
      case State::Done:
        break;
    }
  }

  template <TextUnits U>
  static unsigned unitAt(const char* p) {
    const auto b0 = static_cast<unsigned char>(p[0]);
    if constexpr (U == TextUnits::Bytes) return b0;
    const auto b1 = static_cast<unsigned char>(p[1]);
    if constexpr (U == TextUnits::Utf16LittleEndian) return b0 | b1 << 8;
    return b0 << 8 | b1;
  }

  template <TextUnits U>
  size_t filterUnits(char* buf, size_t n) {
    constexpr size_t kWidth = U == TextUnits::Bytes ? 1 : 2;
    size_t w = 0, i = 0;
    for (; i + kWidth <= n; i += kWidth) {
      const unsigned u = unitAt<U>(buf + i);
      // A character beyond ASCII is none of the markup followed here.
      const char c = static_cast<char>(u < 0x80 ? u : 0x80);
      if (state_ == State::Dropped) {
        if (c == quote_) {
          state_ = State::InTag;
        } else if (u < 0x20 || u >= 0x80 || c == '<' || c == '&') {
          // Not a list of numbers: the rest of the value goes to the parser, which judges it.
          state_ = State::Value;
        } else {
          continue;
        }
      } else {
        step(c);
        if (state_ == State::Done) break;
      }
      for (size_t k = 0; k < kWidth; ++k) buf[w + k] = buf[i + k];
      w += kWidth;
    }
    // From the ROWDATA start tag on, and a last byte short of a unit, unchanged.
    if (w != i) std::memmove(buf + w, buf + i, n - i);
    return w + (n - i);
  }

  const TextUnits units_;
  State state_ = State::Text;
  std::string element_, attribute_;
  char quote_ = '"';
  char recent_[8] = {};
  size_t recentSize_ = 0;
};

// How a packet's bytes become the table's: as they are (plain ISO-8859-1, or the exact bytes
// where that meets a control byte), or from the encoding the packet declares.
enum class PacketBytes { Latin1, Exact, Declared };

class PacketReader {
 public:
  // Plain ISO-8859-1 is expat's fastest way through; it stops at the control bytes XML
  // forbids, which `Exact` reads as well (needsExactBytes() tells when to). A declared
  // encoding is expat's to read; its characters go to code page 936.
  // `expatOnly` gives every byte to expat: no row is read without it and no change log is
  // skipped (the reading the fast ways are compared with).
  // `units` are those of a Declared packet's characters, which the change log is read in.
  PacketReader(RecordTable& out, PacketBytes bytes, bool expatOnly = false,
               TextUnits units = TextUnits::Bytes)
      : out_(out),
        exact_(bytes == PacketBytes::Exact),
        declared_(bytes == PacketBytes::Declared),
        expatOnly_(expatOnly),
        filter_(units) {
    if (declared_) {
      parser_ = XML_ParserCreate(nullptr);
      if (parser_) XML_SetUnknownEncodingHandler(parser_, declaredEncodingHandler, nullptr);
    } else {
      parser_ = XML_ParserCreate(exact_ ? kByteEncoding : "ISO-8859-1");
    }
    if (!parser_) return;
    if (exact_) XML_SetUnknownEncodingHandler(parser_, byteEncoding, nullptr);
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &PacketReader::onStart, &PacketReader::onEnd);
    // A data packet has no document type; one would only bring entities to expand.
    XML_SetStartDoctypeDeclHandler(parser_, &PacketReader::onDoctype);
    XML_SetEntityDeclHandler(parser_, &PacketReader::onEntity);
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
  }
  ~PacketReader() {
    if (parser_) XML_ParserFree(parser_);
  }
  PacketReader(const PacketReader&) = delete;
  PacketReader& operator=(const PacketReader&) = delete;

  // Room for the next piece of input, at most `n` bytes.
  char* buffer(size_t n) {
    if (!parser_ || failed_) return nullptr;
    buffer_ = static_cast<char*>(XML_GetBuffer(parser_, static_cast<int>(n + held_)));
    if (!buffer_) return nullptr;
    if (held_) buffer_[0] = heldByte_;
    return buffer_ + held_;
  }
  // Parses the `n` bytes just put into buffer(); `last` for the end of input.
  bool parse(size_t n, bool last) {
    if (!parser_ || failed_) return false;
    if (!buffer_) return false;
    n += std::exchange(held_, 0);
    // The change log is read in whole units: the first byte of one that the piece ends in
    // waits for the next piece, before the bytes read then.
    if (!last && !expatOnly_ && !filter_.done() && n % filter_.unitBytes() != 0) {
      heldByte_ = buffer_[--n];
      held_ = 1;
    }
    n = filterHead(buffer_, n);
    buffer_ = nullptr;
    fed_ += n;
    if (XML_ParseBuffer(parser_, static_cast<int>(n), last) != XML_STATUS_OK) parseFailed();
    return checkProgress(last);
  }
  bool needsExactBytes() const { return failed_ && invalidToken_ && !exact_ && !declared_; }

  // Where and why the packet failed: "byte N: reason", N counted in the input from 0.
  std::string failure() const {
    if (!parser_) return "the XML reader could not be made";
    return "byte " + std::to_string(failedAt_ + skipped_) + ": " + reason_;
  }

  // The next `n` bytes of a packet read as its bytes (not Declared); `last` for the end of
  // input. Once expat has read the ROWDATA start tag, rows of the form the program writes are
  // read here without it: expat then gets the document without them, which is well-formed
  // exactly when the whole one is. From the first thing of any other form on, everything goes
  // to expat, so the rows keep their order.
  bool feed(const char* data, size_t n, bool last) {
    if (!parser_ || failed_) return false;
    if (mode_ == Mode::Rows) return feedRows(data, n, last);
    if (mode_ == Mode::Expat || expatOnly_) return parseBytes(data, n, last);
    std::string head(data, n);
    head.resize(filterHead(head.data(), head.size()));
    const std::string_view v(head);
    const size_t tag = v.find("<ROWDATA");
    const size_t close = tag == std::string_view::npos ? tag : v.find('>', tag);
    if (close == std::string_view::npos) return parseBytes(head.data(), head.size(), last);
    // Up to the end of the tag to expat, which must take it for the start of the rows.
    mode_ = Mode::Expat;
    const bool before = sawRows_;
    if (!parseBytes(head.data(), close + 1, false)) return false;
    if (!before && sawRows_ && v[close - 1] != '/' && !path_.empty() &&
        path_.back() == Where::Rows && depth_ == static_cast<int>(path_.size()))
      mode_ = Mode::Rows;
    return feed(head.data() + close + 1, head.size() - close - 1, last);
  }

 private:
  enum class Mode { Head, Rows, Expat };
  // A row is read here when it is at most this long.
  static constexpr size_t kMaxRow = 4096;

  bool parseBytes(const char* data, size_t n, bool last) {
    fed_ += n;
    if (XML_Parse(parser_, data, static_cast<int>(n), last) != XML_STATUS_OK) parseFailed();
    return checkProgress(last);
  }

  // The head filtered of the change log, the bytes it drops counted.
  size_t filterHead(char* data, size_t n) {
    if (expatOnly_) return n;
    const size_t kept = filter_.filter(data, n);
    skipped_ += n - kept;
    return kept;
  }

  void parseFailed() {
    const XML_Error code = XML_GetErrorCode(parser_);
    invalidToken_ = code == XML_ERROR_INVALID_TOKEN;
    if (failed_) return;  // a handler stopped the parser and told why
    failed_ = true;
    failedAt_ = position();
    reason_ = XML_ErrorString(code);
  }

  // A single tag this long is no data packet: stop before it takes the memory. The end of the
  // input must close the packet.
  bool checkProgress(bool last) {
    if (!failed_ && fed_ - lastTag_ > kMaxTag) {
      failed_ = true;
      failedAt_ = lastTag_;
      reason_ = "a tag longer than 16 MiB";
    }
    if (last && !failed_ && !(sawRows_ && depth_ == 0)) {
      failed_ = true;
      failedAt_ = fed_;
      reason_ = sawRows_ ? "the packet ends early" : "no ROWDATA element";
    }
    return !failed_;
  }

  bool feedRows(const char* data, size_t n, bool last) {
    if (!carry_.empty()) {
      // The row begun in the piece before, completed from this one.
      const size_t had = carry_.size(), take = std::min(n, kMaxRow);
      carry_.append(data, take);
      const RowEnd r = simpleRow(carry_.data(), carry_.data() + carry_.size());
      if (r.kind == RowEnd::Done) {
        const auto used = static_cast<size_t>(r.end - carry_.data()) - had;
        skipped_ += had + used;
        carry_.clear();
        return feedRows(data + used, n - used, last);
      }
      if (r.kind == RowEnd::More && take == n && !last) return true;
      mode_ = Mode::Expat;
      const std::string before = carry_.substr(0, had);
      carry_.clear();
      return parseBytes(before.data(), before.size(), false) && parseBytes(data, n, last);
    }
    const char* p = data;
    const char* const end = data + n;
    while (p < end) {
      const RowEnd r = simpleRow(p, end);
      if (r.kind == RowEnd::Done) {
        skipped_ += static_cast<uint64_t>(r.end - p);
        p = r.end;
        continue;
      }
      if (r.kind == RowEnd::More && !last) {
        carry_.assign(p, end);
        return true;
      }
      mode_ = Mode::Expat;
      return parseBytes(p, static_cast<size_t>(end - p), last);
    }
    return last ? parseBytes(nullptr, 0, true) : true;
  }

  struct RowEnd {
    enum Kind { Done, More, Other } kind;
    const char* end = nullptr;  // past the row, when Done
  };

  // A row as the program writes it: `<ROW`, attributes of the row's names as ` Name="value"`
  // with none twice and values without markup, references or control bytes, then `/>`. Done
  // appends its record; More when the bytes end before the row does; Other for anything else.
  RowEnd simpleRow(const char* p, const char* end) {
    static constexpr char kOpen[] = "<ROW";
    const auto avail = static_cast<size_t>(end - p);
    if (std::memcmp(p, kOpen, std::min<size_t>(avail, 4)) != 0) return {RowEnd::Other};
    const char* q = p + 4;
    std::array<std::string_view, kFieldCount> values;
    std::array<bool, kFieldCount> seen{};
    std::optional<std::string_view> state;
    for (;;) {
      if (static_cast<size_t>(q - p) > kMaxRow) return {RowEnd::Other};
      if (q >= end) return {RowEnd::More};
      if (*q == '/') {
        if (q + 1 >= end) return {RowEnd::More};
        if (q[1] != '>') return {RowEnd::Other};
        q += 2;
        break;
      }
      if (*q != ' ') return {RowEnd::Other};
      const char* name = ++q;
      while (q < end && ((*q >= 'A' && *q <= 'Z') || (*q >= 'a' && *q <= 'z') || *q == '_')) ++q;
      if (q + 1 >= end) return {RowEnd::More};
      if (q == name || q[0] != '=' || q[1] != '"') return {RowEnd::Other};
      const std::string nameText(name, static_cast<size_t>(q - name));
      const int a = rowAttribute(nameText.c_str());
      q += 2;
      const char* value = q;
      while (q < end && *q != '"') {
        const auto c = static_cast<unsigned char>(*q);
        if (c < 0x20 || c == '<' || c == '&') return {RowEnd::Other};
        ++q;
      }
      if (q >= end) return {RowEnd::More};
      const std::string_view v(value, static_cast<size_t>(q - value));
      ++q;
      if (a == -2) {
        if (state) return {RowEnd::Other};
        state = v;
      } else if (a >= 0) {
        if (seen[a]) return {RowEnd::Other};
        seen[a] = true;
        values[a] = v;
      } else {
        return {RowEnd::Other};
      }
    }
    std::optional<int32_t> no, time;
    if (seen[0] && !(no = parseDecimal(values[0]))) return {RowEnd::Other};
    if (seen[1] && !(time = parsePacketTime(values[1]))) return {RowEnd::Other};
    std::array<std::optional<std::string_view>, 4> texts;
    for (int i = 0; i < 4; ++i)
      if (seen[i + 2]) texts[i] = values[i + 2];
    bool logged = false;
    if (state) {
      const auto s = parseDecimal(*state);
      logged = s && (*s & 4);
    }
    out_.append(no, time, texts, logged);
    return {RowEnd::Done, q};
  }

 private:
  static constexpr uint64_t kMaxTag = kMaxTagBytes;

  enum class Where { Outside, Packet, Metadata, Fields, Rows, Ignored };

  static void XMLCALL onDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*,
                                int) {
    static_cast<PacketReader*>(self)->fail("a document type declaration");
  }
  static void XMLCALL onEntity(void* self, const XML_Char*, int, const XML_Char*, int,
                               const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<PacketReader*>(self)->fail("an entity declaration");
  }
  static void XMLCALL onStart(void* self, const XML_Char* name, const XML_Char** atts) {
    static_cast<PacketReader*>(self)->start(name, atts);
  }
  static void XMLCALL onEnd(void* self, const XML_Char*) {
    auto* r = static_cast<PacketReader*>(self);
    r->lastTag_ = r->position();
    if (--r->depth_ < static_cast<int>(r->path_.size())) r->path_.pop_back();
  }

  uint64_t position() const {
    const XML_Index i = XML_GetCurrentByteIndex(parser_);
    return i < 0 ? fed_ : static_cast<uint64_t>(i);
  }

  void fail(std::string reason) {
    if (failed_) return;
    failed_ = true;
    failedAt_ = position();
    reason_ = std::move(reason);
    XML_StopParser(parser_, XML_FALSE);
  }

  void start(const char* name, const char** atts) {
    lastTag_ = position();
    // Read as exact bytes, a zero byte comes through as a character of its own; it has no
    // place in a packet.
    if (exact_)
      for (const char** a = atts; *a; ++a)
        if (std::strstr(*a, kZeroByteUtf8)) return fail("a zero byte in an attribute");
    const Where at = path_.empty() ? Where::Outside : path_.back();
    const int depth = depth_++;
    // path_ follows the elements that matter; anything else is skipped with its content.
    if (depth != static_cast<int>(path_.size())) return;
    Where next = Where::Ignored;
    switch (at) {
      case Where::Outside:
        if (std::strcmp(name, "DATAPACKET") != 0) return fail("not a data packet");
        next = Where::Packet;
        break;
      case Where::Packet:
        if (!std::strcmp(name, "METADATA")) {
          next = Where::Metadata;
        } else if (!std::strcmp(name, "ROWDATA")) {
          if (sawRows_) return fail("a second ROWDATA");
          if (auto unfit = unfitField()) return fail(*unfit);
          sawRows_ = true;
          next = Where::Rows;
        }
        break;
      case Where::Metadata:
        if (!std::strcmp(name, "FIELDS")) next = Where::Fields;
        break;
      case Where::Fields:
        if (!std::strcmp(name, "FIELD")) field(atts);
        break;
      case Where::Rows:
        if (!std::strcmp(name, "ROW")) row(atts);
        break;
      case Where::Ignored:
        break;
    }
    if (next != Where::Ignored) path_.push_back(next);
  }

  static const char* attr(const char** atts, const char* name) {
    for (; *atts; atts += 2)
      if (!std::strcmp(atts[0], name)) return atts[1];
    return nullptr;
  }

  void field(const char** atts) {
    const char* name = attr(atts, "attrname");
    const char* type = attr(atts, "fieldtype");
    if (!name) return;
    for (int f = 0; f < kFieldCount; ++f) {
      if (std::strcmp(name, fieldName(static_cast<Field>(f))) != 0) continue;
      if (types_[f]) return fail(std::string("the field ") + name + " twice");
      types_[f] = type ? type : "";
    }
  }

  // Why the packet's fields do not fit the table's, or nothing when they do.
  std::optional<std::string> unfitField() const {
    static constexpr const char* kIntegers[] = {"i1", "i2", "i4", "i8", "ui1", "ui2", "ui4", "ui8"};
    for (int f = 0; f < kFieldCount; ++f) {
      const std::string field = fieldName(static_cast<Field>(f));
      if (!types_[f]) return "no field " + field;
      const std::string& t = *types_[f];
      bool fits = false;
      if (f == static_cast<int>(Field::No)) {
        for (const char* i : kIntegers) fits = fits || t == i;
      } else if (f == static_cast<int>(Field::Time)) {
        fits = t == "time";
      } else {
        fits = t == "string";
      }
      if (!fits) return "the field " + field + " is of type \"" + t + "\"";
    }
    return std::nullopt;
  }

  // Which of a ROW's attributes `name` is: a field, RowState (-2) or another one (-1).
  static int rowAttribute(const char* n) {
    auto is = [n](const char* name, size_t len) { return !std::memcmp(n, name, len + 1); };
    switch (n[0]) {
      case 'N':
        return is("No", 2) ? static_cast<int>(Field::No) : -1;
      case 'T':
        return is("Time", 4) ? static_cast<int>(Field::Time) : -1;
      case 'V':
        if (is("Value", 5)) return static_cast<int>(Field::Value);
        return is("V_Range", 7) ? static_cast<int>(Field::V_Range) : -1;
      case 'U':
        return is("Unit", 4) ? static_cast<int>(Field::Unit) : -1;
      case 'I':
        return is("I_Range", 7) ? static_cast<int>(Field::I_Range) : -1;
      case 'R':
        return is("RowState", 8) ? -2 : -1;
      default:
        return -1;
    }
  }

  void row(const char** atts) {
    std::optional<int32_t> no, time;
    std::array<std::optional<std::string_view>, 4> texts;
    bool logged = false;
    for (; *atts; atts += 2) {
      const char* v = atts[1];
      switch (const int a = rowAttribute(atts[0])) {
        case -1:
          break;
        case -2: {
          const auto state = parseDecimal(v);
          logged = state && (*state & 4);
          break;
        }
        case static_cast<int>(Field::No):
          no = parseDecimal(v);
          if (!no) return fail("No is not a number");
          break;
        case static_cast<int>(Field::Time):
          time = parsePacketTime(v);
          if (!time) return fail("Time is not a time");
          break;
        default: {
          // Plain ASCII is taken where it stands; anything else goes back to bytes.
          size_t len = 0;
          unsigned char high = 0;
          for (; v[len]; ++len) high |= static_cast<unsigned char>(v[len]);
          std::string& bytes = scratch_[a - 2];
          if (high < 0x80) {
            texts[a - 2] = std::string_view(v, len);
          } else if (declared_) {
            if (!cp936_.encode(std::string_view(v, len), bytes))
              return fail(std::string(atts[0]) + " holds a character code page 936 has not");
            texts[a - 2] = bytes;
          } else {
            if (!toBytes(v, bytes))
              return fail(std::string(atts[0]) + " holds a character no byte stands for");
            texts[a - 2] = bytes;
          }
        }
      }
    }
    out_.append(no, time, texts, logged);
  }

  RecordTable& out_;
  const bool exact_;
  const bool declared_;
  const bool expatOnly_;
  std::string reason_;
  uint64_t failedAt_ = 0;  // in what expat was given
  uint64_t skipped_ = 0;   // bytes of the input expat was not given
  Cp936Encoder cp936_;
  bool invalidToken_ = false;
  XML_Parser parser_ = nullptr;
  ChangeLogFilter filter_;
  char* buffer_ = nullptr;
  size_t held_ = 0;  // 1 when heldByte_ waits for the rest of its unit
  char heldByte_ = 0;
  bool failed_ = false;
  bool sawRows_ = false;
  int depth_ = 0;
  std::vector<Where> path_;
  std::array<std::optional<std::string>, kFieldCount> types_;
  std::array<std::string, 4> scratch_;
  uint64_t fed_ = 0, lastTag_ = 0;
  Mode mode_ = Mode::Head;
  std::string carry_;  // a row begun at the end of the last piece (Mode::Rows)
};

}  // namespace

void writeDataPacket(const RecordTable& table, OutBuffer& out) {
  writePacketTo(table, out);
}

bool readDataPacket(RecordTable& out, const std::function<ssize_t(char*, size_t)>& read,
                    const std::function<bool()>& rewind, const PacketOptions& options) {
  const auto failed = [&](const PacketReader* reader) {
    if (options.failure) *options.failure = reader ? reader->failure() : std::string();
    return false;
  };
  // The start of the packet tells whether it declares its encoding: an XML declaration is read
  // to its end, however long it is (up to the longest tag a packet may have).
  constexpr size_t kHead = 4096;
  std::string head;
  bool ended = false;
  for (size_t want = kHead;; want = head.size() * 2) {
    while (head.size() < want && !ended) {
      const size_t had = head.size();
      head.resize(want);
      const ssize_t n = read(head.data() + had, want - had);
      head.resize(had + static_cast<size_t>(std::max<ssize_t>(n, 0)));
      if (n < 0) return failed(nullptr);
      ended = n == 0;
    }
    if (ended || head.compare(0, 5, "<?xml") != 0 || head.find("?>") != std::string::npos ||
        head.size() > kMaxTagBytes)
      break;
  }
  const bool declared = declaresEncoding(head);
  const TextUnits units = declared ? textUnits(head) : TextUnits::Bytes;
  // Without a way back to the start (a pipe, a device), the bytes are read exactly at once.
  const PacketBytes plain = rewind ? PacketBytes::Latin1 : PacketBytes::Exact;
  bool fromHead = true;  // the first pieces are the head already read
  for (const PacketBytes bytes : {declared ? PacketBytes::Declared : plain, PacketBytes::Exact}) {
    PacketReader reader(out, bytes, options.expatOnly, units);
    if (bytes != PacketBytes::Declared) {
      // Read into a buffer of our own: most of it never goes to expat.
      std::vector<char> buffer(kFileIoChunk);
      bool ok = true, end = false;
      if (std::exchange(fromHead, false)) {
        end = ended;
        ok = reader.feed(head.data(), head.size(), end);
      }
      while (ok && !end) {
        const ssize_t n = read(buffer.data(), buffer.size());
        if (n < 0) return failed(nullptr);
        end = n == 0;
        ok = reader.feed(buffer.data(), static_cast<size_t>(n), end);
      }
      if (ok) return true;
      if (!reader.needsExactBytes() || !rewind || !rewind()) return failed(&reader);
      out.clear();
      continue;
    }
    size_t headAt = 0;
    fromHead = false;
    for (;;) {
      char* buf = reader.buffer(kFileIoChunk);
      if (!buf) return failed(&reader);
      size_t n = 0;
      bool last = false;
      if (headAt < head.size()) {
        n = std::min(kFileIoChunk, head.size() - headAt);
        std::memcpy(buf, head.data() + headAt, n);
        headAt += n;
        last = ended && headAt == head.size();
      } else if (!ended) {
        const ssize_t got = read(buf, kFileIoChunk);
        if (got < 0) return failed(nullptr);
        n = static_cast<size_t>(got);
        last = got == 0;
      } else {
        last = true;
      }
      if (!reader.parse(n, last)) return failed(&reader);
      if (last) return true;
    }
  }
  return false;
}

}  // namespace kx
