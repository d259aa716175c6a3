#pragma once
// Small services on a file descriptor, for the file writer and its writing behind the caller:
// a status flag set or cleared, all of a piece written, a growing file handed to writeback.

#include <cstddef>
#include <cstdint>

namespace kx {

// Sets (`on`) or clears one of the descriptor's status flags (O_NONBLOCK, O_DIRECT); false
// with errno when the system refuses.
bool setStatusFlag(int fd, int flag, bool on);

// Writes the `n` bytes at `p` at the descriptor's offset, again after a signal, and advances
// `p`, `n` and `offset` by what was written. 0, or the errno that stopped it (ENOSPC for a
// write that took nothing).
int writeAll(int fd, const char*& p, size_t& n, uint64_t& offset);

// Hands the bytes from `flushedTo` to `written` to writeback once they come to 8 MB, so that
// the fsync at the end waits for the last part only. A mere hint: a target that takes none is
// written the same.
void startWriteback(int fd, uint64_t written, uint64_t& flushedTo);

}  // namespace kx
