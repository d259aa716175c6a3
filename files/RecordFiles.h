#pragma once
// Record table files: the tab-separated table text file (.xls, .txt, any extension but .xml)
// and the XML data packet (.xml). Both are written byte for byte as the table stores its
// texts; nothing here knows about widgets.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "records/RecordTable.h"
#include "records/TimeText.h"

namespace kx {

enum class RecordFileForm { Text, XmlPacket };

// The form a path's extension selects: ".xml" in any case is the data packet, anything else
// (no extension included) is text.
RecordFileForm recordFileForm(const std::string& path);

struct SaveOptions {
  // The form to write; the one the path's extension selects when empty.
  std::optional<RecordFileForm> form = std::nullopt;
  // The order in which the grid shows its columns; it orders the header line only.
  std::array<Field, kFieldCount> headerOrder{Field::No,   Field::Time,    Field::Value,
                                             Field::Unit, Field::V_Range, Field::I_Range};
  // Time format of text files; the process's LC_TIME format when empty.
  std::optional<TimeText> timeText;
};

struct LoadOptions {
  // The form to read; the one the path's extension selects when empty.
  std::optional<RecordFileForm> form = std::nullopt;
  // Time format of text files; the process's LC_TIME format when empty.
  std::optional<TimeText> timeText;
  // Called with the bytes read so far after each piece of the file (tests change the file
  // there).
  std::function<void(uint64_t)> afterRead;
  // Text files: called on the loading thread each time a batch of records is in the table, with
  // the table as it stands, so that they can be used while the rest is read. Returning false
  // ends the load as failed ("stopped").
  std::function<bool(const RecordTable&)> appended;
};

// The messages the window shows.
inline constexpr char kLoadFailedText[] = "Failed to Load File!";
inline constexpr char kLoadFailedCaption[] = "Error";
inline constexpr char kSavedPrefix[] = "Save table to specified file: ";
inline constexpr char kSavedSuffix[] = " Scuss!";
inline constexpr char kSaveFailedPrefix[] = "Could not save table to specified file: ";

// Writes the table to `path` in the form its extension selects (or options.form), through
// SafeWriter (a failed save leaves an existing regular file as it was). Empty result on success,
// else the message the window shows ("Could not save table to specified file: " and the path for
// text, with the system's reason on a second line; the system's error text for the data packet).
std::optional<std::string> saveRecordFile(const RecordTable& table, const std::string& path,
                                          const SaveOptions& options = {});

// Reads `path` in the form its extension selects (or options.form), in pieces. A text file's
// records go after those in the table; a failing line, or a file that shrinks or changes while it
// is read, ends the load and leaves the records of the lines before it. A data packet replaces the
// table's content only when all of it was read. Empty result on success, else "Failed to Load
// File!".
std::optional<std::string> loadRecordFile(RecordTable& table, const std::string& path,
                                          const LoadOptions& options = {});

// A failed load: "Failed to Load File!" and, below it, the file, where in it and why
// ("in.xls: line 5: Time is not a time", "in.xml: byte 310: No is not a number").
struct LoadFailure {
  std::string detail;
  // Both lines, as the command line and the window show them.
  std::string text() const { return std::string(kLoadFailedText) + "\n" + detail; }
};

// loadRecordFile() telling where and why it failed.
std::optional<LoadFailure> loadRecordFileExplained(RecordTable& table, const std::string& path,
                                                   const LoadOptions& options = {});

// The pieces behind the two functions above, on bytes in memory (tests, fuzzing).
std::string textFileBytes(const RecordTable& table, const SaveOptions& options = {});
std::string xmlPacketBytes(const RecordTable& table);
// Appends the records of a table text file's bytes; false at the first failing line.
bool loadTextBytes(RecordTable& table, std::string_view bytes, const TimeText& timeText);
// Reads a data packet into `out`, which must be empty; false if it is not a fitting packet
// (then `out` holds whatever rows were read before the fault, and `failure`, if given, where and
// why). `expatOnly` reads every byte with expat (the reading the fast ways are compared with).
bool loadXmlBytes(RecordTable& out, std::string_view bytes, bool expatOnly = false,
                  std::string* failure = nullptr);

}  // namespace kx
