#pragma once
// A file read in pieces with plain reads, never mapped: a file that shrinks under the reader
// gives a failure instead of a fault.
//
// A regular file must stay as it was while it is read: one that shrinks, grows or is written to
// meanwhile (its size or modification time changes) fails the read. Anything else (a pipe, a
// device, a file that tells no size) is read as it arrives, up to 2 GiB. Opening never waits
// for the writer of a named pipe: without one there is nothing to read.
//
// kStandardInput names the process's standard input as it stands (a pipe, a terminal, a file
// the shell opened for `<`): it is read through descriptor 0, never opened anew.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

namespace kx {

class InputFile {
 public:
  static constexpr uint64_t kMaxStreamed = uint64_t{2} << 30;
  static constexpr char kStandardInput[] = "/dev/stdin";

  // `afterRead` (tests) is called with the bytes read so far after each piece.
  explicit InputFile(std::function<void(uint64_t)> afterRead = {});
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // False if the file cannot be opened or is a folder.
  bool open(const std::string& path);
  // Up to `max` bytes into `buffer`: the count read, 0 at the end, -1 on a failure.
  ssize_t read(char* buffer, size_t max);
  // Back to the first byte; false where the input cannot go back (a pipe).
  bool rewind();
  // Whether rewind() can work: a regular file or a block device.
  bool seekable() const { return seekable_; }
  // Why open() or read() failed, as a person reads it.
  const std::string& errorText() const { return error_; }

 private:
  bool unchanged() const;
  bool failed(std::string why);

  std::function<void(uint64_t)> afterRead_;
  int fd_ = -1;
  bool sized_ = false;  // a regular file that tells its size
  bool seekable_ = false;
  uint64_t size_ = 0;
  int64_t mtimeSec_ = 0, mtimeNsec_ = 0;
  uint64_t offset_ = 0;
  std::string error_;
};

}  // namespace kx
