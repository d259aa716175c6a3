#include "files/SafeWriter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

#include "files/Descriptor.h"
#include "files/SaveBatch.h"
#include "files/TemporaryFiles.h"
#include "files/WriteBehind.h"

namespace kx {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel follows at most

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A folder with the sticky bit lets only the owners replace a file in it.
bool stickyKeeps(const std::string& target, const struct stat& st) {
  struct stat dir {};
  return ::geteuid() != 0 && ::stat(directoryOf(target).c_str(), &dir) == 0 &&
         (dir.st_mode & S_ISVTX) && st.st_uid != ::geteuid() && dir.st_uid != ::geteuid();
}

std::string baseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Six letters and digits that make a temporary name unlikely to be taken.
std::string randomSuffix() {
  static std::atomic<uint64_t> counter{0};
  uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    struct timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    bits = static_cast<uint64_t>(ts.tv_nsec) ^ (static_cast<uint64_t>(::getpid()) << 32);
  }
  bits += counter.fetch_add(0x9E3779B97F4A7C15ULL);
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string s(6, 'x');
  for (char& c : s) {
    c = kLetters[bits % 62];
    bits /= 62;
  }
  return s;
}

// Blocks SIGPIPE and SIGXFSZ on this thread while it lives, so that writing to a pipe whose
// reader went away or past the file size limit gives EPIPE or EFBIG instead of ending the
// program; such a signal raised meanwhile is taken back.
class QuietWriteSignals {
 public:
  QuietWriteSignals() {
    sigemptyset(&set_);
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    for (const int sig : {SIGPIPE, SIGXFSZ})
      if (sigismember(&pending, sig) != 1) sigaddset(&set_, sig);
    pthread_sigmask(SIG_BLOCK, &set_, &old_);
  }
  ~QuietWriteSignals() {
    const struct timespec none {};
    while (sigtimedwait(&set_, nullptr, &none) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  QuietWriteSignals(const QuietWriteSignals&) = delete;
  QuietWriteSignals& operator=(const QuietWriteSignals&) = delete;

 private:
  sigset_t set_{};
  sigset_t old_{};
};

}  // namespace

int followLinks(const std::string& path, std::string& target, struct stat& st, bool& exists) {
  target = path;
  exists = false;
  for (int hops = 0;; ++hops) {
    if (::lstat(target.c_str(), &st) != 0) {
      if (errno != ENOENT) return errno;
      break;
    }
    if (!S_ISLNK(st.st_mode)) {
      exists = true;
      break;
    }
    if (hops == kMaxLinks) return ELOOP;
    // As the system guards links in shared folders such as /tmp: a link there is followed
    // only when it belongs to this user or to the folder's owner, so that nobody else's link
    // can turn a save into the overwriting of one of this user's files.
    struct stat dir {};
    if (::stat(directoryOf(target).c_str(), &dir) == 0 && (dir.st_mode & S_ISVTX) &&
        (dir.st_mode & S_IWOTH) && st.st_uid != ::geteuid() && st.st_uid != dir.st_uid)
      return EACCES;
    std::string link(PATH_MAX, '\0');
    const ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
    if (n < 0) return errno;
    if (static_cast<size_t>(n) >= link.size()) return ENAMETOOLONG;
    link.resize(static_cast<size_t>(n));
    if (link.empty()) return ENOENT;
    target = link[0] == '/' ? link : directoryOf(target) + "/" + link;
  }
  return 0;
}

SafeWriter::SafeWriter(std::string path) : path_(std::move(path)) {}

SafeWriter::~SafeWriter() {
  discard();
}

bool SafeWriter::fail(int e) {
  if (!error_) error_ = e ? e : EIO;
  return false;
}

std::string SafeWriter::errorText() const {
  return error_ ? std::string(std::strerror(error_)) : std::string();
}

bool SafeWriter::openReplacement(const std::string& target, bool exists, unsigned uid, unsigned gid,
                                 unsigned mode) {
  // Hidden, next to the target, so that the rename stays within one file system.
  const std::string stem = directoryOf(target) + "/." + baseOf(target).substr(0, 200) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = stem + randomSuffix();
    // A new file gets the mode the umask and the folder's default ACL give; a replacement
    // starts private and takes the old file's mode below.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                          exists ? 0600 : 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    fd_ = fd;
    temp_ = std::move(name);
    noteTemporaryFile(temp_);
    if (exists) {
      // Owner and group where this user may set them (the group alone when the owner cannot
      // be given away), then the mode, which a change of owner may have cut.
      if (::fchown(fd, uid, gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), gid);
      (void)::fchmod(fd, mode & 07777);
    }
    return true;
  }
  errno = EEXIST;
  return false;
}

bool SafeWriter::open() {
  if (mode_ != Mode::None || error_) return fail(EINVAL);
  if (path_.empty()) return fail(ENOENT);
  if (path_.back() == '/') return fail(EISDIR);
  if (path_ == kStandardOutput) {
    fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (fd_ < 0) return fail(errno);
    mode_ = Mode::Direct;
    return true;
  }

  // Follow links at the end of the path: the file they name is the one written.
  std::string target;
  struct stat st {};
  bool exists = false;
  if (const int e = followLinks(path_, target, st, exists)) return fail(e);
  if (target.back() == '/') return fail(EISDIR);
  target_ = target;

  if (!exists) {
    if (!openReplacement(target, false, 0, 0, 0)) return fail(errno);
    mode_ = Mode::Replace;
    return true;
  }
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);

  // Only a file this user may write is written: opening it for writing asks the system. Not
  // blocking, so that a pipe without a reader fails at once instead of waiting for one.
  const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(errno);
  if (!setStatusFlag(fd, O_NONBLOCK, false)) {
    const int e = errno;
    ::close(fd);
    return fail(e);
  }
  if (!S_ISREG(st.st_mode)) {
    // A device, a pipe: written to as it is, never replaced.
    fd_ = fd;
    mode_ = Mode::Direct;
    return true;
  }

  if (!stickyKeeps(target, st)) {
    if (openReplacement(target, true, st.st_uid, st.st_gid, st.st_mode)) {
      ::close(fd);
      mode_ = Mode::Replace;
      return true;
    }
    const int e = errno;
    if (e != EACCES && e != EPERM) {
      ::close(fd);
      return fail(e);
    }
  }
  // The folder is closed to this user, the file is not: written where it is.
  if (::ftruncate(fd, 0) != 0) {
    const int e = errno;
    ::close(fd);
    return fail(e);
  }
  fd_ = fd;
  mode_ = Mode::InPlace;
  return true;
}

int SafeWriter::probe(const std::string& path) {
  if (path.empty()) return ENOENT;
  if (path.back() == '/') return EISDIR;
  std::string target;
  struct stat st {};
  bool exists = false;
  if (const int e = followLinks(path, target, st, exists)) return e;
  if (target.back() == '/') return EISDIR;
  if (exists && S_ISDIR(st.st_mode)) return EISDIR;
  if (!exists) {
    // A file made and taken away again, where the save would make its own.
    const std::string name =
        directoryOf(target) + "/." + baseOf(target).substr(0, 200) + "." + randomSuffix();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return errno;
    noteTemporaryFile(name);
    ::close(fd);
    ::unlink(name.c_str());
    forgetTemporaryFile(name);
    return 0;
  }
  if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))
    return ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0 ? 0 : errno;
  // Opened for writing without truncating, and closed: the file stays as it was.
  const int fd = ::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

bool SafeWriter::replaces(const std::string& path) {
  if (path.empty() || path.back() == '/' || path == kStandardOutput) return false;
  std::string target;
  struct stat st {};
  bool exists = false;
  if (followLinks(path, target, st, exists) != 0 || target.back() == '/') return false;
  if (exists && (!S_ISREG(st.st_mode) || stickyKeeps(target, st))) return false;
  return ::faccessat(AT_FDCWD, directoryOf(target).c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool SafeWriter::write(const void* data, size_t n) {
  if (error_) return false;
  if (fd_ < 0) return fail(EBADF);
  if (n == 0) return true;
  // Past this size a regular file is written behind the caller and past the cache: the cache
  // takes the file of a few hundred thousand records faster than the disk would, but for
  // millions of records copying into fresh cache pages costs more than the disk's own time.
  constexpr uint64_t kWriteBehindFrom = uint64_t{128} << 20;
  if (mode_ != Mode::Direct && (behind_ || written_ + n > kWriteBehindFrom)) {
    if (!behind_) behind_ = std::make_unique<WriteBehind>(fd_, written_);
    return behind_->write(static_cast<const char*>(data), n) || fail(behind_->error());
  }
  const QuietWriteSignals quiet;
  const char* p = static_cast<const char*>(data);
  if (const int e = writeAll(fd_, p, n, written_)) return fail(e);
  if (mode_ != Mode::Direct) startWriteback(fd_, written_, flushedTo_);
  return true;
}

bool SafeWriter::commit() {
  if (committed_) return true;
  if (error_ || fd_ < 0) {
    fail(EBADF);
    discard();
    return false;
  }
  if (behind_) {
    const QuietWriteSignals quiet;  // the last part is written here
    if (const int e = behind_->finish()) {
      fail(e);
      discard();
      return false;
    }
  }
  // Devices and pipes cannot be synced; whatever they took is theirs.
  if (::fsync(fd_) != 0 &&
      !(mode_ == Mode::Direct && (errno == EINVAL || errno == EROFS || errno == ENOTSUP))) {
    fail(errno);
    discard();
    return false;
  }
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0 && errno != EINTR) {
    fail(errno);
    discard();
    return false;
  }
  if (mode_ == Mode::Replace && SaveBatch::defer(temp_, target_)) {
    temp_.clear();  // the batch's now
  } else if (mode_ == Mode::Replace) {
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
      fail(errno);
      discard();
      return false;
    }
    forgetTemporaryFile(temp_);
    temp_.clear();
    // The rename itself on disk.
    const int dir = ::open(directoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      (void)::fsync(dir);
      ::close(dir);
    }
  }
  committed_ = true;
  return true;
}

void SafeWriter::discard() {
  behind_.reset();  // before its descriptor goes
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    forgetTemporaryFile(temp_);
    temp_.clear();
  }
}

}  // namespace kx
