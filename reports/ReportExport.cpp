#include "reports/ReportExport.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "files/PaddedArena.h"
#include "files/SafeWriter.h"

namespace kx {
namespace {

// The detail items in print order, with their column captions.
struct Column {
  Field field;
  const char* caption;
  int leftPx;
};
constexpr Column kColumns[] = {
    {Field::No, "No", 32},      {Field::Time, "Time", 128},        {Field::Value, "Value", 243},
    {Field::Unit, "Unit", 376}, {Field::V_Range, "Function", 468}, {Field::I_Range, "Remark", 616},
};
constexpr size_t kRowsPerWrite = 4096;

QString csvField(const QString& text) {
  if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) &&
      !text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')))
    return text;
  QString quoted = text;
  quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
  return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Plain text: each column starts where the report prints it, at 8 design pixels a character,
// and at least one blank follows every text.
QString textLine(const std::array<QString, std::size(kColumns)>& cells) {
  QString line;
  for (size_t c = 0; c < std::size(kColumns); ++c) {
    const int at = kColumns[c].leftPx / 8;
    if (line.size() < at)
      line.append(QString(at - line.size(), QLatin1Char(' ')));
    else if (!line.isEmpty())
      line.append(QLatin1Char(' '));
    line.append(cells[c]);
  }
  while (line.endsWith(QLatin1Char(' '))) line.chop(1);
  return line;
}

class Writer {
 public:
  Writer(SafeWriter& file, const ReportProgress& progress) : file_(file), progress_(progress) {}
  void add(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    buffer_.append(utf8.constData(), static_cast<size_t>(utf8.size()));
  }
  std::string& bytes() { return buffer_; }
  bool flush() {
    if (!file_.write(buffer_.data(), buffer_.size())) return false;
    buffer_.clear();
    return true;
  }
  bool tick(size_t done, size_t total) { return !progress_ || progress_(done, total); }

 private:
  SafeWriter& file_;
  const ReportProgress& progress_;
  std::string buffer_;
};

// The cells of the record lines as UTF-8 bytes, each text in the form its format writes it
// (quoted for CSV, escaped for HTML), each distinct text converted once. Every cell's bytes
// stand in padded memory, so that a short cell (nearly all are) is copied with one copy of a
// fixed size.
class Cells {
 public:
  struct Cell {
    const char* bytes = kNothing;
    uint32_t size = 0;
    uint32_t width = 0;  // UTF-16 units of the display text, for the plain text columns
  };
  using Row = std::array<Cell, std::size(kColumns)>;

  explicit Cells(ReportFormat format) : format_(format) {
    // The bytes that make a plain ASCII text differ from what the format writes.
    const char* special = format == ReportFormat::Csv    ? ",\"\r\n"
                          : format == ReportFormat::Html ? "&<>\""
                                                         : "";
    for (const char* c = special; *c; ++c) special_[static_cast<unsigned char>(*c)] = true;
    for (int c = 0x80; c < 0x100; ++c) special_[c] = true;
  }

  // The records the cells are made of: a table's records at one moment, or a later moment of
  // the same table (what was made of its texts stays).
  void use(const ReportSnapshot& rows) {
    rows_ = &rows;
    textAt_.resize(std::max(textAt_.size(), rows.records().textCount()), kUnmade);
  }

  // The cells of record `r` in column order; valid until the next call.
  Row row(size_t r) {
    const RecordView& view = rows_->records();
    // Texts first: making one may move the arena.
    std::array<Place, 4> texts;
    for (int i = 0; i < 4; ++i) {
      const auto f = static_cast<Field>(i + 2);
      const uint32_t id = view.textId(r, f);
      if (id == TextPool::kNull) continue;
      if (textAt_[id].size == kUnmade.size) textAt_[id] = make(rows_->text(r, f));
      texts[static_cast<size_t>(i)] = textAt_[id];
    }
    const std::optional<int32_t> no = view.no(r), timeMs = view.timeMs(r);
    Row row;
    if (no) {
      const auto end = std::to_chars(digits_, digits_ + 12, *no).ptr;
      const auto size = static_cast<uint32_t>(end - digits_);
      row[0] = {digits_, size, size};
    }
    if (timeMs) row[1] = time(r, *timeMs);
    for (size_t i = 0; i < 4; ++i)
      if (texts[i].size != kUnmade.size) row[i + 2] = cellAt(texts[i]);
    return row;
  }

  // Copies a cell to `to`, which has kPadBytes of room past the cell; the end of the copy.
  static char* put(char* to, const Cell& cell) {
    return copyPadded(to, std::string_view(cell.bytes, cell.size));
  }

 private:
  struct Place {
    uint32_t at = 0, size = 0, width = 0;  // in arena_
  };
  static constexpr Place kUnmade{0, UINT32_MAX, 0};
  static constexpr char kNothing[kPadBytes] = {};

  Cell cellAt(const Place& p) const { return {arena_.text(p.at, p.size).data(), p.size, p.width}; }

  Cell time(size_t r, int32_t ms) {
    // "HH:MM:SS" is ASCII in every format.
    if (rows_->timeText().plainText(ms, time_)) return {time_, 8, 8};
    // A second's text, made once.
    if (timeAt_.empty()) timeAt_.resize(kMsPerDay / 1000, kUnmade);
    Place& t = timeAt_[static_cast<size_t>(ms / 1000)];
    if (t.size == kUnmade.size) t = make(rows_->text(r, Field::Time));
    return cellAt(t);
  }

  // The text in the format's form, at the end of the arena.
  Place make(const QString& text) {
    bool plain = true;
    for (const QChar c : text) plain = plain && c.unicode() < 0x80 && !special_[c.unicode()];
    QByteArray utf8;
    if (plain)
      utf8 = text.toLatin1();
    else if (format_ == ReportFormat::Csv)
      utf8 = csvField(text).toUtf8();
    else if (format_ == ReportFormat::Html)
      utf8 = text.toHtmlEscaped().toUtf8();
    else
      utf8 = text.toUtf8();
    const auto [at, size] = arena_.add(
        [&](std::string& out) { out.append(utf8.constData(), static_cast<size_t>(utf8.size())); });
    return {static_cast<uint32_t>(at), static_cast<uint32_t>(size),
            static_cast<uint32_t>(text.size())};
  }

  const ReportSnapshot* rows_ = nullptr;
  const ReportFormat format_;
  std::array<bool, 256> special_{};
  char digits_[kPadBytes] = {};
  char time_[kPadBytes] = {};
  std::vector<Place> textAt_;  // by text id
  std::vector<Place> timeAt_;  // by second, for a time format other than "%H:%M:%S"
  PaddedArena arena_;
};

// Room for `n` more bytes at the end of `out`, and kPadBytes past them; cut() ends the line.
char* grow(std::string& out, size_t n) {
  const size_t at = out.size();
  out.resize(at + n + kPadBytes);
  return out.data() + at;
}
void cut(std::string& out, const char* end) {
  out.resize(static_cast<size_t>(end - out.data()));
}

template <size_t N>
char* putLiteral(char* to, const char (&s)[N]) {
  std::memcpy(to, s, N - 1);
  return to + N - 1;
}

// Writes one record's line at the end of `out`.
using LineWriter = void (*)(std::string& out, const Cells::Row& row);

void htmlLine(std::string& out, const Cells::Row& row) {
  size_t size = 4 + std::size(kColumns) * 9 + 6;
  for (const auto& cell : row) size += cell.size;
  char* p = putLiteral(grow(out, size), "<tr>");
  for (const auto& cell : row) {
    p = putLiteral(p, "<td>");
    p = Cells::put(p, cell);
    p = putLiteral(p, "</td>");
  }
  cut(out, putLiteral(p, "</tr>\n"));
}

void plainLine(std::string& out, const Cells::Row& row) {
  // As textLine() lays out a line, counting UTF-16 units; a blank is one byte in UTF-8, so
  // the trailing blanks go byte by byte.
  size_t size = kColumns[std::size(kColumns) - 1].leftPx / 8 + std::size(kColumns) + 1;
  for (const auto& cell : row) size += cell.size;
  char* const start = grow(out, size);
  char* p = start;
  size_t width = 0;
  for (size_t c = 0; c < row.size(); ++c) {
    const auto at = static_cast<size_t>(kColumns[c].leftPx / 8);
    if (width < at) {
      std::memset(p, ' ', at - width);
      p += at - width;
      width = at;
    } else if (width > 0) {
      *p++ = ' ';
      ++width;
    }
    p = Cells::put(p, row[c]);
    width += row[c].width;
  }
  while (p > start && p[-1] == ' ') --p;
  *p++ = '\n';
  cut(out, p);
}

void csvLine(std::string& out, const Cells::Row& row) {
  size_t size = std::size(kColumns) - 1 + 2;
  for (const auto& cell : row) size += cell.size;
  char* p = grow(out, size);
  for (size_t c = 0; c < row.size(); ++c) {
    if (c > 0) *p++ = ',';
    p = Cells::put(p, row[c]);
  }
  cut(out, putLiteral(p, "\r\n"));
}

LineWriter lineWriter(ReportFormat format) {
  switch (format) {
    case ReportFormat::Html:
      return htmlLine;
    case ReportFormat::Text:
      return plainLine;
    default:
      return csvLine;
  }
}

// What comes before the records' lines.
QString head(ReportFormat format, const QString& printDate) {
  if (format == ReportFormat::Html) {
    QString html = QStringLiteral(
                       "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
                       "<title> TEST DATA REPORT</title>\n</head>\n<body>\n"
                       "<h1> TEST DATA REPORT</h1>\n<p>Print Date: %1</p>\n"
                       "<table border=\"1\">\n<thead>\n<tr>")
                       .arg(printDate.toHtmlEscaped());
    for (const auto& c : kColumns) html += QStringLiteral("<th>%1</th>").arg(c.caption);
    return html + QStringLiteral("</tr>\n</thead>\n<tbody>\n");
  }
  if (format == ReportFormat::Text) {
    std::array<QString, std::size(kColumns)> captions;
    for (size_t c = 0; c < captions.size(); ++c)
      captions[c] = QString::fromLatin1(kColumns[c].caption);
    return QStringLiteral(" TEST DATA REPORT\nPrint Date: %1\n\n").arg(printDate) +
           textLine(captions) + QLatin1Char('\n');
  }
  return reportCsvHeader() + QStringLiteral("\r\n");
}

// What comes after them; `htmlTail` goes into an HTML file after the table.
QString tail(ReportFormat format, const QString& htmlTail) {
  if (format != ReportFormat::Html) return {};
  return QStringLiteral("</tbody>\n</table>\n") + htmlTail + QStringLiteral("</body>\n</html>\n");
}

// The lines of records [first, last), with progress counted up to `last`.
ReportOutcome writeRows(Writer& w, Cells& cells, size_t first, size_t last, LineWriter line) {
  for (size_t r = first; r < last; ++r) {
    line(w.bytes(), cells.row(r));
    if ((r + 1) % kRowsPerWrite == 0 || r + 1 == last) {
      if (!w.flush()) return ReportOutcome::Failed;
      if (!w.tick(r + 1, last)) return ReportOutcome::Cancelled;
    }
  }
  return w.flush() ? ReportOutcome::Done : ReportOutcome::Failed;
}

// The message of a file that could not be written, and of a PDF asked of the text writer.
std::string cannotWrite(const SafeWriter& file) {
  return "Cannot write " + file.path() + ": " + file.errorText();
}
std::string notText(const std::string& path) {
  return "Cannot write " + path + ": a PDF is painted, not written as text";
}

}  // namespace

QString reportCsvHeader() {
  QStringList captions;
  for (const auto& c : kColumns) captions << QString::fromLatin1(c.caption);
  return captions.join(QLatin1Char(','));
}

QString reportCsvLine(const ReportSnapshot& rows, size_t row) {
  QString line;
  for (size_t c = 0; c < std::size(kColumns); ++c) {
    if (c > 0) line.append(QLatin1Char(','));
    line.append(csvField(rows.text(row, kColumns[c].field)));
  }
  return line;
}

bool reportFormatTakesChart(ReportFormat format) {
  return format == ReportFormat::Pdf || format == ReportFormat::Html;
}

std::optional<ReportFormat> reportFormatForPath(const QString& path) {
  const QString lower = path.toLower();
  if (lower.endsWith(QLatin1String(".pdf"))) return ReportFormat::Pdf;
  if (lower.endsWith(QLatin1String(".html")) || lower.endsWith(QLatin1String(".htm")))
    return ReportFormat::Html;
  if (lower.endsWith(QLatin1String(".txt"))) return ReportFormat::Text;
  if (lower.endsWith(QLatin1String(".csv"))) return ReportFormat::Csv;
  return std::nullopt;
}

std::optional<std::string> writeReportFile(DataReport& report, const std::string& path,
                                           const std::function<ReportOutcome(SafeWriter&)>& write) {
  SafeWriter file(path);
  const auto failed = [&] { return cannotWrite(file); };
  if (!file.open()) return failed();
  if (!report.begin()) {
    file.discard();
    return std::string("Cancelled");
  }
  const ReportOutcome outcome = write(file);
  if (outcome == ReportOutcome::Cancelled) {
    file.discard();
    return std::string("Cancelled");
  }
  if (outcome == ReportOutcome::Failed || !file.commit()) return failed();
  return std::nullopt;
}

std::optional<std::string> saveReportText(DataReport& report, ReportFormat format,
                                          const std::string& path, const ReportProgress& progress,
                                          const QString& htmlTail) {
  if (format == ReportFormat::Pdf) return notText(path);
  return writeReportFile(report, path, [&](SafeWriter& file) {
    Writer w(file, progress);
    w.add(head(format, report.printDateText()));
    Cells cells(format);
    cells.use(report.rows());
    const ReportOutcome o = writeRows(w, cells, 0, report.rows().count(), lineWriter(format));
    if (o != ReportOutcome::Done) return o;
    w.add(tail(format, htmlTail));
    return w.flush() ? ReportOutcome::Done : ReportOutcome::Failed;
  });
}

struct ReportTextStream::State {
  State(ReportFormat f, const std::string& path, TimeText tt)
      : format(f), file(path), writer(file, noProgress), cells(f), timeText(std::move(tt)) {}
  ReportFormat format;
  SafeWriter file;
  ReportProgress noProgress;
  Writer writer;
  Cells cells;
  TimeText timeText;
  std::optional<ReportSnapshot> rows;  // the table as it stood at the last append()
  size_t written = 0;                  // records whose lines are written
};

ReportTextStream::ReportTextStream(ReportFormat format, const std::string& path, TimeText timeText)
    : s_(std::make_unique<State>(format, path, std::move(timeText))) {}

ReportTextStream::~ReportTextStream() = default;

std::optional<std::string> ReportTextStream::begin(const QString& printDate) {
  if (s_->format == ReportFormat::Pdf) return notText(s_->file.path());
  if (!s_->file.open()) return failure();
  s_->writer.add(head(s_->format, printDate));
  return std::nullopt;
}

bool ReportTextStream::append(const RecordTable& table) {
  if (s_->file.error()) return false;
  const size_t count = table.count();
  if (count <= s_->written) return true;
  s_->rows.emplace(table, s_->timeText);
  s_->cells.use(*s_->rows);
  if (writeRows(s_->writer, s_->cells, s_->written, count, lineWriter(s_->format)) !=
      ReportOutcome::Done)
    return false;
  s_->written = count;
  return true;
}

std::optional<std::string> ReportTextStream::finish(const QString& htmlTail) {
  if (s_->file.error()) return failure();
  s_->writer.add(tail(s_->format, htmlTail));
  if (!s_->writer.flush() || !s_->file.commit()) return failure();
  return std::nullopt;
}

std::string ReportTextStream::failure() const {
  return cannotWrite(s_->file);
}

}  // namespace kx
