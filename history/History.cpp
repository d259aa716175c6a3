#include "history/History.h"

#include <algorithm>

#include "history/HistoryTest.h"
#include "history/HistoryTrend.h"
#include "history/Schema.h"

namespace kx::history {
namespace {

constexpr char kAssetColumns[] = "tag, description, site, kind, rated_kv, criteria";
constexpr char kTestColumns[] =
    "id, test_date, start_ms, end_ms, function, test_voltage_v, records, r15_ohm, r30_ohm, "
    "r60_ohm, r600_ohm, dar, pi, temperature_c, r60_40c_ohm, humidity_pct, operator, note, "
    "verdict, reasons, source_file";

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += (out.empty() ? "" : "\n") + l;
  return out;
}

std::vector<std::string> split(const std::optional<std::string>& text) {
  std::vector<std::string> out;
  if (!text || text->empty()) return out;
  size_t from = 0;
  for (size_t nl; (nl = text->find('\n', from)) != std::string::npos; from = nl + 1)
    out.push_back(text->substr(from, nl - from));
  out.push_back(text->substr(from));
  return out;
}

std::optional<int> intOrNone(const SqlValue& v) {
  const auto n = intOf(v);
  return n ? std::optional<int>(static_cast<int>(*n)) : std::nullopt;
}

HistoryTest testOf(const SqlRow& r, const std::string& tag) {
  HistoryTest t;
  t.id = intOf(r[0]).value_or(0);
  t.asset = tag;
  t.date = textOf(r[1]).value_or("");
  t.startMs = intOrNone(r[2]).value_or(0);
  t.endMs = intOrNone(r[3]);
  t.function = textOf(r[4]).value_or("");
  t.testVoltageV = intOrNone(r[5]);
  t.records = intOf(r[6]).value_or(0);
  t.r15 = doubleOf(r[7]);
  t.r30 = doubleOf(r[8]);
  t.r60 = doubleOf(r[9]);
  t.r600 = doubleOf(r[10]);
  t.dar = doubleOf(r[11]);
  t.pi = doubleOf(r[12]);
  t.temperatureC = doubleOf(r[13]);
  t.r60At40C = doubleOf(r[14]);
  t.humidityPct = doubleOf(r[15]);
  t.operatorName = textOf(r[16]);
  t.note = textOf(r[17]);
  t.verdict = textOf(r[18]).value_or("not judged");
  t.reasons = split(textOf(r[19]));
  t.sourceFile = textOf(r[20]);
  return t;
}

}  // namespace

History::History(std::unique_ptr<Database> db) : db_(std::move(db)) {}

History History::open(const DatabaseLocation& where) {
  return History(openDatabase(where));
}

void History::holdAsset(const std::string& tag) {
  // An update that changes nothing but holds the asset's row: a second change of the same
  // asset waits until this one ends and then sees its tests, so that the count kept with the
  // asset stays right. (SQLite's write lock holds every other writer already.)
  db_->run("UPDATE asset SET test_count = test_count WHERE tag = ?", {tag});
}

std::optional<int64_t> History::assetId(const std::string& tag) {
  const auto rows = db_->run("SELECT id FROM asset WHERE tag = ?", {tag});
  if (rows.empty()) return std::nullopt;
  return intOf(rows[0][0]);
}

Asset History::assetOf(const SqlRow& row, size_t from) const {
  Asset a;
  a.tag = textOf(row[from]).value_or("");
  a.description = textOf(row[from + 1]);
  a.site = textOf(row[from + 2]);
  a.kind = textOf(row[from + 3]);
  a.ratedKv = doubleOf(row[from + 4]);
  a.criteria = textOf(row[from + 5]);
  return a;
}

std::optional<Asset> History::asset(const std::string& tag) {
  const auto rows =
      db_->run(std::string("SELECT ") + kAssetColumns + " FROM asset WHERE tag = ?", {tag});
  if (rows.empty()) return std::nullopt;
  return assetOf(rows[0], 0);
}

std::vector<AssetSummary> History::assets() {
  const auto rows = db_->run(std::string("SELECT ") + kAssetColumns +
                             ", test_count, last_date, last_verdict FROM asset");
  std::vector<AssetSummary> out;
  out.reserve(rows.size());
  for (const SqlRow& r : rows)
    out.push_back({assetOf(r, 0), intOf(r[6]).value_or(0), textOf(r[7]), textOf(r[8])});
  // By the tag's bytes, whatever the server's collation.
  std::sort(out.begin(), out.end(),
            [](const AssetSummary& x, const AssetSummary& y) { return x.asset.tag < y.asset.tag; });
  return out;
}

Asset History::setAsset(const std::string& tag, const AssetChange& change) {
  Transaction t(*db_);
  db_->run("INSERT INTO asset (tag) VALUES (?) ON CONFLICT (tag) DO NOTHING", {tag});
  holdAsset(tag);
  Asset a = *asset(tag);
  const bool judgedAnew = (change.criteria && change.criteria != a.criteria) ||
                          (change.ratedKv && change.ratedKv != a.ratedKv);
  if (change.description) a.description = change.description;
  if (change.site) a.site = change.site;
  if (change.kind) a.kind = change.kind;
  if (change.ratedKv) a.ratedKv = change.ratedKv;
  if (change.criteria) a.criteria = change.criteria;
  db_->run(
      "UPDATE asset SET description = ?, site = ?, kind = ?, rated_kv = ?, criteria = ? "
      "WHERE tag = ?",
      {sqlText(a.description), sqlText(a.site), sqlText(a.kind), sqlDouble(a.ratedKv),
       sqlText(a.criteria), tag});
  if (judgedAnew) rejudge(*assetId(tag), a);
  t.commit();
  return a;
}

void History::rejudge(int64_t id, const Asset& a) {
  const auto rows =
      db_->run(std::string("SELECT ") + kTestColumns + " FROM test WHERE asset_id = ?", {id});
  for (const SqlRow& r : rows) {
    HistoryTest test = testOf(r, a.tag);
    judge(test, a);
    db_->run("UPDATE test SET r60_40c_ohm = ?, verdict = ?, reasons = ? WHERE id = ?",
             {sqlDouble(test.r60At40C), test.verdict, joined(test.reasons), test.id});
  }
  summariseAsset(*db_, id);
}

std::vector<StoreOutcome> History::store(const std::string& tag, std::vector<HistoryTest> tests) {
  std::vector<StoreOutcome> out;
  Transaction t(*db_);
  db_->run("INSERT INTO asset (tag) VALUES (?) ON CONFLICT (tag) DO NOTHING", {tag});
  holdAsset(tag);
  const Asset a = *asset(tag);
  const int64_t id = *assetId(tag);
  for (HistoryTest& test : tests) {
    judge(test, a);
    const auto inserted = db_->run(
        "INSERT INTO test (asset_id, test_date, start_ms, end_ms, function, test_voltage_v, "
        "records, r15_ohm, r30_ohm, r60_ohm, r600_ohm, dar, pi, temperature_c, r60_40c_ohm, "
        "humidity_pct, operator, note, verdict, reasons, source_file, readings) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
        "ON CONFLICT (asset_id, test_date, start_ms, function) DO NOTHING RETURNING id",
        {id,
         test.date,
         int64_t{test.startMs},
         sqlInt(test.endMs),
         test.function,
         sqlInt(test.testVoltageV),
         test.records,
         sqlDouble(test.r15),
         sqlDouble(test.r30),
         sqlDouble(test.r60),
         sqlDouble(test.r600),
         sqlDouble(test.dar),
         sqlDouble(test.pi),
         sqlDouble(test.temperatureC),
         sqlDouble(test.r60At40C),
         sqlDouble(test.humidityPct),
         sqlText(test.operatorName),
         sqlText(test.note),
         test.verdict,
         joined(test.reasons),
         sqlText(test.sourceFile),
         Blob{readingsBytes(test.readings)}});
    if (!inserted.empty()) {
      out.push_back({intOf(inserted[0][0]).value_or(0), false});
      continue;
    }
    const auto known = db_->run(
        "SELECT id FROM test WHERE asset_id = ? AND test_date = ? AND start_ms = ? AND "
        "function = ?",
        {id, test.date, int64_t{test.startMs}, test.function});
    if (known.empty()) throw HistoryError("the database " + db_->name() + " lost a test");
    out.push_back({intOf(known[0][0]).value_or(0), true});
  }
  summariseAsset(*db_, id);
  t.commit();
  return out;
}

std::optional<std::vector<HistoryTest>> History::tests(const std::string& tag, bool withReadings) {
  const auto id = assetId(tag);
  if (!id) return std::nullopt;
  const auto rows =
      db_->run(std::string("SELECT ") + kTestColumns + (withReadings ? ", readings" : "") +
                   " FROM test WHERE asset_id = ? ORDER BY test_date, start_ms, id",
               {*id});
  std::vector<HistoryTest> out;
  out.reserve(rows.size());
  for (const SqlRow& r : rows) {
    out.push_back(testOf(r, tag));
    if (withReadings)
      if (const auto* b = std::get_if<Blob>(&r[21])) out.back().readings = readingsOf(b->bytes);
  }
  addTrend(out);
  return out;
}

std::vector<CurvePoint> History::readings(int64_t testId) {
  const auto rows = db_->run("SELECT readings FROM test WHERE id = ?", {testId});
  if (rows.empty()) return {};
  const auto* b = std::get_if<Blob>(&rows[0][0]);
  return b ? readingsOf(b->bytes) : std::vector<CurvePoint>{};
}

bool History::forgetTest(const std::string& tag, int64_t testId) {
  Transaction t(*db_);
  holdAsset(tag);
  const auto id = assetId(tag);
  if (!id) return false;
  const auto gone =
      db_->run("DELETE FROM test WHERE id = ? AND asset_id = ? RETURNING id", {testId, *id});
  summariseAsset(*db_, *id);
  t.commit();
  return !gone.empty();
}

bool History::forgetAsset(const std::string& tag) {
  Transaction t(*db_);
  const auto id = assetId(tag);
  if (!id) return false;
  db_->run("DELETE FROM test WHERE asset_id = ?", {*id});
  db_->run("DELETE FROM asset WHERE id = ?", {*id});
  t.commit();
  return true;
}

}  // namespace kx::history
