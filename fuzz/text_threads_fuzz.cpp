// Fuzzes the text file reader that turns lines into records on a second thread against the
// reader on one thread: the same bytes, read from a pipe in pieces of random sizes by the first
// and fed in other pieces of random sizes to the second, must give the same records and the
// same success.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "files/RecordFiles.h"
#include "files/TextFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kx;
  // A write after the reader stopped at a failing line gives EPIPE, not the end of the run.
  static const bool quiet = ::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  (void)quiet;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  uint64_t random = 1469598103934665603ULL;
  for (const uint8_t b : bytes) random = (random ^ b) * 1099511628211ULL;
  const auto nextPiece = [](uint64_t& state) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<size_t>(state >> 33) % 97 + 1;
  };
  // The time format as the bytes choose: the plain 24-hour one, or a 12-hour one looked up.
  const TimeText tt((random & 1) ? "%I:%M:%S %p" : "%H:%M:%S");

  RecordTable one;
  bool oneOk = true;
  {
    TextLoader loader(one, tt);
    uint64_t state = random;
    for (size_t at = 0; oneOk && at < bytes.size();) {
      const size_t n = std::min(bytes.size() - at, nextPiece(state));
      oneOk = loader.feed(bytes.substr(at, n));
      at += n;
    }
    oneOk = oneOk && loader.finish();
  }

  // The writer hands over each piece once the reader has taken the one before, so that the
  // reads end where the pieces do and lines run over from one batch into the next.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t taken = 0;
  bool loaded = false;
  std::thread writer([&, state = uint64_t{random ^ 0x5555555555555555ULL}]() mutable {
    for (size_t at = 0; at < bytes.size();) {
      const size_t end = at + std::min(bytes.size() - at, nextPiece(state));
      while (at < end) {
        const ssize_t w = ::write(fds[1], bytes.data() + at, end - at);
        if (w <= 0) break;  // the reader stopped at a failing line
        at += static_cast<size_t>(w);
      }
      if (at < end) break;
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return taken >= at || loaded; });
      if (loaded) break;
    }
    ::close(fds[1]);
  });
  RecordTable two;
  LoadOptions options;
  options.form = RecordFileForm::Text;
  options.timeText = tt;
  options.afterRead = [&](uint64_t n) {
    {
      const std::lock_guard lock(mutex);
      taken = n;
    }
    changed.notify_all();
  };
  const bool twoOk = !loadRecordFile(two, "/proc/self/fd/" + std::to_string(fds[0]), options);
  {
    const std::lock_guard lock(mutex);
    loaded = true;
  }
  changed.notify_all();
  ::close(fds[0]);  // a writer still writing gets EPIPE
  writer.join();

  if (oneOk != twoOk || one.count() != two.count()) std::abort();
  for (size_t r = 0; r < one.count(); ++r)
    if (!(one.record(r) == two.record(r))) std::abort();
  return 0;
}
