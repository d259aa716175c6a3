#pragma once
// The little a history needs of a database, which both backends (SQLite and PostgreSQL) give:
// statements run prepared with their values bound (never pasted into the SQL), the rows they
// return, and transactions. SQL is written with "?" for each value; a backend that numbers its
// placeholders rewrites them.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kx::history {

// A failure of the database: cannot open, the server is down or refuses the login, the disk is
// full, locked beyond the timeout, a schema this program does not know. The text is for the
// user and never holds a password.
class HistoryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Bytes kept as such (a test's readings).
struct Blob {
  std::string bytes;
  bool operator==(const Blob&) const = default;
};

using SqlValue = std::variant<std::monostate, int64_t, double, std::string, Blob>;
using SqlRow = std::vector<SqlValue>;

enum class Dialect { Sqlite, Postgres };

class Database {
 public:
  virtual ~Database() = default;
  // Runs one statement, prepared once per connection and kept, with `params` bound in order;
  // the rows it returns. Throws HistoryError.
  virtual std::vector<SqlRow> run(std::string_view sql,
                                  const std::vector<SqlValue>& params = {}) = 0;
  // A transaction that writes: taken at once (SQLite takes its write lock at the start, so that
  // two writers wait for each other instead of failing halfway).
  virtual void begin() = 0;
  virtual void commit() = 0;
  virtual void rollback() noexcept = 0;
  // Keeps other programs out of the schema's creation and migration until the transaction ends.
  virtual void lockSchema() = 0;
  virtual Dialect dialect() const = 0;
  // The database as messages name it, a password masked.
  virtual const std::string& name() const = 0;
};

// A transaction that rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(Database& db) : db_(db) { db_.begin(); }
  ~Transaction() {
    if (!done_) db_.rollback();
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit() {
    db_.commit();
    done_ = true;
  }

 private:
  Database& db_;
  bool done_ = false;
};

// Values out of a row; a null or another type gives the empty value.
std::optional<int64_t> intOf(const SqlValue& v);
std::optional<double> doubleOf(const SqlValue& v);
std::optional<std::string> textOf(const SqlValue& v);

// Values into a statement; empty ones are NULL.
SqlValue sqlInt(std::optional<int64_t> v);
SqlValue sqlDouble(std::optional<double> v);
SqlValue sqlText(const std::optional<std::string>& v);

}  // namespace kx::history
