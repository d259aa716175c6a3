#pragma once
// The history's tables and their version. A database without them gets them; one of an older
// version is brought up to date in one transaction; one of a newer version is refused.

#include <cstdint>

#include "history/Database.h"

namespace kx::history {

// The version of the tables this program reads and writes.
inline constexpr int kSchemaVersion = 2;

// Sets the count of tests and the latest test's date and verdict kept with every asset, or with
// one, from its tests.
void summariseAssets(Database& db);
void summariseAsset(Database& db, int64_t assetId);

// The version the database's tables carry; 0 when it has none.
int schemaVersion(Database& db);

// Makes or migrates the tables as above. Throws HistoryError for a newer version.
void prepareSchema(Database& db);

}  // namespace kx::history
