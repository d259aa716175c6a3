#pragma once
// The table text file: tab-separated 8-bit text with a header line, written from the table and
// read back piece by piece, so that a file of any size is read in little memory.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "files/OutBuffer.h"
#include "files/RecordFiles.h"

namespace kx {

void writeTextFile(const RecordTable& table, const SaveOptions& options, OutBuffer& out);

// The header line a save writes with the grid's columns in their design order, CR LF included.
std::string textFileHeader();
// Appends one record's line as a save writes it, CR LF included.
void appendTextLine(std::string& out, const RecordFields& record, const TimeText& timeText);

// Takes the records of a text file's lines in order; the texts' views last for the call only.
class TextRecordSink {
 public:
  virtual ~TextRecordSink() = default;
  virtual void add(std::optional<int32_t> no, std::optional<int32_t> timeMs,
                   const std::array<std::optional<std::string_view>, 4>& texts) = 0;
};

// Reads a table text file handed over in pieces of any size, appending a record per line after
// the header. The records of the lines before a failing line stay in the table.
class TextLoader {
 public:
  TextLoader(RecordTable& table, const TimeText& timeText);
  // The records go to `sink` instead of a table.
  TextLoader(TextRecordSink& sink, const TimeText& timeText);
  ~TextLoader();
  TextLoader(const TextLoader&) = delete;
  TextLoader& operator=(const TextLoader&) = delete;

  // The next piece of the file; false once a line failed (nothing more is read then).
  bool feed(std::string_view piece);
  // The end of the file: false for a file without a line, or when the last line fails.
  bool finish();
  // True once a line failed (a zero byte fails its line): later pieces change nothing.
  bool ended() const;
  // Reads on past a line that does not read (a journal's damaged line), which `skipped` is told
  // by its number in the file (the header is line 1); nothing then ends the reading.
  void skipFailingLines(std::function<void(uint64_t line)> skipped);
  // The first line is the header a save writes (textFileHeader()), else it is read as a line
  // of records like any other: a journal whose header was damaged (its line break lost, a block
  // of zeros over it) reports line 1 as damaged rather than losing the records in it unsaid.
  void checkHeader();
  // Where and why the load failed ("line 5: Time is not a time"); empty while it has not.
  std::string failure() const;

 private:
  bool feedText(std::string_view piece);
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace kx
