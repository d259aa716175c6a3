#include "files/WriteBehind.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "files/Descriptor.h"

namespace kx {
namespace {

// Every direct write's memory, length and file offset are multiples of this; no file system
// asks for more.
constexpr size_t kAlign = 4096;
static_assert(WriteBehind::kBlock % kAlign == 0);

}  // namespace

void WriteBehind::FreeAligned::operator()(char* p) const {
  std::free(p);
}

WriteBehind::WriteBehind(int fd, uint64_t offset, size_t block)
    : fd_(fd),
      block_(std::max(block, kAlign) / kAlign * kAlign),
      limit_(block_ - offset % kAlign),
      offset_(offset),
      flushedTo_(offset) {}

WriteBehind::~WriteBehind() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

int WriteBehind::error() {
  const std::lock_guard lock(mutex_);
  return error_;
}

bool WriteBehind::write(const char* data, size_t n) {
  if (finished_) return false;
  while (n > 0) {
    if (!filling_) {
      // Not cleared: only bytes written are ever handed on, and a fresh page costs its
      // first touch.
      filling_.reset(static_cast<char*>(std::aligned_alloc(kAlign, block_)));
      if (!filling_) {
        const std::lock_guard lock(mutex_);
        if (!error_) error_ = ENOMEM;
        return false;
      }
    }
    const size_t take = std::min(n, limit_ - fill_);
    std::memcpy(filling_.get() + fill_, data, take);
    fill_ += take;
    data += take;
    n -= take;
    if (fill_ == limit_ && !handOver()) return false;
  }
  return true;
}

bool WriteBehind::handOver() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queue_.size() < kQueued || error_; });
  if (error_) return false;
  if (!thread_.joinable()) {
    try {
      thread_ = std::thread(&WriteBehind::run, this);
    } catch (const std::system_error& e) {
      error_ = e.code().value() ? e.code().value() : EAGAIN;
      return false;
    }
  }
  queue_.push_back({std::move(filling_), fill_});
  fill_ = 0;
  limit_ = block_;
  if (!spare_.empty()) {
    filling_ = std::move(spare_.back());
    spare_.pop_back();
  }
  lock.unlock();
  changed_.notify_all();
  return true;
}

void WriteBehind::run() {
  // Past the file size limit the system raises SIGXFSZ at the writing thread, which would end
  // the program; blocked, the write gives EFBIG instead. The thread's own pending signals go
  // with it.
  sigset_t quiet;
  sigemptyset(&quiet);
  sigaddset(&quiet, SIGXFSZ);
  sigaddset(&quiet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &quiet, nullptr);

  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return !queue_.empty() || stop_; });
    if (stop_) return;
    Full full = std::move(queue_.front());
    queue_.pop_front();
    writing_ = true;
    const bool failed = error_ != 0;
    lock.unlock();
    int e = failed ? 0 : writeBlock(full.block.get(), full.size);
    if (!failed && !e) {
      unsynced_ += full.size;
      if (unsynced_ >= kSyncBlocks * block_) {
        unsynced_ = 0;
        if (::fdatasync(fd_) != 0) e = errno;
      }
    }
    lock.lock();
    if (e && !error_) error_ = e;
    spare_.push_back(std::move(full.block));
    writing_ = false;
    changed_.notify_all();
  }
}

int WriteBehind::writeBlock(const char* p, size_t n) {
  // Only aligned pieces at aligned offsets may go past the cache.
  if (!direct_ && !directRefused_ && offset_ % kAlign == 0 && n % kAlign == 0) {
    direct_ = setStatusFlag(fd_, O_DIRECT, true);
    directRefused_ = !direct_;
  }
  int e = writeAll(fd_, p, n, offset_);
  if (e == EINVAL && direct_) {
    // A file system that took the flag but not the write (or a short write that left the
    // offset unaligned): the rest goes through the cache.
    setStatusFlag(fd_, O_DIRECT, false);
    direct_ = false;
    directRefused_ = true;
    e = writeAll(fd_, p, n, offset_);
  }
  if (e) return e;
  if (direct_)
    flushedTo_ = offset_;
  else
    startWriteback(fd_, offset_, flushedTo_);
  return 0;
}

int WriteBehind::finish() {
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return queue_.empty() && !writing_; });
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
  finished_ = true;
  // The thread is gone: its state is this thread's now.
  if (error_) return error_;
  if (fill_ > 0) {
    if (direct_ && !setStatusFlag(fd_, O_DIRECT, false)) return error_ = errno;
    direct_ = false;
    directRefused_ = true;
    error_ = writeBlock(filling_.get(), fill_);
    fill_ = 0;
  }
  return error_;
}

}  // namespace kx
