#pragma once
// The XML data packet: a single line of 8-bit text, written and read as the table stores its
// texts (read with expat).

#include <sys/types.h>

#include <cstddef>
#include <functional>

#include "files/OutBuffer.h"
#include "records/RecordTable.h"

namespace kx {

void writeDataPacket(const RecordTable& table, OutBuffer& out);

// Reads a packet into `out`, which must be empty, from `read(buffer, max)` (bytes read, 0 at the
// end, -1 on a failure); reads it again after `rewind()` with exact bytes when plain ISO-8859-1
// met a control byte. False if the input is no fitting packet or failed; `out` then holds the
// rows read before the fault.
bool readDataPacket(RecordTable& out, const std::function<ssize_t(char*, size_t)>& read,
                    const std::function<bool()>& rewind);

}  // namespace kx
