#include "files/TemporaryFiles.h"

#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace kx {
namespace {

// A slot is free, being filled or emptied by the thread that holds it, or holds a name.
enum SlotState : int { kFree, kBusy, kNoted };

struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};

// As many saves as one command writes at once, with room to spare. A freed slot is taken again
// only after the others, so that a handler still reading a name is not overtaken.
constexpr int kSlots = 16;
Slot tempSlots[kSlots];
std::atomic<unsigned> nextSlot{0};

static_assert(std::atomic<int>::is_always_lock_free, "read from a signal handler");

}  // namespace

void noteTemporaryFile(const std::string& path) {
  if (path.size() >= PATH_MAX) return;
  const unsigned start = nextSlot.fetch_add(1);
  for (unsigned i = 0; i < kSlots; ++i) {
    Slot& slot = tempSlots[(start + i) % kSlots];
    int expected = kFree;
    if (!slot.state.compare_exchange_strong(expected, kBusy)) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    slot.state.store(kNoted);
    return;
  }
}

void forgetTemporaryFile(const std::string& path) {
  for (Slot& slot : tempSlots) {
    if (slot.state.load() != kNoted || path != slot.path) continue;
    int expected = kNoted;
    if (slot.state.compare_exchange_strong(expected, kBusy)) slot.state.store(kFree);
    return;
  }
}

void removeTemporaryFiles() noexcept {
  for (Slot& slot : tempSlots)
    if (slot.state.load() == kNoted) ::unlink(slot.path);
}

}  // namespace kx
