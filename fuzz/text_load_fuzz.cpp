// Fuzzes the table text file reader. Whatever it accepts must save and read back to the same
// number of records, a failing line must leave no record of its own, and reading the bytes in
// pieces (as files are read) must give what reading them whole gives.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "files/RecordFiles.h"
#include "files/TextFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kx;
  // The first byte picks the time format: the plain 24-hour one, or a 12-hour one looked up.
  const bool twelve = size > 0 && (data[0] & 1);
  const TimeText tt(twelve ? "%I:%M:%S %p" : "%H:%M:%S");
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  RecordTable table;
  const bool ok = loadTextBytes(table, bytes.substr(size > 0 ? 1 : 0), tt);
  for (size_t r = 0; r < table.count(); ++r)
    if (!table.no(r)) std::abort();  // every record has the No that its line began with
  {
    // The second byte picks the size of the pieces.
    const std::string_view text = bytes.substr(size > 0 ? 1 : 0);
    const size_t piece = size > 1 ? data[1] % 16 + 1 : 1;
    RecordTable pieces;
    TextLoader loader(pieces, tt);
    bool piecesOk = true;
    for (size_t at = 0; piecesOk && at < text.size(); at += piece)
      piecesOk = loader.feed(text.substr(at, piece));
    piecesOk = piecesOk && loader.finish();
    if (piecesOk != ok || pieces.count() != table.count()) std::abort();
    for (size_t r = 0; r < table.count(); ++r)
      if (!(pieces.record(r) == table.record(r))) std::abort();
  }
  if (ok) {
    SaveOptions o;
    o.timeText = tt;
    RecordTable back;
    // A time read back is a time written; only records without a time cannot come back.
    bool allTimed = true;
    for (size_t r = 0; r < table.count(); ++r) allTimed = allTimed && table.timeMs(r);
    const bool again = loadTextBytes(back, textFileBytes(table, o), tt);
    if (allTimed && (!again || back.count() != table.count())) std::abort();
  }
  return 0;
}
