#include "files/SaveBatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <set>

#include "files/TemporaryFiles.h"

namespace kx {
namespace {

std::atomic<SaveBatch*> current{nullptr};
std::atomic<bool> begun{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read from a signal handler");

std::string directoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void removeTemporary(const std::string& temp) {
  ::unlink(temp.c_str());
  forgetTemporaryFile(temp);
}

}  // namespace

SaveBatch::SaveBatch() {
  SaveBatch* none = nullptr;
  current.compare_exchange_strong(none, this);
}

SaveBatch::~SaveBatch() {
  SaveBatch* self = this;
  current.compare_exchange_strong(self, nullptr);
  for (const Pending& p : pending_) removeTemporary(p.temp);
}

bool SaveBatch::committing() noexcept {
  return begun.load();
}

bool SaveBatch::defer(const std::string& temp, const std::string& target) {
  SaveBatch* batch = current.load();
  if (!batch) return false;
  const std::lock_guard lock(batch->mutex_);
  batch->pending_.push_back({temp, target});
  return true;
}

int SaveBatch::commit() {
  begun.store(true);
  std::vector<Pending> pending;
  {
    const std::lock_guard lock(mutex_);
    pending.swap(pending_);
  }
  int error = 0;
  std::set<std::string> folders;
  for (const Pending& p : pending) {
    if (error) {
      removeTemporary(p.temp);
      continue;
    }
    if (::rename(p.temp.c_str(), p.target.c_str()) != 0) {
      error = errno;
      failedTarget_ = p.target;
      removeTemporary(p.temp);
      continue;
    }
    forgetTemporaryFile(p.temp);
    folders.insert(directoryOf(p.target));
  }
  // The renames themselves on disk.
  for (const std::string& folder : folders) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      (void)::fsync(dir);
      ::close(dir);
    }
  }
  return error;
}

}  // namespace kx
