#pragma once
// The recovery journal of a running program: every recorded record that no successful save
// holds yet is appended to a file of its own under the journal folder, in the table text file
// form (so Open Data reads it): written at once, so a killed program loses none, and put on disk
// (synced) within a second. After a crash, a kill or a power cut the next start finds it
// (LeftJournals.h).
//
// Threads: append(), clear(), takeOver() and close() are called on one thread (the window's GUI
// thread, or the loop of `kx3816-cli log`) and never wait for the disk. A writer thread of the
// journal's own owns the file: it creates, locks, writes, syncs, empties and removes it, and
// syncs the folder once it has made the file, so that its name too survives a power cut. The
// two share only the lines not yet written (`pending_`) and the requests, under `mutex_`; the
// lines are formatted on the caller's thread.
//
// A folder that cannot be written or a full disk never stops the caller: the journal reports
// it once through `onTrouble` (on the writer thread) and keeps nothing further until it is
// emptied (the records are then in a saved file, so a fresh start is sound).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "files/LeftJournals.h"
#include "records/RecordTable.h"
#include "records/TimeText.h"

namespace kx {

class RecoveryJournal {
 public:
  struct Options {
    std::string folder;  // journalFolder() for the program
    JournalKind kind = JournalKind::Window;
    TimeText timeText = TimeText::fromLocale();
    // Called once, on the writer thread, with the message for the user.
    std::function<void(const std::string&)> onTrouble;
    // The shortest time between two syncs: records reach the disk within about this long after
    // they are written.
    std::chrono::milliseconds syncEvery{800};
    // Puts the file's data on disk (fdatasync when empty); called on the writer thread. A test
    // sees here what a kill cannot show: when the records reach the disk.
    std::function<int(int fd)> syncFile;
    // Puts a folder's names on disk (fsync): the journal's folder once the journal is made in
    // it, and the folder above each folder made for it.
    std::function<int(int fd)> syncFolder;
  };

  explicit RecoveryJournal(Options options);
  // A clean end: the journal is removed.
  ~RecoveryJournal();
  RecoveryJournal(const RecoveryJournal&) = delete;
  RecoveryJournal& operator=(const RecoveryJournal&) = delete;

  // Appends a record that no successful save holds.
  void append(const RecordFields& record);
  // Empties the journal: every record so far is saved, deleted or replaced.
  void clear();
  // Journals whose records were loaded (and are not appended here): from now on part of this
  // journal as they are, still claimed, so that no copy of a record is ever on disk twice.
  // Retired (LeftJournal::retire) when this journal is emptied or removed; released as they
  // are when it is kept, or the program killed.
  void takeOver(std::vector<std::unique_ptr<LeftJournal>> journals);
  // Ends the journal: removed (a clean end), or kept on disk for `kx3816-cli recover`.
  void close(bool remove);

  // Waits until everything handed over so far is written and synced, or has failed. Blocks:
  // for tests and benchmarks, never on the GUI thread.
  void flush();
  // The journal's file; empty until its first record.
  std::string path() const;

 private:
  void run();
  struct Batch;
  void handle(Batch& batch);
  void sync();
  int syncFile();
  void syncFolder(const std::string& folder);
  bool ensureOpen();
  bool writeAll(const std::string& bytes);
  void trouble(const std::string& what, int error);
  void removeFile();

  const Options options_;
  const std::string header_;
  std::string line_;  // the caller's scratch line

  // Shared between the caller and the writer thread.
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  std::string pending_;
  bool clear_ = false;
  bool overflow_ = false;
  bool stop_ = false;
  bool remove_ = true;
  std::vector<std::unique_ptr<LeftJournal>> takeOver_;
  std::vector<std::unique_ptr<LeftJournal>> emptied_;  // taken over, then emptied before handled
  uint64_t handedOver_ = 0;                            // requests handed to the writer
  uint64_t handled_ = 0;                               // requests the writer has finished
  std::string path_;

  // The writer thread's own.
  int fd_ = -1;
  uint64_t size_ = 0;  // bytes of the file known to be whole lines
  bool broken_ = false;
  bool dirty_ = false;  // written since the last sync
  bool troubleShown_ = false;
  std::vector<std::unique_ptr<LeftJournal>> taken_;  // taken over, retired when emptied

  std::thread writer_;
};

}  // namespace kx
