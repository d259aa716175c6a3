#pragma once
// The XML data packet: a single line of 8-bit text, written and read as the table stores its
// texts (read with expat).

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>

#include "files/OutBuffer.h"
#include "records/RecordTable.h"

namespace kx {

void writeDataPacket(const RecordTable& table, OutBuffer& out);

struct PacketOptions {
  // Every byte to expat: no row read without it, no change log skipped (tests compare the fast
  // ways with it).
  bool expatOnly = false;
  // Set on a failure to where and why ("byte N: reason"); empty when reading failed.
  std::string* failure = nullptr;
};

// Reads a packet into `out`, which must be empty, from `read(buffer, max)` (bytes read, 0 at the
// end, -1 on a failure); reads it again after `rewind()` with exact bytes when plain ISO-8859-1
// met a control byte. Without `rewind` (a pipe, a device) it is read as its exact bytes at once,
// as it arrives. False if the input is no fitting packet or failed; `out` then holds the rows
// read before the fault.
bool readDataPacket(RecordTable& out, const std::function<ssize_t(char*, size_t)>& read,
                    const std::function<bool()>& rewind, const PacketOptions& options = {});

}  // namespace kx
