#pragma once
// The history on a PostgreSQL server, through libpq: a connection URI, with what it leaves out
// taken from libpq's PG* environment and ~/.pgpass.

#include <memory>
#include <string>

#include "history/Database.h"

namespace kx::history {

// Connects to the server `uri` names. Throws HistoryError; its message never shows a password.
std::unique_ptr<Database> openPostgres(const std::string& uri);

}  // namespace kx::history
