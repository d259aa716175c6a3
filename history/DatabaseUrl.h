#pragma once
// Which database keeps the history: "sqlite:PATH", a PostgreSQL connection URI
// ("postgresql://user@host:5432/db", "postgresql:///db?host=/run/postgresql", or "postgresql://"
// with libpq's PG* environment), or by default the user's own SQLite file.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "history/Database.h"

namespace kx::history {

struct DatabaseLocation {
  Dialect dialect = Dialect::Sqlite;
  std::string target;          // the SQLite file's path, or the PostgreSQL URI as given
  bool defaultFolder = false;  // the SQLite file in the user's data folder, made when missing
};

// The environment variable that names the database when --database does not.
inline constexpr char kDatabaseVariable[] = "KX3816_DATABASE";

// $XDG_DATA_HOME/kx3816/tests.sqlite, ~/.local/share/kx3816/ without XDG_DATA_HOME.
std::string defaultSqlitePath();

// The location `url` names; empty (with `error` set) when it is neither form.
std::optional<DatabaseLocation> parseDatabaseUrl(std::string_view url, std::string& error);

// The location to use: `url` when given, else the environment's, else the default file.
std::optional<DatabaseLocation> chooseDatabase(const std::optional<std::string>& url,
                                               std::string& error);

// `text` with the password of a connection URI shown as "***": the one after "user:" in
// "scheme://user:password@" and the value of a "password=" parameter (in any case, blanks
// around the "=", a value in single quotes).
std::string maskPassword(std::string_view text);
// The password as written in "scheme://user:password@host" (up to the last "@" before the
// host's end, as maskPassword takes it); empty where there is none.
std::string writtenPassword(std::string_view uri);

// Opens the database and brings its schema up to date (creating it on first use). Throws
// HistoryError with one clear message.
std::unique_ptr<Database> openDatabase(const DatabaseLocation& where);

}  // namespace kx::history
