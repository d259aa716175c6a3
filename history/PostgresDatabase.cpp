#include "history/PostgresDatabase.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "history/DatabaseUrl.h"

namespace kx::history {
namespace {

// Type ids of the server's built-in types that come back as numbers or bytes.
constexpr Oid kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kFloat4 = 700,
              kFloat8 = 701, kNumeric = 1700;

// "?" placeholders as PostgreSQL numbers them ($1, $2, ...).
std::string numbered(std::string_view sql) {
  std::string out;
  int n = 0;
  for (const char c : sql) {
    if (c != '?') {
      out += c;
      continue;
    }
    out += '$';
    out += std::to_string(++n);
  }
  return out;
}

std::string firstLine(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  const size_t nl = text.find('\n');
  return nl == std::string::npos ? text : text.substr(0, nl);
}

class PostgresDatabase final : public Database {
 public:
  explicit PostgresDatabase(const std::string& uri) : name_(maskPassword(uri)) {
    // The password is what the URI or PGPASSWORD holds; it is masked in every message.
    if (char* err = nullptr; PQconninfoOption* options = PQconninfoParse(uri.c_str(), &err)) {
      for (PQconninfoOption* o = options; o->keyword; ++o)
        if (std::string_view(o->keyword) == "password" && o->val && *o->val) password_ = o->val;
      PQconninfoFree(options);
    } else {
      const std::string why = err ? firstLine(err) : "out of memory";
      PQfreemem(err);
      throw HistoryError("cannot use the database " + name_ + ": " + masked(why));
    }
    if (password_.empty())
      if (const char* p = std::getenv("PGPASSWORD")) password_ = p;
    // A password written with an "@" in it, not as %40, is cut there by libpq: the rest is
    // taken for the host's name, and a message about that host would show it.
    const std::string written = writtenPassword(uri);
    for (size_t from = 0; from < written.size();) {
      const size_t at = std::min(written.find('@', from), written.size());
      if (at > from) pieces_.push_back(written.substr(from, at - from));
      from = at + 1;
    }
    conn_ = PQconnectdb(uri.c_str());
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      const std::string why = conn_ ? firstLine(PQerrorMessage(conn_)) : "out of memory";
      PQfinish(conn_);
      conn_ = nullptr;
      throw HistoryError("cannot connect to the database " + name_ + ": " + masked(why));
    }
    // Notices (an index that exists already) are not the user's business.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
  }
  ~PostgresDatabase() override { PQfinish(conn_); }

  std::vector<SqlRow> run(std::string_view sql, const std::vector<SqlValue>& params = {}) override {
    const std::string& statement = prepared(sql);
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    std::vector<int> lengths(params.size(), 0), formats(params.size(), 0);
    for (size_t i = 0; i < params.size(); ++i) {
      const SqlValue& v = params[i];
      if (const auto* n = std::get_if<int64_t>(&v)) {
        texts[i] = std::to_string(*n);
      } else if (const auto* d = std::get_if<double>(&v)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.17g", *d);
        texts[i] = buf;
      } else if (const auto* s = std::get_if<std::string>(&v)) {
        texts[i] = *s;
      } else if (const auto* b = std::get_if<Blob>(&v)) {
        texts[i] = b->bytes;
        formats[i] = 1;  // bytes as they are
      } else {
        continue;  // NULL
      }
      values[i] = texts[i].data();
      lengths[i] = static_cast<int>(texts[i].size());
    }
    PGresult* res = PQexecPrepared(conn_, statement.c_str(), static_cast<int>(params.size()),
                                   values.data(), lengths.data(), formats.data(), 0);
    const ExecStatusType status = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(res);
    std::vector<SqlRow> rows(static_cast<size_t>(PQntuples(res)));
    const int columns = PQnfields(res);
    for (int r = 0; r < PQntuples(res); ++r) {
      SqlRow& row = rows[static_cast<size_t>(r)];
      row.resize(static_cast<size_t>(columns));
      for (int c = 0; c < columns; ++c)
        if (!PQgetisnull(res, r, c)) row[static_cast<size_t>(c)] = value(res, r, c);
    }
    PQclear(res);
    return rows;
  }

  void begin() override { run("BEGIN", {}); }
  void commit() override { run("COMMIT", {}); }
  void rollback() noexcept override {
    if (PQstatus(conn_) != CONNECTION_OK) return;  // the server rolls back a lost connection's
    PQclear(PQexec(conn_, "ROLLBACK"));
  }
  // Two programs that find no schema would both make it: the first holds the others off.
  void lockSchema() override { run("SELECT pg_advisory_xact_lock(3816)", {}); }
  Dialect dialect() const override { return Dialect::Postgres; }
  const std::string& name() const override { return name_; }

 private:
  const std::string& prepared(std::string_view sql) {
    const std::string key(sql);
    if (auto it = statements_.find(key); it != statements_.end()) return it->second;
    const std::string statement = "kx" + std::to_string(statements_.size() + 1);
    PGresult* res = PQprepare(conn_, statement.c_str(), numbered(sql).c_str(), 0, nullptr);
    if (!res || PQresultStatus(res) != PGRES_COMMAND_OK) fail(res);
    PQclear(res);
    return statements_.emplace(key, statement).first->second;
  }

  static SqlValue value(const PGresult* res, int r, int c) {
    const char* text = PQgetvalue(res, r, c);
    switch (PQftype(res, c)) {
      case kBool:
        return int64_t{text[0] == 't'};
      case kInt2:
      case kInt4:
      case kInt8:
        return static_cast<int64_t>(std::strtoll(text, nullptr, 10));
      case kFloat4:
      case kFloat8:
      case kNumeric:
        return std::strtod(text, nullptr);
      case kBytea: {
        size_t n = 0;
        unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &n);
        Blob blob{std::string(reinterpret_cast<const char*>(bytes), n)};
        PQfreemem(bytes);
        return blob;
      }
      default:
        return std::string(text, static_cast<size_t>(PQgetlength(res, r, c)));
    }
  }

  [[noreturn]] void fail(PGresult* res) {
    std::string why = firstLine(res ? PQresultErrorMessage(res) : "");
    if (why.empty()) why = firstLine(PQerrorMessage(conn_));
    PQclear(res);
    if (PQstatus(conn_) != CONNECTION_OK)
      why = "the connection to the server was lost (" + why + ")";
    throw HistoryError("the database " + name_ + " failed: " + masked(why));
  }

  std::string masked(std::string text) const {
    text = maskPassword(text);
    const auto hide = [&text](const std::string& secret) {
      if (secret.empty()) return;
      for (size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
        text.replace(at, secret.size(), "***");
    };
    hide(password_);
    for (const std::string& piece : pieces_) hide(piece);
    return text;
  }

  std::string name_, password_;
  std::vector<std::string> pieces_;  // of the password as written, between its "@"s
  PGconn* conn_ = nullptr;
  std::unordered_map<std::string, std::string> statements_;
};

}  // namespace

std::unique_ptr<Database> openPostgres(const std::string& uri) {
  return std::make_unique<PostgresDatabase>(uri);
}

}  // namespace kx::history
