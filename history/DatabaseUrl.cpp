#include "history/DatabaseUrl.h"

#include <algorithm>
#include <cctype>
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
  // password=secret (a URI parameter or a key=value connection string), in any case: libpq
  // refuses "Password=" and the message names the text given. A key=value string may have
  // blanks around the "=" and a value in single quotes, with \' and \\ in it.
  const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  constexpr std::string_view kKey = "password";
  for (size_t p = 0; p + kKey.size() <= out.size(); ++p) {
    bool key = true;
    for (size_t i = 0; i < kKey.size() && key; ++i)
      key = std::tolower(static_cast<unsigned char>(out[p + i])) == kKey[i];
    if (!key) continue;
    size_t start = p + kKey.size();
    while (start < out.size() && isBlank(out[start])) ++start;
    if (start >= out.size() || out[start] != '=') continue;
    ++start;
    while (start < out.size() && isBlank(out[start])) ++start;
    size_t end = start;
    if (start < out.size() && out[start] == '\'') {
      ++start;
      for (end = start; end < out.size() && out[end] != '\''; ++end)
        if (out[end] == '\\' && end + 1 < out.size()) ++end;
    } else {
      end = out.find_first_of("& \t\n'\"", start);
      if (end == std::string::npos) end = out.size();
    }
    out.replace(start, std::min(end, out.size()) - start, "***");
    p = start + 2;
  }
  return out;
}

std::string writtenPassword(std::string_view uri) {
  const size_t scheme = uri.find("://");
  if (scheme == std::string_view::npos) return std::string();
  const size_t start = scheme + 3;
  const size_t end = uri.find_first_of("/?#", start);
  const size_t at = uri.rfind('@', end == std::string_view::npos ? uri.size() : end);
  if (at == std::string_view::npos || at < start) return std::string();
  const size_t colon = uri.find(':', start);
  if (colon == std::string_view::npos || colon > at) return std::string();
  return std::string(uri.substr(colon + 1, at - colon - 1));
}

std::unique_ptr<Database> openDatabase(const DatabaseLocation& where) {
  std::unique_ptr<Database> db = where.dialect == Dialect::Sqlite
                                     ? openSqlite(where.target, where.defaultFolder)
                                     : openPostgres(where.target);
  prepareSchema(*db);
  return db;
}

}  // namespace kx::history
