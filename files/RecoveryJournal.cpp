#include "files/RecoveryJournal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "files/Descriptor.h"
#include "files/TextFile.h"

namespace kx {
namespace {

// Lines waiting for a writer that does not get on (a disk that hangs) are kept up to this much;
// beyond it the journal gives up until it is emptied.
constexpr size_t kMaxPending = size_t{8} << 20;
constexpr int kMaxNameAttempts = 100;

// Makes `folder` and the folders above it that are missing, private to the user; `made` gets
// those it made.
int makeFolders(const std::string& folder, std::vector<std::string>& made) {
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at != folder.size() && folder[at] != '/') continue;
    const std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), 0700) == 0)
      made.push_back(part);
    else if (errno != EEXIST)
      return errno;
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

}  // namespace

struct RecoveryJournal::Batch {
  std::string lines;
  bool clear = false;
  bool overflow = false;
  bool stop = false;
  bool remove = true;
  std::vector<std::unique_ptr<LeftJournal>> takeOver;
  std::vector<std::unique_ptr<LeftJournal>> emptied;
  uint64_t requests = 0;
};

RecoveryJournal::RecoveryJournal(Options options)
    : options_(std::move(options)), header_(textFileHeader()) {
  writer_ = std::thread([this] { run(); });
}

RecoveryJournal::~RecoveryJournal() {
  close(true);
}

void RecoveryJournal::append(const RecordFields& record) {
  line_.clear();
  appendTextLine(line_, record, options_.timeText);
  {
    std::lock_guard lock(mutex_);
    if (stop_) return;
    if (pending_.size() + line_.size() > kMaxPending) {
      overflow_ = true;
      pending_.clear();
    } else {
      pending_ += line_;
    }
    ++handedOver_;
  }
  wake_.notify_one();
}

void RecoveryJournal::clear() {
  {
    std::lock_guard lock(mutex_);
    if (stop_) return;
    pending_.clear();
    overflow_ = false;
    clear_ = true;
    // Taken over before this: emptied too, whatever comes in the same batch after it.
    for (auto& j : takeOver_) emptied_.push_back(std::move(j));
    takeOver_.clear();
    ++handedOver_;
  }
  wake_.notify_one();
}

void RecoveryJournal::takeOver(std::vector<std::unique_ptr<LeftJournal>> journals) {
  {
    std::lock_guard lock(mutex_);
    if (stop_) return;
    for (auto& j : journals) takeOver_.push_back(std::move(j));
    ++handedOver_;
  }
  wake_.notify_one();
}

void RecoveryJournal::close(bool remove) {
  {
    std::lock_guard lock(mutex_);
    if (stop_) return;
    stop_ = true;
    remove_ = remove;
  }
  wake_.notify_one();
  if (writer_.joinable()) writer_.join();
}

void RecoveryJournal::flush() {
  std::unique_lock lock(mutex_);
  const uint64_t target = handedOver_;
  done_.wait(lock, [&] { return handled_ >= target || !writer_.joinable(); });
}

std::string RecoveryJournal::path() const {
  std::lock_guard lock(mutex_);
  return path_;
}

void RecoveryJournal::run() {
  // Writing past the file size limit gives an error here rather than ending the program.
  sigset_t quiet;
  sigemptyset(&quiet);
  sigaddset(&quiet, SIGXFSZ);
  sigaddset(&quiet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &quiet, nullptr);

  using Clock = std::chrono::steady_clock;
  Clock::time_point nextSync = Clock::now();
  std::unique_lock lock(mutex_);
  for (;;) {
    // Lines are written as they come (a killed program loses none of them); the syncs that put
    // them on disk are spaced, so one sync takes what arrived meanwhile.
    const auto requested = [&] {
      return stop_ || !pending_.empty() || clear_ || overflow_ || !takeOver_.empty();
    };
    if (dirty_)
      wake_.wait_until(lock, nextSync, requested);
    else
      wake_.wait(lock, requested);
    Batch batch;
    batch.lines.swap(pending_);
    batch.clear = std::exchange(clear_, false);
    batch.overflow = std::exchange(overflow_, false);
    batch.takeOver.swap(takeOver_);
    batch.emptied.swap(emptied_);
    batch.stop = stop_;
    batch.remove = remove_;
    batch.requests = handedOver_;
    lock.unlock();
    handle(batch);
    if (dirty_ && (batch.stop || Clock::now() >= nextSync)) {
      sync();
      nextSync = Clock::now() + options_.syncEvery;
    }
    if (batch.stop) {
      if (batch.remove) {
        removeFile();
        for (auto& j : taken_) j->retire();
      }
      if (fd_ >= 0) ::close(std::exchange(fd_, -1));
      taken_.clear();  // releases the claims of those kept
    }
    lock.lock();
    // Everything handed over up to this batch is on disk, or has failed.
    if (!dirty_) handled_ = batch.requests;
    done_.notify_all();
    if (batch.stop) break;
  }
}

int RecoveryJournal::syncFile() {
  return options_.syncFile ? options_.syncFile(fd_) : ::fdatasync(fd_);
}

void RecoveryJournal::syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;  // the file is there all the same; only a power cut could lose it
  (void)(options_.syncFolder ? options_.syncFolder(fd) : ::fsync(fd));
  ::close(fd);
}

void RecoveryJournal::sync() {
  dirty_ = false;
  if (syncFile() != 0) {
    const int e = errno;
    broken_ = true;
    trouble("cannot be written", e);
  }
}

void RecoveryJournal::handle(Batch& batch) {
  if (batch.clear) {
    // Their records were loaded with the others: saved, deleted or replaced with them.
    for (auto& j : taken_) j->retire();
    for (auto& j : batch.emptied) j->retire();
    taken_.clear();
    // Every record so far is in a saved file, or gone on purpose: a fresh start.
    broken_ = false;
    dirty_ = false;
    if (fd_ >= 0) {
      if (::ftruncate(fd_, 0) == 0) {
        size_ = 0;
        (void)syncFile();
      } else {
        broken_ = true;
        trouble("cannot be emptied", errno);
      }
    }
  }
  if (batch.overflow && !broken_) {
    broken_ = true;
    trouble("is not written fast enough", EIO);
  }
  for (auto& j : batch.takeOver) taken_.push_back(std::move(j));
  if (batch.lines.empty() || broken_ || (batch.stop && batch.remove)) return;
  if (!ensureOpen()) return;
  if (size_ == 0) batch.lines.insert(0, header_);
  if (writeAll(batch.lines)) dirty_ = true;
}

bool RecoveryJournal::ensureOpen() {
  if (fd_ >= 0) return true;
  if (options_.folder.empty()) {
    broken_ = true;
    trouble("has no folder (neither XDG_STATE_HOME nor HOME is set)", ENOENT);
    return false;
  }
  std::vector<std::string> made;
  const int madeError = makeFolders(options_.folder, made);
  // The names of the folders made are on disk as soon as the journal's.
  for (const std::string& f : made) syncFolder(f.substr(0, std::max<size_t>(f.rfind('/'), 1)));
  if (madeError) {
    broken_ = true;
    trouble("cannot be made", madeError);
    return false;
  }
  for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt) {
    const std::string path = options_.folder + "/" + newJournalName(options_.kind, attempt);
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      broken_ = true;
      trouble("cannot be made", errno);
      return false;
    }
    // Locked while this program runs; a scan that took the lock first (and may have removed the
    // new, empty file) sends us on to another name.
    struct stat mine {
    }, named{};
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &mine) != 0 ||
        ::stat(path.c_str(), &named) != 0 || mine.st_ino != named.st_ino ||
        mine.st_dev != named.st_dev) {
      ::close(fd);
      continue;
    }
    fd_ = fd;
    size_ = 0;
    // Its name on disk, before its first records are synced: a power cut then keeps the file.
    syncFolder(options_.folder);
    std::lock_guard lock(mutex_);
    path_ = path;
    return true;
  }
  broken_ = true;
  trouble("cannot be made", EEXIST);
  return false;
}

bool RecoveryJournal::writeAll(const std::string& bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  uint64_t written = 0;
  if (const int e = kx::writeAll(fd_, p, left, written)) {
    // Back to the last whole line, so that what is there reads.
    if (::ftruncate(fd_, static_cast<off_t>(size_)) != 0) size_ = 0;
    broken_ = true;
    trouble("cannot be written", e);
    return false;
  }
  size_ += bytes.size();
  return true;
}

void RecoveryJournal::trouble(const std::string& what, int error) {
  if (troubleShown_) return;
  troubleShown_ = true;
  if (!options_.onTrouble) return;
  std::string folder = options_.folder.empty() ? std::string("(none)") : options_.folder;
  options_.onTrouble("The recovery journal in " + folder + " " + what + ": " +
                     std::strerror(error) +
                     ". Recording goes on, but records not saved will be lost if the program "
                     "ends without a save.");
}

void RecoveryJournal::removeFile() {
  std::string path;
  {
    std::lock_guard lock(mutex_);
    path = std::exchange(path_, std::string());
  }
  if (!path.empty()) ::unlink(path.c_str());
}

}  // namespace kx
