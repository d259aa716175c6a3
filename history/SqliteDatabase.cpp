#include "history/SqliteDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_map>

namespace kx::history {
namespace {

// Makes the folders of `path` that are missing, for the owner only.
void makeFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      throw HistoryError("cannot make the folder " + folder + ": " + std::strerror(errno));
  }
}

class SqliteDatabase final : public Database {
 public:
  SqliteDatabase(const std::string& path, bool makeFolder) : name_("sqlite:" + path) {
    if (makeFolder) makeFolders(path);
    // Made by us for the owner alone; SQLite gives its -wal and -shm files the same mode.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
      throw HistoryError("cannot open the database " + name_ + ": " + std::strerror(errno));
    ::close(fd);
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
      const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      db_ = nullptr;
      throw HistoryError("cannot open the database " + name_ + ": " + why);
    }
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kSqliteBusyTimeoutMs);
    try {
      const auto mode = run("PRAGMA journal_mode=WAL");
      if (mode.empty() || textOf(mode[0][0]).value_or("") != "wal")
        throw HistoryError("cannot open the database " + name_ + ": WAL mode refused");
      run("PRAGMA foreign_keys=ON");
    } catch (...) {
      close();
      throw;
    }
  }
  ~SqliteDatabase() override { close(); }

  std::vector<SqlRow> run(std::string_view sql, const std::vector<SqlValue>& params = {}) override {
    sqlite3_stmt* st = statement(sql);
    for (size_t i = 0; i < params.size(); ++i) bind(st, static_cast<int>(i + 1), params[i]);
    std::vector<SqlRow> rows;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      const int n = sqlite3_column_count(st);
      SqlRow row(static_cast<size_t>(n));
      for (int c = 0; c < n; ++c) row[static_cast<size_t>(c)] = column(st, c);
      rows.push_back(std::move(row));
    }
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    if (rc != SQLITE_DONE) fail(rc);
    return rows;
  }

  void begin() override { run("BEGIN IMMEDIATE"); }
  void commit() override { run("COMMIT"); }
  void rollback() noexcept override {
    if (sqlite3_get_autocommit(db_)) return;  // SQLite rolled back itself (a full disk)
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void lockSchema() override {}  // BEGIN IMMEDIATE holds the only write lock already
  Dialect dialect() const override { return Dialect::Sqlite; }
  const std::string& name() const override { return name_; }

 private:
  sqlite3_stmt* statement(std::string_view sql) {
    const std::string key(sql);
    if (auto it = statements_.find(key); it != statements_.end()) return it->second;
    sqlite3_stmt* st = nullptr;
    const int rc = sqlite3_prepare_v2(db_, key.c_str(), static_cast<int>(key.size()), &st, nullptr);
    if (rc != SQLITE_OK) fail(rc);
    statements_.emplace(key, st);
    return st;
  }

  void bind(sqlite3_stmt* st, int i, const SqlValue& v) {
    int rc = SQLITE_OK;
    if (const auto* n = std::get_if<int64_t>(&v)) {
      rc = sqlite3_bind_int64(st, i, *n);
    } else if (const auto* d = std::get_if<double>(&v)) {
      rc = sqlite3_bind_double(st, i, *d);
    } else if (const auto* s = std::get_if<std::string>(&v)) {
      rc = sqlite3_bind_text(st, i, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
    } else if (const auto* b = std::get_if<Blob>(&v)) {
      rc = sqlite3_bind_blob(st, i, b->bytes.data(), static_cast<int>(b->bytes.size()),
                             SQLITE_TRANSIENT);
    } else {
      rc = sqlite3_bind_null(st, i);
    }
    if (rc != SQLITE_OK) fail(rc);
  }

  static SqlValue column(sqlite3_stmt* st, int c) {
    switch (sqlite3_column_type(st, c)) {
      case SQLITE_INTEGER:
        return static_cast<int64_t>(sqlite3_column_int64(st, c));
      case SQLITE_FLOAT:
        return sqlite3_column_double(st, c);
      case SQLITE_TEXT:
        return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                           static_cast<size_t>(sqlite3_column_bytes(st, c)));
      case SQLITE_BLOB: {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(st, c));
        return Blob{std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, c)))};
      }
      default:
        return {};
    }
  }

  [[noreturn]] void fail(int rc) {
    const int primary = rc & 0xFF;
    std::string why = sqlite3_errmsg(db_);
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
      why = "the database is locked by another program (waited " +
            std::to_string(kSqliteBusyTimeoutMs / 1000) + " s)";
    else if (primary == SQLITE_FULL)
      why = "the disk is full";
    else if (primary == SQLITE_READONLY)
      why = "the database cannot be written (" + why + ")";
    throw HistoryError("the database " + name_ + " failed: " + why);
  }

  void close() {
    for (auto& [sql, st] : statements_) sqlite3_finalize(st);
    statements_.clear();
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
  }

  std::string name_;
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace

std::unique_ptr<Database> openSqlite(const std::string& path, bool makeFolder) {
  return std::make_unique<SqliteDatabase>(path, makeFolder);
}

}  // namespace kx::history
