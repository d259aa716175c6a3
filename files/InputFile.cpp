#include "files/InputFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "files/Descriptor.h"

namespace kx {
namespace {
constexpr int kWriterMomentMs = 100;
}  // namespace

InputFile::InputFile(std::function<void(uint64_t)> afterRead) : afterRead_(std::move(afterRead)) {}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

bool InputFile::failed(std::string why) {
  error_ = std::move(why);
  return false;
}

bool InputFile::open(const std::string& path) {
  if (fd_ >= 0) return failed("already open");
  const bool standardInput = path == kStandardInput;
  if (standardInput) {
    // Reopening /dev/stdin fails for a socket and starts a redirected file over: read the
    // descriptor itself, from where it stands.
    fd_ = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  } else {
    // Not blocking, so that a named pipe without a writer opens at once (and reads as empty).
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  }
  if (fd_ < 0) return failed(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode) ||
      (!standardInput && !setStatusFlag(fd_, O_NONBLOCK, false))) {
    const std::string why = S_ISDIR(st.st_mode) ? "is a folder" : std::strerror(errno);
    ::close(std::exchange(fd_, -1));
    return failed(why);
  }
  if (!standardInput && S_ISFIFO(st.st_mode)) {
    // A writer that opens the pipe a moment after this side would find it closed again had
    // the first read found no writer yet, and read the pipe as empty: a moment for it. A pipe
    // that no writer opens reads as empty after the moment.
    pollfd ready{fd_, POLLIN, 0};
    ::poll(&ready, 1, kWriterMomentMs);
  }
  // A regular file of size 0 may still have content (/proc): read like a stream. So is a
  // standard input that does not stand at its file's start.
  sized_ =
      S_ISREG(st.st_mode) && st.st_size > 0 && (!standardInput || ::lseek(fd_, 0, SEEK_CUR) == 0);
  seekable_ = (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) && ::lseek(fd_, 0, SEEK_CUR) == 0;
  size_ = static_cast<uint64_t>(st.st_size);
  mtimeSec_ = st.st_mtim.tv_sec;
  mtimeNsec_ = st.st_mtim.tv_nsec;
  if (sized_) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
  return true;
}

bool InputFile::unchanged() const {
  struct stat st {};
  return ::fstat(fd_, &st) == 0 && static_cast<uint64_t>(st.st_size) == size_ &&
         st.st_mtim.tv_sec == mtimeSec_ && st.st_mtim.tv_nsec == mtimeNsec_;
}

ssize_t InputFile::read(char* buffer, size_t max) {
  if (fd_ < 0) return -1;
  ssize_t n;
  do {
    n = ::read(fd_, buffer, max);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    error_ = std::strerror(errno);
    return -1;
  }
  offset_ += static_cast<uint64_t>(n);
  if (sized_) {
    // Ending before the size it had, going past it, or changed since: no longer the file
    // that was opened.
    if ((n == 0 && offset_ != size_) || offset_ > size_ || !unchanged()) {
      error_ = "the file changed while it was read";
      return -1;
    }
  } else if (offset_ > kMaxStreamed) {
    error_ = "more than 2 GiB from a stream";
    return -1;
  }
  if (afterRead_ && n > 0) afterRead_(offset_);
  return n;
}

bool InputFile::rewind() {
  if (fd_ < 0 || !seekable_ || ::lseek(fd_, 0, SEEK_SET) != 0) return false;
  offset_ = 0;
  return true;
}

}  // namespace kx
