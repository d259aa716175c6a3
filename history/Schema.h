#pragma once
// The history's tables and their version. A database without them gets them; one of an older
// version is brought up to date in one transaction; one of a newer version is refused.

#include "history/Database.h"

namespace kx::history {

// The version of the tables this program reads and writes.
inline constexpr int kSchemaVersion = 2;

// The version the database's tables carry; 0 when it has none.
int schemaVersion(Database& db);

// Makes or migrates the tables as above. Throws HistoryError for a newer version.
void prepareSchema(Database& db);

}  // namespace kx::history
