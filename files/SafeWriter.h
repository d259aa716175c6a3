#pragma once
// The one way the program writes a file the user named: record files, report exports, the
// command line's outputs.
//
// - A regular file the user may write is written to a temporary file in the same folder, synced,
//   renamed over the target and the folder synced, so that a failure leaves the old file as it
//   was. The replacement keeps the old file's mode, owner and group where the user may set them.
// - A symbolic link: the file it points to is written; the link stays a link.
// - A writable file in a folder the user cannot write (or a sticky folder that keeps the user
//   from replacing it) is written in place: truncated, written, synced. Such a save cannot be
//   atomic; a failure half-way leaves a part of the new content.
// - Anything but a regular file (a device, a named pipe) is written to directly and never
//   replaced. A pipe without a reader fails at once.
// - A file the user may not write, a missing folder, a full disk: the save fails, no temporary
//   file stays behind and the old file is as it was.
// - kStandardOutput is the process's standard output as it stands, written through
//   descriptor 1 and never replaced: a pipe, a terminal, or the file the shell opened for `>`
//   (from its start) or `>>` (at its end). Reopening /dev/stdout would start over a redirected
//   file, replace it by rename, and fail for a pipe or a socket.
//
// Not thread-safe; one writer per save. No Qt.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kx {

// Follows the links at the end of `path` to the file a save writes: `target`, with `exists` and
// its `st`. 0, or the errno that stops the save.
int followLinks(const std::string& path, std::string& target, struct stat& st, bool& exists);

class WriteBehind;

class SafeWriter {
 public:
  // How the target is written; known after open().
  enum class Mode { None, Replace, InPlace, Direct };
  static constexpr char kStandardOutput[] = "/dev/stdout";

  explicit SafeWriter(std::string path);
  ~SafeWriter();  // discards whatever was not committed
  SafeWriter(const SafeWriter&) = delete;
  SafeWriter& operator=(const SafeWriter&) = delete;

  // Prepares the target; false with error() set.
  bool open();
  // Whether a save to `path` could be made now, changing nothing: 0, or the errno that would
  // stop it (a missing folder, a file or folder this user may not write).
  static int probe(const std::string& path);
  // Whether open() would write `path` aside and put it in place by rename (Mode::Replace), as far
  // as can be told without writing: a regular file or none, in a folder this user may write. Only
  // then can what is written be dropped without a trace.
  static bool replaces(const std::string& path);
  // Writes all of `n` bytes; false with error() set. After a failure every further write and
  // commit() fail with the first error. A large regular file is written behind the caller: a
  // failure of the disk may show at a later write or at commit() only.
  bool write(const void* data, size_t n);
  bool write(std::string_view s) { return write(s.data(), s.size()); }
  // Puts everything written on disk and in place; false with error() set. While a SaveBatch
  // lives, a file written aside is put in place by the batch's commit() instead.
  bool commit();
  // Drops what was written: the temporary file goes, the target stays as it was (an in-place
  // or direct target keeps what was already written to it).
  void discard();

  // The errno of the first failure, 0 while there is none.
  int error() const { return error_; }
  // The system's text for error().
  std::string errorText() const;
  Mode mode() const { return mode_; }
  // The path as given.
  const std::string& path() const { return path_; }

 private:
  bool fail(int e);
  bool openReplacement(const std::string& target, bool exists, unsigned uid, unsigned gid,
                       unsigned mode);

  std::string path_;
  std::string target_;  // the file actually written, links followed
  std::string temp_;    // the temporary file while replacing
  int fd_ = -1;
  uint64_t written_ = 0, flushedTo_ = 0;  // bytes written here; those handed to writeback
  std::unique_ptr<WriteBehind> behind_;   // a large file's writing, once it is large
  int error_ = 0;
  Mode mode_ = Mode::None;
  bool committed_ = false;
};

}  // namespace kx
