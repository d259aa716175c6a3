#include "history/DatabaseUrl.h"

#include <cstdlib>

#include "history/PostgresDatabase.h"
#include "history/Schema.h"
#include "history/SqliteDatabase.h"

namespace kx::history {
namespace {

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string defaultSqlitePath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string folder;
  if (data && data[0] == '/') {
    folder = data;
  } else {
    const char* home = std::getenv("HOME");
    folder = std::string(home ? home : "") + "/.local/share";
  }
  return folder + "/kx3816/tests.sqlite";
}

std::optional<DatabaseLocation> parseDatabaseUrl(std::string_view url, std::string& error) {
  if (startsWith(url, "sqlite:")) {
    std::string path(url.substr(7));
    if (startsWith(path, "//")) path.erase(0, 2);  // sqlite:///abs/path as well as sqlite:/abs
    if (path.empty()) {
      error = "sqlite: needs a file's path (sqlite:PATH)";
      return std::nullopt;
    }
    return DatabaseLocation{Dialect::Sqlite, path, false};
  }
  if (startsWith(url, "postgresql://") || startsWith(url, "postgres://"))
    return DatabaseLocation{Dialect::Postgres, std::string(url), false};
  error = "the database '" + maskPassword(url) +
          "' is neither sqlite:PATH nor postgresql://[user@][host][:port][/database]";
  return std::nullopt;
}

std::optional<DatabaseLocation> chooseDatabase(const std::optional<std::string>& url,
                                               std::string& error) {
  if (url) return parseDatabaseUrl(*url, error);
  if (const char* env = std::getenv(kDatabaseVariable); env && *env) {
    auto where = parseDatabaseUrl(env, error);
    if (!where) error = std::string(kDatabaseVariable) + ": " + error;
    return where;
  }
  return DatabaseLocation{Dialect::Sqlite, defaultSqlitePath(), true};
}

std::string maskPassword(std::string_view text) {
  std::string out(text);
  // scheme://user:password@host
  for (size_t scheme = out.find("://"); scheme != std::string::npos;
       scheme = out.find("://", scheme + 3)) {
    const size_t start = scheme + 3;
    const size_t end = out.find_first_of("/?# \t\n'\"", start);
    const size_t at = out.rfind('@', end == std::string::npos ? out.size() : end);
    if (at == std::string::npos || at < start) continue;
    const size_t colon = out.find(':', start);
    if (colon == std::string::npos || colon > at) continue;
    out.replace(colon + 1, at - colon - 1, "***");
  }
  // password=secret (a URI parameter or a key=value connection string)
  for (size_t p = out.find("password="); p != std::string::npos; p = out.find("password=", p + 1)) {
    const size_t start = p + 9;
    const size_t end = out.find_first_of("& \t\n'\"", start);
    out.replace(start, (end == std::string::npos ? out.size() : end) - start, "***");
  }
  return out;
}

std::unique_ptr<Database> openDatabase(const DatabaseLocation& where) {
  std::unique_ptr<Database> db = where.dialect == Dialect::Sqlite
                                     ? openSqlite(where.target, where.defaultFolder)
                                     : openPostgres(where.target);
  prepareSchema(*db);
  return db;
}

}  // namespace kx::history
