#pragma once
// A fresh, empty database for one test, on each backend: an SQLite file in a folder of the
// test's own, or a database of its own on the PostgreSQL server that pg_virtualenv started for
// the test run (its PG* variables name it). Without that server the PostgreSQL cases skip.

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

namespace kx::test {

enum class Backend { Sqlite, Postgres };

inline void PrintTo(Backend b, std::ostream* os) {
  *os << (b == Backend::Sqlite ? "SQLite" : "PostgreSQL");
}

inline std::string backendName(const testing::TestParamInfo<Backend>& info) {
  return info.param == Backend::Sqlite ? "Sqlite" : "Postgres";
}

// Set by with_postgresql.sh inside pg_virtualenv.
inline bool postgresAvailable() {
  return std::getenv("KX_TEST_POSTGRESQL") != nullptr;
}

// Runs `sql` on the server's database `db` (the PG* default when empty); the error, if any.
inline std::string postgresRun(const std::string& sql, const std::string& db = {}) {
  const std::string conninfo = db.empty() ? std::string() : "dbname=" + db;
  PGconn* c = PQconnectdb(conninfo.c_str());
  std::string error;
  if (PQstatus(c) != CONNECTION_OK) {
    error = PQerrorMessage(c);
  } else {
    PGresult* r = PQexec(c, sql.c_str());
    const auto s = PQresultStatus(r);
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) error = PQresultErrorMessage(r);
    PQclear(r);
  }
  PQfinish(c);
  return error;
}

// A new database's URL, or none (and the test skipped) without a server.
class TestDatabase {
 public:
  explicit TestDatabase(Backend backend) : backend_(backend) {
    if (backend == Backend::Sqlite) {
      url_ = "sqlite:" + dir_.filePath(QStringLiteral("tests.sqlite")).toStdString();
      return;
    }
    if (!postgresAvailable()) return;
    static int count = 0;
    name_ = "kx_test_" + std::to_string(::getpid()) + "_" + std::to_string(++count);
    const std::string error = postgresRun("CREATE DATABASE " + name_);
    EXPECT_EQ(error, "");
    url_ = "postgresql:///" + name_;
  }
  ~TestDatabase() {
    if (!name_.empty()) postgresRun("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
  }
  // Empty when the backend cannot be had here.
  const std::string& url() const { return url_; }
  const std::string& postgresName() const { return name_; }
  QString folder() const { return dir_.path(); }

 private:
  Backend backend_;
  QTemporaryDir dir_;
  std::string url_, name_;
};

#define KX_NEED_DATABASE(db)                                                              \
  if ((db).url().empty())                                                                 \
  GTEST_SKIP() << "SKIPPED: no PostgreSQL server; ctest's history_postgresql_tests runs " \
                  "these under pg_virtualenv"

}  // namespace kx::test
