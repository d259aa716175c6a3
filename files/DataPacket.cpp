#include "files/DataPacket.h"

#include <expat.h>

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

// Removes the value of the CHANGE_LOG attribute from the bytes before they reach the parser.
// The value is ignored on reading, and for a large table it is one huge attribute that the
// parser would otherwise hold in memory whole. Only the part before ROWDATA is looked at.
class ChangeLogFilter {
 public:
  // Filters buf[0..n) in place; returns the new length.
  size_t filter(char* buf, size_t n) {
    if (done_) return n;
    size_t w = 0;
    for (size_t i = 0; i < n; ++i) {
      const char c = buf[i];
      if (inValue_) {
        if (c != '"') continue;
        inValue_ = false;
      } else {
        matchLog_ = step(kLog, matchLog_, c, prev_);
        if (matchLog_ == sizeof kLog - 1) {
          matchLog_ = 0;
          inValue_ = true;
        }
        matchRows_ = step(kRows, matchRows_, c, 0);
        if (matchRows_ == sizeof kRows - 1) {
          buf[w++] = c;
          for (++i; i < n; ++i) buf[w++] = buf[i];
          done_ = true;
          return w;
        }
      }
      buf[w++] = c;
      prev_ = c;
    }
    return w;
  }

 private:
  static constexpr char kLog[] = "CHANGE_LOG=\"";
  static constexpr char kRows[] = "<ROWDATA";
  // Neither pattern repeats its own first letter, so a mismatch restarts the match.
  static size_t step(const char* pattern, size_t matched, char c, char before) {
    if (c == pattern[matched]) {
      // The attribute name must stand alone, after a blank.
      if (matched == 0 && before != 0 && before != ' ' && before != '\t' && before != '\n' &&
          before != '\r')
        return 0;
      return matched + 1;
    }
    return matched == 0 ? 0 : step(pattern, 0, c, before);
  }

  bool done_ = false;
  bool inValue_ = false;
  size_t matchLog_ = 0, matchRows_ = 0;
  char prev_ = ' ';
};

// How a packet's bytes become the table's: as they are (plain ISO-8859-1, or the exact bytes
// where that meets a control byte), or from the encoding the packet declares.
enum class PacketBytes { Latin1, Exact, Declared };

class PacketReader {
 public:
  // Plain ISO-8859-1 is expat's fastest way through; it stops at the control bytes XML
  // forbids, which `Exact` reads as well (needsExactBytes() tells when to). A declared
  // encoding is expat's to read; its characters go to code page 936.
  PacketReader(RecordTable& out, PacketBytes bytes)
      : out_(out), exact_(bytes == PacketBytes::Exact), declared_(bytes == PacketBytes::Declared) {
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
    buffer_ = static_cast<char*>(XML_GetBuffer(parser_, static_cast<int>(n)));
    return buffer_;
  }
  // Parses the `n` bytes just put into buffer(); `last` for the end of input.
  bool parse(size_t n, bool last) {
    if (!parser_ || failed_) return false;
    if (!buffer_) return false;
    n = filter_.filter(buffer_, n);
    buffer_ = nullptr;
    fed_ += n;
    if (XML_ParseBuffer(parser_, static_cast<int>(n), last) != XML_STATUS_OK) {
      failed_ = true;
      invalidToken_ = XML_GetErrorCode(parser_) == XML_ERROR_INVALID_TOKEN;
    }
    // A single tag this long is no data packet; stop before it takes the memory.
    if (fed_ - lastTag_ > kMaxTag) failed_ = true;
    if (last && !failed_ && !(sawRows_ && depth_ == 0)) failed_ = true;
    return !failed_;
  }
  bool needsExactBytes() const { return failed_ && invalidToken_ && !exact_ && !declared_; }

  // The next `n` bytes of a packet read as its bytes (not Declared); `last` for the end of
  // input. Once expat has read the ROWDATA start tag, rows of the form the program writes are
  // read here without it: expat then gets the document without them, which is well-formed
  // exactly when the whole one is. From the first thing of any other form on, everything goes
  // to expat, so the rows keep their order.
  bool feed(const char* data, size_t n, bool last) {
    if (!parser_ || failed_) return false;
    if (mode_ == Mode::Rows) return feedRows(data, n, last);
    if (mode_ == Mode::Expat) return parseBytes(data, n, last);
    std::string head(data, n);
    head.resize(filter_.filter(head.data(), head.size()));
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
    if (XML_Parse(parser_, data, static_cast<int>(n), last) != XML_STATUS_OK) {
      failed_ = true;
      invalidToken_ = XML_GetErrorCode(parser_) == XML_ERROR_INVALID_TOKEN;
    }
    if (fed_ - lastTag_ > kMaxTag) failed_ = true;
    if (last && !failed_ && !(sawRows_ && depth_ == 0)) failed_ = true;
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
  static constexpr uint64_t kMaxTag = uint64_t{16} << 20;

  enum class Where { Outside, Packet, Metadata, Fields, Rows, Ignored };

  static void XMLCALL onDoctype(void* self, const XML_Char*, const XML_Char*, const XML_Char*,
                                int) {
    static_cast<PacketReader*>(self)->fail();
  }
  static void XMLCALL onEntity(void* self, const XML_Char*, int, const XML_Char*, int,
                               const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<PacketReader*>(self)->fail();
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

  void fail() {
    if (failed_) return;
    failed_ = true;
    XML_StopParser(parser_, XML_FALSE);
  }

  void start(const char* name, const char** atts) {
    lastTag_ = position();
    const Where at = path_.empty() ? Where::Outside : path_.back();
    const int depth = depth_++;
    // path_ follows the elements that matter; anything else is skipped with its content.
    if (depth != static_cast<int>(path_.size())) return;
    Where next = Where::Ignored;
    switch (at) {
      case Where::Outside:
        if (std::strcmp(name, "DATAPACKET") != 0) return fail();
        next = Where::Packet;
        break;
      case Where::Packet:
        if (!std::strcmp(name, "METADATA")) {
          next = Where::Metadata;
        } else if (!std::strcmp(name, "ROWDATA")) {
          if (sawRows_ || !fieldsFit()) return fail();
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
      if (types_[f]) return fail();  // the same field twice
      types_[f] = type ? type : "";
    }
  }

  bool fieldsFit() const {
    static constexpr const char* kIntegers[] = {"i1", "i2", "i4", "i8", "ui1", "ui2", "ui4", "ui8"};
    for (int f = 0; f < kFieldCount; ++f) {
      if (!types_[f]) return false;
      const std::string& t = *types_[f];
      bool fits = false;
      if (f == static_cast<int>(Field::No)) {
        for (const char* i : kIntegers) fits = fits || t == i;
      } else if (f == static_cast<int>(Field::Time)) {
        fits = t == "time";
      } else {
        fits = t == "string";
      }
      if (!fits) return false;
    }
    return true;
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
          if (!no) return fail();
          break;
        case static_cast<int>(Field::Time):
          time = parsePacketTime(v);
          if (!time) return fail();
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
            if (!cp936_.encode(std::string_view(v, len), bytes)) return fail();
            texts[a - 2] = bytes;
          } else {
            if (!toBytes(v, bytes)) return fail();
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
  Cp936Encoder cp936_;
  bool invalidToken_ = false;
  XML_Parser parser_ = nullptr;
  ChangeLogFilter filter_;
  char* buffer_ = nullptr;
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
                    const std::function<bool()>& rewind) {
  // The start of the packet tells whether it declares its encoding.
  constexpr size_t kHead = 4096;
  std::string head(kHead, '\0');
  size_t headSize = 0;
  for (bool ended = false; headSize < kHead && !ended;) {
    const ssize_t n = read(head.data() + headSize, kHead - headSize);
    if (n < 0) return false;
    ended = n == 0;
    headSize += static_cast<size_t>(n);
  }
  head.resize(headSize);
  const bool declared = declaresEncoding(head);
  bool fromHead = true;  // the first piece is the head already read
  for (const PacketBytes bytes :
       {declared ? PacketBytes::Declared : PacketBytes::Latin1, PacketBytes::Exact}) {
    PacketReader reader(out, bytes);
    if (bytes != PacketBytes::Declared) {
      // Read into a buffer of our own: most of it never goes to expat.
      std::vector<char> buffer(kFileIoChunk);
      bool ok = true, ended = false;
      if (std::exchange(fromHead, false)) {
        ended = head.size() < kHead;
        ok = reader.feed(head.data(), head.size(), ended);
      }
      while (ok && !ended) {
        const ssize_t n = read(buffer.data(), buffer.size());
        if (n < 0) return false;
        ended = n == 0;
        ok = reader.feed(buffer.data(), static_cast<size_t>(n), ended);
      }
      if (ok) return true;
      if (!reader.needsExactBytes() || !rewind()) return false;
      out.clear();
      continue;
    }
    for (;;) {
      char* buf = reader.buffer(kFileIoChunk);
      if (!buf) return false;
      ssize_t n = 0;
      if (fromHead) {
        fromHead = false;
        std::memcpy(buf, head.data(), head.size());
        n = static_cast<ssize_t>(head.size());
      } else {
        n = read(buf, kFileIoChunk);
      }
      if (n < 0) return false;
      if (reader.parse(static_cast<size_t>(n), n == 0)) {
        if (n == 0) return true;
        continue;
      }
      if (!reader.needsExactBytes() || !rewind()) return false;
      out.clear();
      break;
    }
  }
  return false;
}

}  // namespace kx
