// Fuzzes the data packet reader's own reading of rows against expat's: the same packet read
// with its rows taken directly and its change log skipped (handed over in pieces of random
// sizes, so that rows fall over the ends of pieces) and read with every byte given to expat
// alone must give the same records, in the same order, and the same success.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "files/DataPacket.h"
#include "files/RecordFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kx;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Piece sizes from the bytes themselves, so that the program's own packets serve as seeds.
  uint64_t random = 1469598103934665603ULL;
  for (const uint8_t b : bytes) random = (random ^ b) * 1099511628211ULL;
  const auto nextPiece = [&random] {
    random = random * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<size_t>(random >> 33) % 300 + 1;
  };

  RecordTable direct;
  std::string_view rest = bytes;
  const bool directOk = readDataPacket(
      direct,
      [&](char* buffer, size_t max) {
        const size_t n = std::min({rest.size(), max, nextPiece()});
        std::memcpy(buffer, rest.data(), n);
        rest.remove_prefix(n);
        return static_cast<ssize_t>(n);
      },
      [&] {
        rest = bytes;
        return true;
      });

  RecordTable slow;
  const bool slowOk = loadXmlBytes(slow, bytes, /*expatOnly=*/true);
  if (directOk != slowOk || direct.count() != slow.count()) std::abort();
  for (size_t r = 0; r < direct.count(); ++r)
    if (!(direct.record(r) == slow.record(r)) || direct.isLogged(r) != slow.isLogged(r))
      std::abort();
  return 0;
}
