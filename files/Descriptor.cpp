#include "files/Descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kx {

bool setStatusFlag(int fd, int flag, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, on ? flags | flag : flags & ~flag) == 0;
}

int writeAll(int fd, const char*& p, size_t& n, uint64_t& offset) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (w == 0) return ENOSPC;
    p += w;
    n -= static_cast<size_t>(w);
    offset += static_cast<uint64_t>(w);
  }
  return 0;
}

void startWriteback(int fd, uint64_t written, uint64_t& flushedTo) {
  constexpr uint64_t kWriteback = uint64_t{8} << 20;
  if (written - flushedTo < kWriteback) return;
  (void)::sync_file_range(fd, static_cast<off64_t>(flushedTo),
                          static_cast<off64_t>(written - flushedTo), SYNC_FILE_RANGE_WRITE);
  flushedTo = written;
}

}  // namespace kx
