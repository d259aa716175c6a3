#pragma once
// The history in an SQLite file: WAL mode and a busy timeout, so that several programs can read
// and store at once; the file readable by its owner only.

#include <memory>
#include <string>

#include "history/Database.h"

namespace kx::history {

// How long a store waits for another program's write to end before it gives up.
inline constexpr int kSqliteBusyTimeoutMs = 10000;

// Opens (creating it when missing) the SQLite file at `path`; with `makeFolder` its folder is
// made too (0700). Throws HistoryError.
std::unique_ptr<Database> openSqlite(const std::string& path, bool makeFolder);

}  // namespace kx::history
