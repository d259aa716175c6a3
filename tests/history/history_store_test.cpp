// The history on both backends: a store and the same store again, judging by the asset's
// criteria and again when they change, the schema's migration from version 1 and the refusal
// of a newer one, forgetting, and a store that fails halfway leaving nothing behind.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "analysis/Criteria.h"
#include "analysis/TestRuns.h"
#include "files/RecordFiles.h"
#include "history/History.h"
#include "history/HistoryTest.h"
#include "history/PostgresDatabase.h"
#include "history/Schema.h"
#include "history/SqliteDatabase.h"
#include "tests/history/TestDatabases.h"

namespace kx::history {
namespace {

using test::Backend;
using test::TestDatabase;

// The three runs of the made-up record file as tests of `date`.
std::vector<HistoryTest> threeRuns(const std::string& date, std::optional<double> celsius = {}) {
  RecordTable table;
  const std::string path =
      std::string(std::getenv("KX_SOURCE_DIR")) + "/tests/analysis/data/three-runs.xls";
  EXPECT_FALSE(loadRecordFile(table, path));
  const auto runs = findTestRuns(table);
  std::vector<HistoryTest> out;
  TestFacts facts;
  facts.date = date;
  facts.temperatureC = celsius;
  facts.sourceFile = "three-runs.xls";
  for (const TestRun& r : runs)
    out.push_back(historyTestOf(r, testRunCurve(table.view(), r, "."), facts));
  return out;
}

std::unique_ptr<Database> bare(const std::string& url) {
  std::string error;
  const auto where = parseDatabaseUrl(url, error);
  return where->dialect == Dialect::Sqlite ? openSqlite(where->target, false)
                                           : openPostgres(where->target);
}

History open(const std::string& url) {
  std::string error;
  return History::open(*parseDatabaseUrl(url, error));
}

class HistoryStore : public testing::TestWithParam<Backend> {
 protected:
  TestDatabase db{GetParam()};
};

TEST_P(HistoryStore, StoringAgainChangesNothing) {
  KX_NEED_DATABASE(db);
  History h = open(db.url());
  const auto tests = threeRuns("2025-03-01", 20);
  const auto first = h.store("M-101", tests);
  ASSERT_EQ(first.size(), 3u);
  for (const auto& o : first) EXPECT_FALSE(o.alreadyStored);
  EXPECT_NE(first[0].id, first[1].id);

  History again = open(db.url());  // another program
  auto second = again.store("M-101", threeRuns("2025-03-01", 25));
  ASSERT_EQ(second.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(second[i].alreadyStored);
    EXPECT_EQ(second[i].id, first[i].id);
  }
  // Another date is another test.
  second = again.store("M-101", {threeRuns("2026-03-01")[0]});
  EXPECT_FALSE(second[0].alreadyStored);

  const auto listed = again.tests("M-101", true);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 4u);
  const HistoryTest& t = (*listed)[0];
  EXPECT_EQ(t.id, first[0].id);
  EXPECT_EQ(t.temperatureC, 20.0);  // the first store's, untouched
  EXPECT_EQ(t.function, "IR:2500 100G\u03A9");
  EXPECT_EQ(t.r60, tests[0].r60);
  EXPECT_EQ(t.pi, tests[0].pi);
  EXPECT_EQ(t.records, 121);
  EXPECT_EQ(t.sourceFile, "three-runs.xls");
  ASSERT_EQ(t.readings.size(), tests[0].readings.size());
  EXPECT_EQ(t.readings.back().ohms, tests[0].readings.back().ohms);
  EXPECT_EQ(again.readings(t.id).size(), t.readings.size());

  const auto assets = again.assets();
  ASSERT_EQ(assets.size(), 1u);
  EXPECT_EQ(assets[0].tests, 4);
  EXPECT_EQ(assets[0].lastDate, "2026-03-01");
}

TEST_P(HistoryStore, TestsAreJudgedByTheAssetsCriteriaAndAgainWhenTheyChange) {
  KX_NEED_DATABASE(db);
  History h = open(db.url());
  h.store("G-7", threeRuns("2025-05-05", 20));
  auto listed = *h.tests("G-7");
  for (const auto& t : listed) EXPECT_EQ(t.verdict, "not judged");
  EXPECT_EQ(listed[0].reasons, std::vector<std::string>{"no criteria given"});

  AssetChange change;
  change.criteria = "ieee43-kv1-a";
  change.ratedKv = 13.8;
  change.kind = "generator";
  h.setAsset("G-7", change);
  listed = *h.tests("G-7");
  std::string error;
  const auto criteria = presetCriteria("ieee43-kv1-a", 13.8, error);
  const auto runs = threeRuns("2025-05-05", 20);
  for (size_t i = 0; i < listed.size(); ++i) {
    TestRun run;
    run.marks = {runs[i].r15, runs[i].r30, runs[i].r60, runs[i].r600};
    run.pi = runs[i].pi;
    const Judgement j = judgeTestRun(run, criteria, 20);
    EXPECT_EQ(listed[i].verdict, verdictName(j.verdict)) << i;
    EXPECT_EQ(listed[i].reasons, j.reasons) << i;
  }
  EXPECT_EQ(listed[0].verdict, "pass");
  // A nameplate change that leaves the criteria keeps the verdicts.
  AssetChange site;
  site.site = "Plant 2";
  const Asset a = h.setAsset("G-7", site);
  EXPECT_EQ(a.criteria, "ieee43-kv1-a");
  EXPECT_EQ(a.kind, "generator");
  EXPECT_EQ(h.tests("G-7")->at(0).verdict, "pass");
}

TEST_P(HistoryStore, ForgetRemovesATestOrTheAssetWithItsTests) {
  KX_NEED_DATABASE(db);
  History h = open(db.url());
  const auto ids = h.store("P-1", threeRuns("2025-01-01"));
  h.store("P-2", threeRuns("2025-01-01"));
  EXPECT_FALSE(h.forgetTest("P-2", ids[0].id));  // not P-2's
  EXPECT_TRUE(h.forgetTest("P-1", ids[0].id));
  EXPECT_EQ(h.tests("P-1")->size(), 2u);
  EXPECT_TRUE(h.forgetAsset("P-1"));
  EXPECT_FALSE(h.tests("P-1"));
  EXPECT_FALSE(h.forgetAsset("P-1"));
  EXPECT_EQ(h.tests("P-2")->size(), 3u);
}

// The database of a history that fails its `failAt`-th statement, as a lost server or a full
// disk would.
class FailingDatabase : public Database {
 public:
  FailingDatabase(std::unique_ptr<Database> inner, int failAt)
      : inner_(std::move(inner)), left_(failAt) {}
  std::vector<SqlRow> run(std::string_view sql, const std::vector<SqlValue>& params) override {
    if (--left_ == 0) throw HistoryError("the disk is full");
    return inner_->run(sql, params);
  }
  void begin() override { inner_->begin(); }
  void commit() override { inner_->commit(); }
  void rollback() noexcept override { inner_->rollback(); }
  void lockSchema() override { inner_->lockSchema(); }
  Dialect dialect() const override { return inner_->dialect(); }
  const std::string& name() const override { return inner_->name(); }

 private:
  std::unique_ptr<Database> inner_;
  int left_;
};

TEST_P(HistoryStore, AStoreThatFailsHalfwayLeavesNothing) {
  KX_NEED_DATABASE(db);
  open(db.url()).store("OLD", threeRuns("2024-01-01"));
  // The asset's id, the second and the third test fail: what was made before goes too.
  for (const int failAt : {2, 5, 6}) {
    SCOPED_TRACE(failAt);
    auto schemaReady = bare(db.url());
    History h(std::make_unique<FailingDatabase>(std::move(schemaReady), failAt));
    EXPECT_THROW(h.store("NEW", threeRuns("2025-01-01")), HistoryError);
    History look = open(db.url());
    EXPECT_FALSE(look.asset("NEW"));
    EXPECT_EQ(look.assets().size(), 1u);
    EXPECT_EQ(look.tests("OLD")->size(), 3u);
  }
}

// Version 1 of the tables, as the first kx3816 with a history made them, with a test in it.
void makeVersion1(Database& d) {
  const bool lite = d.dialect() == Dialect::Sqlite;
  const std::string key =
      lite ? "id INTEGER PRIMARY KEY" : "id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
  d.run("CREATE TABLE kx_schema (version INTEGER NOT NULL)");
  d.run("INSERT INTO kx_schema (version) VALUES (1)");
  d.run("CREATE TABLE asset (" + key +
        ", tag TEXT NOT NULL UNIQUE, description TEXT, site TEXT, kind TEXT, rated_kv DOUBLE "
        "PRECISION, criteria TEXT)");
  d.run("CREATE TABLE test (" + key +
        ", asset_id BIGINT NOT NULL REFERENCES asset(id) ON DELETE CASCADE, test_date TEXT NOT "
        "NULL, start_ms INTEGER NOT NULL, end_ms INTEGER, function TEXT NOT NULL, test_voltage_v "
        "INTEGER, records INTEGER, r15_ohm DOUBLE PRECISION, r30_ohm DOUBLE PRECISION, r60_ohm "
        "DOUBLE PRECISION, r600_ohm DOUBLE PRECISION, dar DOUBLE PRECISION, pi DOUBLE PRECISION, "
        "temperature_c DOUBLE PRECISION, r60_40c_ohm DOUBLE PRECISION, operator TEXT, note TEXT, "
        "verdict TEXT, reasons TEXT, source_file TEXT, UNIQUE (asset_id, test_date, start_ms, "
        "function))");
  d.run("CREATE INDEX test_by_asset ON test (asset_id, test_date, start_ms)");
  d.run("INSERT INTO asset (tag, kind) VALUES ('T-1', 'transformer')");
  d.run(
      "INSERT INTO test (asset_id, test_date, start_ms, function, test_voltage_v, records, "
      "r60_ohm, pi, temperature_c, r60_40c_ohm, operator, verdict, reasons) VALUES ((SELECT id "
      "FROM asset WHERE tag = 'T-1'), '2019-06-01', 36000000, 'IR:5000V', 5000, 601, 2e9, 3.5, "
      "30, 1e9, 'Li', 'not judged', 'no criteria given')");
}

TEST_P(HistoryStore, AVersion1DatabaseIsMigratedWithItsTests) {
  KX_NEED_DATABASE(db);
  {
    auto d = bare(db.url());
    makeVersion1(*d);
  }
  History h = open(db.url());
  EXPECT_EQ(schemaVersion(h.database()), kSchemaVersion);
  auto assets = h.assets();  // its count and latest test, made by the migration
  ASSERT_EQ(assets.size(), 1u);
  EXPECT_EQ(assets[0].tests, 1);
  EXPECT_EQ(assets[0].lastDate, "2019-06-01");
  EXPECT_EQ(assets[0].asset.kind, "transformer");
  auto listed = *h.tests("T-1", true);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].operatorName, "Li");
  EXPECT_EQ(listed[0].r60At40C, 1e9);
  EXPECT_FALSE(listed[0].humidityPct);
  EXPECT_TRUE(listed[0].readings.empty());
  auto tests = threeRuns("2020-06-01", 30);
  tests[0].humidityPct = 55;
  h.store("T-1", {tests[0]});
  listed = *h.tests("T-1", true);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[1].humidityPct, 55);
  EXPECT_EQ(listed[1].readings.size(), 121u);
  // Opening it again leaves it as it is.
  EXPECT_EQ(open(db.url()).tests("T-1")->size(), 2u);
}

TEST_P(HistoryStore, ANewerSchemaIsRefusedAndLeftAlone) {
  KX_NEED_DATABASE(db);
  {
    auto d = bare(db.url());
    d->run("CREATE TABLE kx_schema (version INTEGER NOT NULL)");
    d->run("INSERT INTO kx_schema (version) VALUES (3)");
  }
  try {
    open(db.url());
    ADD_FAILURE() << "opened";
  } catch (const HistoryError& e) {
    const std::string m = e.what();
    EXPECT_NE(m.find("version 3"), std::string::npos) << m;
    EXPECT_NE(m.find("newer than this program's 2"), std::string::npos) << m;
  }
  auto d = bare(db.url());
  EXPECT_EQ(schemaVersion(*d), 3);
  EXPECT_THROW(d->run("SELECT count(*) FROM asset"), HistoryError);  // nothing was made
}

INSTANTIATE_TEST_SUITE_P(Backends, HistoryStore,
                         testing::Values(Backend::Sqlite, Backend::Postgres), test::backendName);

}  // namespace
}  // namespace kx::history
