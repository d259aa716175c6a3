#pragma once
// Saves that are put in place together: a command with several outputs leaves them all new or
// all as they were, whatever stops it.
//
// While a SaveBatch lives, a SafeWriter's commit() of a file it writes aside (Mode::Replace)
// makes the file complete and synced but leaves its rename over the target to the batch's
// commit(). A file written in place or to a device cannot wait and is written as it comes.
//
// One batch at a time in the process; its own methods are for the thread that made it.
// committing() may be read from a signal handler. No Qt.

#include <mutex>
#include <string>
#include <vector>

namespace kx {

class SaveBatch {
 public:
  SaveBatch();
  // Removes the files that were not put in place; their targets stay as they were.
  ~SaveBatch();
  SaveBatch(const SaveBatch&) = delete;
  SaveBatch& operator=(const SaveBatch&) = delete;

  // Renames every completed file over its target, in the order they were completed. 0, or the
  // errno of the first rename that failed (failedTarget() names its target); the files after
  // it are removed.
  int commit();
  const std::string& failedTarget() const { return failedTarget_; }

  // True from the start of a batch's commit() to the end of the process: the outputs are being
  // put in place. Async-signal-safe.
  static bool committing() noexcept;
  // Takes over the rename of `temp` over `target` when a batch lives: true; false otherwise.
  static bool defer(const std::string& temp, const std::string& target);

 private:
  struct Pending {
    std::string temp, target;
  };
  std::mutex mutex_;
  std::vector<Pending> pending_;
  std::string failedTarget_;
};

}  // namespace kx
