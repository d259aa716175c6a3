#pragma once
// The writing of a regular file behind the one who makes its bytes: the bytes are gathered in
// blocks, and a second thread writes the full blocks in order while the next are being filled.
// A few blocks may wait for it, and every 32 blocks it asks the disk to put what it took on its
// medium (fdatasync), so that the disk's own flush goes on while the bytes are still being made
// instead of all of it at the final fsync. Full blocks go past the page cache where the file
// system takes that (O_DIRECT): a large export then costs the disk's time instead of a copy into
// fresh cache pages, and leaves no cache to be written back by the final fsync or dropped when
// the file is replaced. The last, partial block is written through the cache. A file that never
// fills a block is written once, at the end, without a thread.
//
// The descriptor stays the caller's; it must not be used while a WriteBehind writes to it.
// Used from one thread. No Qt.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kx {

class WriteBehind {
 public:
  // The size of a block, a multiple of every file system's direct-write alignment (4096).
  static constexpr size_t kBlock = size_t{4} << 20;
  // Full blocks that may wait for the thread: enough to go on filling while it waits for a
  // flush of the disk.
  static constexpr size_t kQueued = 16;
  // Blocks written between two flushes (128 MB of the usual blocks).
  static constexpr uint64_t kSyncBlocks = 32;

  // Writes to `fd` from `offset`, where its file offset stands, in blocks of `block` bytes (a
  // multiple of 4096).
  WriteBehind(int fd, uint64_t offset, size_t block = kBlock);
  // Stops the thread after the block (or the flush) it is at; what was not written is dropped.
  ~WriteBehind();
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Takes `n` bytes. False, with error(), once an earlier block failed (or after finish());
  // the failure of the block these bytes go to shows at a later write() or at finish().
  bool write(const char* data, size_t n);
  // Writes what remains and waits until every byte is with the file system; the first
  // failure's errno, or 0.
  int finish();
  int error();

 private:
  struct FreeAligned {
    void operator()(char* p) const;
  };
  using Block = std::unique_ptr<char, FreeAligned>;

  struct Full {
    Block block;
    size_t size;
  };

  // Hands the full block to the thread and takes another one to fill.
  bool handOver();
  void run();
  // Writes on the thread: directly where possible.
  int writeBlock(const char* p, size_t n);

  const int fd_;
  const size_t block_;
  Block filling_;    // the block being filled, the caller's
  size_t fill_ = 0;  // its bytes
  size_t limit_;     // its size: the first block ends at an aligned offset
  bool finished_ = false;
  bool direct_ = false, directRefused_ = false;  // the thread's alone until finish()
  uint64_t offset_, flushedTo_;                  // likewise
  uint64_t unsynced_ = 0;                        // likewise: bytes since the last flush

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Full> queue_;    // full blocks for the thread, in file order
  std::vector<Block> spare_;  // blocks written, to be filled again
  bool writing_ = false;      // the thread is writing a block taken from the queue
  bool stop_ = false;
  int error_ = 0;
  std::thread thread_;  // started with the first full block
};

}  // namespace kx
