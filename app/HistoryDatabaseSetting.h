#pragma once
// The database the window keeps its test history in: the one chosen in the History window
// (kept in the program's settings), else KX3816_DATABASE's, else the user's own SQLite file.

#include <QString>
#include <optional>

#include "history/DatabaseUrl.h"

namespace kx {

// The URL chosen in the window; empty when none is.
QString historyDatabaseSetting();
// Keeps `url` as the window's choice (empty forgets it). A URL that names no database is not
// kept: the reason, with any password masked.
std::optional<QString> setHistoryDatabaseSetting(const QString& url);

// The database to use now. A setting that no longer parses is passed over for the next choice.
history::DatabaseLocation windowDatabase();

}  // namespace kx
