#pragma once
// Journals left behind: the recovery journals of programs that ended without a clean end (a
// crash, a kill, a power cut). A journal a running program holds is locked and never listed.
//
// A journal's records are its complete lines: a last line that was cut (a power cut in the
// middle of a write) is left out, and a line that does not read (a damaged block) costs that
// line only, the first line too (it is the header, or a line like any other); the lines after it
// are read and the damaged ones are listed by number.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/RecordTable.h"
#include "records/TimeText.h"

namespace kx {

enum class JournalKind { Window, Log };
const char* journalKindName(JournalKind kind);  // "window", "log"

// $XDG_STATE_HOME/kx3816, else $HOME/.local/state/kx3816; empty when neither is set.
std::string journalFolder();

// A journal name for a new journal of `kind`: kind, start time and process id.
std::string newJournalName(JournalKind kind, int attempt);

// One journal left behind, claimed (locked) by this process while the object lives.
class LeftJournal {
 public:
  ~LeftJournal();
  LeftJournal(const LeftJournal&) = delete;
  LeftJournal& operator=(const LeftJournal&) = delete;

  const std::string& id() const { return id_; }  // the file name without its extension
  const std::string& path() const { return path_; }
  JournalKind kind() const { return kind_; }
  size_t count() const { return count_; }  // complete records
  std::optional<int32_t> firstMs() const { return firstMs_; }
  std::optional<int32_t> lastMs() const { return lastMs_; }
  // The dates of its first and last record, as the report writes dates. The last is the date
  // of the file's last change; the first is counted back from it over each midnight between
  // records (a time of day more than an hour earlier than the one before).
  const std::string& firstDate() const { return firstDate_; }
  const std::string& lastDate() const { return lastDate_; }
  int64_t modifiedNs() const { return modifiedNs_; }
  uint64_t size() const { return size_; }  // of the file, in bytes
  // How many of its lines do not read (a first line that is not the header among them).
  size_t damagedCount() const { return damagedCount_; }
  // Those lines by number in the file (the header is line 1), the first ten named: "1 damaged
  // line skipped: line 5", "3 damaged lines skipped: lines 1, 9, 12"; empty when every line read.
  std::string damagedText() const;

  // Appends its records to `table`, as Open Data appends a text file's, reading on past a line
  // that does not read. The count appended.
  size_t loadInto(RecordTable& table) const;
  // Removes the file (it stays claimed until the object goes).
  bool remove();
  // Its records are safe elsewhere: the file goes, or, when lines of it did not read, stays
  // beside the journals as damagedPath(), which no scan lists. False when neither could be done.
  bool retire();
  std::string damagedPath() const { return path_ + ".damaged"; }

 private:
  friend std::unique_ptr<LeftJournal> claimJournalFile(const std::string&, const TimeText&);
  friend std::vector<std::unique_ptr<LeftJournal>> claimLeftJournals(const std::string&,
                                                                     const TimeText&);
  LeftJournal() = default;

  std::string id_, path_;
  JournalKind kind_ = JournalKind::Window;
  size_t count_ = 0;
  std::optional<int32_t> firstMs_, lastMs_;
  std::string firstDate_, lastDate_;
  int64_t modifiedNs_ = 0;
  uint64_t size_ = 0;
  std::vector<uint64_t> damaged_;
  size_t damagedCount_ = 0;
  TimeText timeText_{"%H:%M:%S"};
  int fd_ = -1;
};

// Every journal in `folder` that no running program holds, oldest first, each claimed. Times
// are read in `timeText` (the form the journals were written in), else in the 24- or 12-hour
// form. Journals without a record are removed on the way, but for those with lines that do not
// read: one in which no record reads (damaged all through, or written in a time form none of
// these reads) is listed, with a count of 0, and left as it is.
std::vector<std::unique_ptr<LeftJournal>> claimLeftJournals(const std::string& folder,
                                                            const TimeText& timeText);

// A journal kept aside as damaged once its records were recovered (LeftJournal::retire).
struct DamagedJournal {
  std::string path;
  uint64_t size = 0;       // in bytes
  int64_t modifiedNs = 0;  // its last change (the journal's)
};
// The damaged journals kept in `folder`, oldest first.
std::vector<DamagedJournal> damagedJournals(const std::string& folder);

// Claims one journal file; null when a running program holds it or it is no journal.
std::unique_ptr<LeftJournal> claimJournalFile(const std::string& path, const TimeText& timeText);

// Whether a save to `path` would write in the journal folder or to a journal: a file there by
// any name, or the folder itself, with the links at the end of `path` followed as a save follows
// them, or another name (a hard link) of a file there.
bool writesInJournalFolder(const std::string& folder, const std::string& path);
// Whether the open file `fd` (standard output handed to `recover -`) is a file in the journal
// folder, by any of its names.
bool isJournalFolderFile(const std::string& folder, int fd);

}  // namespace kx
