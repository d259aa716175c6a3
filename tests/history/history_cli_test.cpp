// kx3816-cli store, asset, assets, history and forget, run as a script would, on both backends:
// what a store says and does again, the history's figures against `tests --json`, the change and
// the trend, four stores at once, the default file, the pictures, and (on PostgreSQL) a server
// stopped in the middle of a store and passwords kept out of every message.

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/stat.h>
#include <utime.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>
#include <cstdlib>
#include <ctime>
#include <string>

#include "tests/history/TestDatabases.h"

namespace kx::test {
namespace {

struct Out {
  int status;
  QString out, err;
};

QProcess* start(const QStringList& args, const QStringList& env = {}) {
  auto* p = new QProcess;
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  e.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  e.remove(QStringLiteral("KX3816_DATABASE"));
  for (const QString& kv : env) {
    const qsizetype eq = kv.indexOf(u'=');
    if (eq < 0)
      e.remove(kv);
    else
      e.insert(kv.left(eq), kv.mid(eq + 1));
  }
  p->setProcessEnvironment(e);
  p->start(QStringLiteral(KX_CLI_PATH), args);
  return p;
}

Out finish(QProcess* p) {
  Out o{-1, {}, QStringLiteral("timed out")};
  if (p->waitForFinished(120000))
    o = {p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -2,
         QString::fromUtf8(p->readAllStandardOutput()),
         QString::fromUtf8(p->readAllStandardError())};
  delete p;
  return o;
}

Out cli(const QStringList& args, const QStringList& env = {}) {
  return finish(start(args, env));
}

QString fixture() {
  return QString::fromLocal8Bit(std::getenv("KX_SOURCE_DIR")) +
         QStringLiteral("/tests/analysis/data/three-runs.xls");
}

QList<QJsonObject> jsonLines(const QString& out) {
  QList<QJsonObject> objects;
  for (const QString& line : out.split(u'\n', Qt::SkipEmptyParts)) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(line.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
    objects << doc.object();
  }
  return objects;
}

class HistoryCli : public testing::TestWithParam<Backend> {
 protected:
  TestDatabase db{GetParam()};
  QString url() const { return QString::fromStdString(db.url()); }
  // A command of the history on the test's database.
  Out run(const QString& command, QStringList args) {
    return cli(QStringList{command} + args + QStringList{"--database", url()});
  }
};

TEST_P(HistoryCli, AStoreSaysWhatItStoredAndAgainThatItWasAlready) {
  KX_NEED_DATABASE(db);
  Out r = run("store", {fixture(), "--asset", "M-101", "--date", "2025-03-01"});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  EXPECT_EQ(r.err, "");
  const QStringList stored = r.out.split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(stored.size(), 3);
  QStringList ids;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(stored[i].startsWith(QStringLiteral("run %1: stored as test ").arg(i + 1)))
        << stored[i].toStdString();
    ids << stored[i].section(u' ', -1);
  }
  r = run("store",
          {fixture(), "--asset", "M-101", "--date", "2025-03-01", "--run", "3", "--run", "1"});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  EXPECT_EQ(r.out,
            QStringLiteral("run 3: already stored as test %1\nrun 1: already stored as test %2\n")
                .arg(ids[2], ids[0]));

  // What cannot be stored: exit 1 and one line; a wrong usage: 2.
  QFile volts(db.folder() + "/volts.xls");
  ASSERT_TRUE(volts.open(QIODevice::WriteOnly));
  volts.write(
      "Measurement No.\tTime\tValue\tUnit\tFunction\tMode\r\n1\t10:00:00\t230.5\tV\tACV  "
      "600V\t\r\n");
  volts.close();
  const struct {
    QStringList args;
    int status;
    const char* says;
  } cases[] = {
      {{db.folder() + "/missing.xls", "--asset", "M-101"}, 1, "Failed to Load File!"},
      {{volts.fileName(), "--asset", "M-101"}, 1, "has no insulation test run"},
      {{fixture(), "--asset", "M-101", "--run", "4"}, 1, "there is no run 4"},
      {{fixture()}, 2, "no asset"},
      {{fixture(), "--asset", "M-101", "--date", "2025-02-30"}, 2, "--date takes a date"},
      {{fixture(), "--asset", "M-101", "--humidity", "140"}, 2, "--humidity"},
  };
  for (const auto& c : cases) {
    r = run("store", c.args);
    EXPECT_EQ(r.status, c.status) << c.says;
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
    EXPECT_EQ(r.out, "");
  }
  r = run("assets", {"--json"});
  const auto assets = jsonLines(r.out);
  ASSERT_EQ(assets.size(), 1);
  EXPECT_EQ(assets[0].value("tests").toInt(), 3);
}

// A recording that goes on past midnight: a run that starts after it is a test of the next day
// (here of the next year), one that starts before keeps the first day even when it ends after.
TEST_P(HistoryCli, ARunAfterMidnightIsATestOfTheNextDay) {
  KX_NEED_DATABASE(db);
  QFile night(db.folder() + "/night.xls");
  ASSERT_TRUE(night.open(QIODevice::WriteOnly));
  night.write("Measurement No.\tTime\tValue\tUnit\tFunction\tMode\r\n");
  int no = 0;
  const auto addRun = [&](int startS, int seconds) {
    for (int s = 0; s <= seconds; ++s) {
      const int at = (startS + s) % 86400;
      night.write(QStringLiteral("%1\t%2:%3:%4\t%5\t")
                      .arg(++no)
                      .arg(at / 3600, 2, 10, QChar(u'0'))
                      .arg(at / 60 % 60, 2, 10, QChar(u'0'))
                      .arg(at % 60, 2, 10, QChar(u'0'))
                      .arg(100 + s)
                      .toLatin1() +
                  "M\xA6\xB8\tIR:1000V 40G\xA6\xB8\tTimed\r\n");
    }
  };
  addRun(23 * 3600 + 58 * 60, 20);       // 23:58:00 to 23:58:20
  addRun(23 * 3600 + 59 * 60 + 50, 20);  // 23:59:50 to 00:00:10
  addRun(5 * 60, 20);                    // 00:05:00
  addRun(86400 - 30, 10);                // 23:59:30 of the next day
  addRun(60, 10);                        // 00:01:00 two days after the first
  night.close();
  // Saved at noon of its last day: without --date the first day is counted back from that.
  std::tm noon{};
  noon.tm_year = 2026 - 1900;
  noon.tm_mon = 0;
  noon.tm_mday = 2;
  noon.tm_hour = 12;
  noon.tm_isdst = -1;
  const ::utimbuf saved{std::mktime(&noon), std::mktime(&noon)};
  ASSERT_EQ(::utime(QFile::encodeName(night.fileName()).constData(), &saved), 0);
  const struct {
    const char* asset;
    QStringList dateOption;
  } stores[] = {{"M-9", {"--date", "2025-12-31"}}, {"M-10", {}}};
  for (const auto& store : stores) {
    SCOPED_TRACE(store.asset);
    Out r = run("store", QStringList{night.fileName(), "--asset", store.asset} + store.dateOption);
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    r = run("history", {store.asset, "--json"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    const auto tests = jsonLines(r.out);
    const struct {
      const char *date, *start;
    } expected[] = {{"2025-12-31", "23:58:00.000"},
                    {"2025-12-31", "23:59:50.000"},
                    {"2026-01-01", "00:05:00.000"},
                    {"2026-01-01", "23:59:30.000"},
                    {"2026-01-02", "00:01:00.000"}};
    ASSERT_EQ(tests.size(), std::size(expected)) << r.out.toStdString();
    for (size_t i = 0; i < std::size(expected); ++i) {
      EXPECT_EQ(tests[i].value("date").toString().toStdString(), expected[i].date) << i;
      EXPECT_EQ(tests[i].value("start").toString().toStdString(), expected[i].start) << i;
    }
  }
}

TEST_P(HistoryCli, TheHistorysFiguresAreThoseOfTests) {
  KX_NEED_DATABASE(db);
  Out r = run("asset", {"M-7", "--criteria", "ieee43-form-b", "--kind", "motor", "--site",
                        "Pump house", "--rated-kv", "6.6", "--description", "Feed pump"});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  r = run("store", {fixture(), "--asset", "M-7", "--date", "2025-04-02", "--temperature", "20",
                    "--operator", "Wang Li", "--note", "after rewind"});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  r = run("history", {"M-7", "--json"});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  const auto history = jsonLines(r.out);
  const Out t =
      cli({"tests", fixture(), "--json", "--temperature", "20", "--criteria", "ieee43-form-b"});
  ASSERT_EQ(t.status, 0);
  const auto runs = jsonLines(t.out);
  ASSERT_EQ(history.size(), 3);
  ASSERT_EQ(runs.size(), 3);
  const QStringList fields = {"id",           "asset",         "date",
                              "start",        "function",      "test_voltage_v",
                              "records",      "r15_ohm",       "r30_ohm",
                              "r60_ohm",      "r600_ohm",      "dar",
                              "pi",           "temperature_c", "r60_40c_ohm",
                              "humidity_pct", "operator",      "note",
                              "verdict",      "reasons",       "change_r60_40c_pct"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(history[i].keys().size(), fields.size());
    for (const QString& f : fields) EXPECT_TRUE(history[i].contains(f)) << f.toStdString();
    for (const char* f : {"start", "function", "test_voltage_v", "records", "r15_ohm", "r30_ohm",
                          "r60_ohm", "r600_ohm", "dar", "pi", "r60_40c_ohm", "verdict", "reasons"})
      EXPECT_EQ(history[i].value(f), runs[i].value(f)) << f;
    EXPECT_EQ(history[i].value("asset").toString(), "M-7");
    EXPECT_EQ(history[i].value("date").toString(), "2025-04-02");
    EXPECT_EQ(history[i].value("temperature_c").toDouble(), 20);
    EXPECT_TRUE(history[i].value("humidity_pct").isNull());
    EXPECT_EQ(history[i].value("operator").toString(), "Wang Li");
    EXPECT_EQ(history[i].value("note").toString(), "after rewind");
    EXPECT_TRUE(history[i].value("change_r60_40c_pct").isNull());  // each the first at its volts
  }
  EXPECT_EQ(history[0].value("verdict").toString(), "pass");

  r = run("asset", {"M-7"});
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(r.out.contains("Feed pump") && r.out.contains("6.6 kV") &&
              r.out.contains("ieee43-form-b"))
      << r.out.toStdString();
  r = run("assets", {"--json"});
  const auto assets = jsonLines(r.out);
  ASSERT_EQ(assets.size(), 1);
  EXPECT_EQ(assets[0].value("asset").toString(), "M-7");
  EXPECT_EQ(assets[0].value("site").toString(), "Pump house");
  EXPECT_EQ(assets[0].value("rated_kv").toDouble(), 6.6);
  EXPECT_EQ(assets[0].value("last_date").toString(), "2025-04-02");
  EXPECT_EQ(assets[0].value("last_verdict"), runs[2].value("verdict"));
  EXPECT_EQ(assets[0].keys().size(), 9);
}

TEST_P(HistoryCli, AFallSinceTheLastTestIsAChangeAndATrend) {
  KX_NEED_DATABASE(db);
  // The same readings at 20 °C and then at 10 °C: R60 at 40 °C halves.
  ASSERT_EQ(run("store", {fixture(), "--asset", "T", "--date", "2024-05-01", "--temperature", "20",
                          "--run", "1"})
                .status,
            0);
  ASSERT_EQ(run("store", {fixture(), "--asset", "T", "--date", "2025-05-01", "--temperature", "10",
                          "--run", "1"})
                .status,
            0);
  ASSERT_EQ(run("store", {fixture(), "--asset", "T", "--date", "2026-05-01", "--temperature", "5",
                          "--run", "1"})
                .status,
            0);
  Out r = run("history", {"T", "--json"});
  const auto tests = jsonLines(r.out);
  ASSERT_EQ(tests.size(), 3);
  EXPECT_TRUE(tests[0].value("change_r60_40c_pct").isNull());
  EXPECT_NEAR(tests[1].value("change_r60_40c_pct").toDouble(), -50, 1e-6);
  EXPECT_NEAR(tests[2].value("change_r60_40c_pct").toDouble(), -29.289, 1e-3);
  const QJsonArray reasons = tests[1].value("reasons").toArray();
  ASSERT_FALSE(reasons.isEmpty());
  EXPECT_TRUE(reasons.last().toString().startsWith(
      QStringLiteral("trend: R60 at 40 \u00B0C fell 50% since 2024-05-01")))
      << reasons.last().toString().toStdString();
  for (const auto& v : tests[2].value("reasons").toArray())
    EXPECT_FALSE(v.toString().startsWith("trend:"));
  r = run("history", {"T"});
  EXPECT_TRUE(r.out.contains("-50%")) << r.out.toStdString();
  // Forgetting the middle test compares the last with the first.
  ASSERT_EQ(run("forget", {"T", "--test", QString::number(tests[1].value("id").toInt())}).status,
            0);
  const auto after = jsonLines(run("history", {"T", "--json"}).out);
  ASSERT_EQ(after.size(), 2);
  EXPECT_NEAR(after[1].value("change_r60_40c_pct").toDouble(), -64.645, 1e-3);
  EXPECT_EQ(run("forget", {"T", "--test", "999999"}).status, 1);
  EXPECT_EQ(run("forget", {"T"}).status, 0);
  r = run("history", {"T"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.contains("no asset 'T'")) << r.err.toStdString();
}

TEST_P(HistoryCli, FourStoresAtOnceLoseNothing) {
  KX_NEED_DATABASE(db);
  const QStringList database = {"--database", url()};
  // Four assets at once into a database not made yet; one run by four at once; four dates of
  // one asset at once.
  enum Round { Assets, SameRun, SameAsset };
  for (const Round round : {Assets, SameRun, SameAsset}) {
    QList<QProcess*> running;
    for (int i = 0; i < 4; ++i) {
      const QString asset = round == Assets    ? QStringLiteral("A-%1").arg(i)
                            : round == SameRun ? QStringLiteral("S")
                                               : QStringLiteral("C");
      const QString date = QStringLiteral("2025-06-0%1").arg(round == SameRun ? 1 : i + 1);
      running << start(QStringList{"store", fixture(), "--asset", asset, "--date", date} +
                       database);
    }
    QString outs;
    for (QProcess* p : running) {
      const Out r = finish(p);
      EXPECT_EQ(r.status, 0) << r.err.toStdString();
      outs += r.out;
    }
    EXPECT_EQ(outs.count(QStringLiteral(": stored as test")), round == SameRun ? 3 : 12);
    EXPECT_EQ(outs.count(QStringLiteral(": already stored as test")), round == SameRun ? 9 : 0);
  }
  const auto assets = jsonLines(run("assets", {"--json"}).out);
  ASSERT_EQ(assets.size(), 6);
  for (const auto& a : assets) {
    const QString tag = a.value("asset").toString();
    EXPECT_EQ(a.value("tests").toInt(), tag == "C" ? 12 : 3) << tag.toStdString();
    if (tag == "C") {
      EXPECT_EQ(a.value("last_date").toString(), "2025-06-04");
    }
  }
  EXPECT_EQ(jsonLines(run("history", {"C", "--json"}).out).size(), 12);
}

TEST_P(HistoryCli, TheTrendIsDrawnAsPngSvgAndPdf) {
  KX_NEED_DATABASE(db);
  ASSERT_EQ(run("asset", {"D", "--criteria", "ieee43-form-b"}).status, 0);
  for (const char* date : {"2023-01-10", "2024-01-12", "2025-01-09"})
    ASSERT_EQ(
        run("store", {fixture(), "--asset", "D", "--date", date, "--temperature", "20"}).status, 0);
  const QString png = db.folder() + "/d.png", svg = db.folder() + "/d.svg",
                pdf = db.folder() + "/d.pdf";
  const Out r = run("history", {"D", "--png", png, "--svg", svg, "--pdf", pdf});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  EXPECT_EQ(r.out, "");  // the list only with --json
  QFile f(png);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_TRUE(f.read(8).startsWith("\x89PNG"));
  QFile s(svg);
  ASSERT_TRUE(s.open(QIODevice::ReadOnly));
  const QByteArray svgText = s.readAll();
  EXPECT_TRUE(svgText.contains("<svg"));
  EXPECT_TRUE(svgText.contains("2024-")) << "no date on the axis";
  QFile p(pdf);
  ASSERT_TRUE(p.open(QIODevice::ReadOnly));
  EXPECT_TRUE(p.read(5) == "%PDF-");
  EXPECT_EQ(run("history", {"nobody", "--png", png}).status, 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, HistoryCli, testing::Values(Backend::Sqlite, Backend::Postgres),
                         backendName);

TEST(HistoryCliSqlite, TheDefaultFileIsTheUsersOwnAndTheVariableNamesAnother) {
  QTemporaryDir home;
  const QString data = home.filePath("data");
  Out r =
      cli({"store", fixture(), "--asset", "X", "--date", "2025-01-01"}, {"XDG_DATA_HOME=" + data});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  struct stat st {};
  ASSERT_EQ(::stat((data + "/kx3816").toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((data + "/kx3816/tests.sqlite").toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // KX3816_DATABASE names another; --database wins over it.
  const QString other = "sqlite:" + home.filePath("other.sqlite");
  r = cli({"assets", "--json"}, {"XDG_DATA_HOME=" + data, "KX3816_DATABASE=" + other});
  EXPECT_EQ(r.out, "");
  r = cli({"assets", "--json", "--database", "sqlite:" + data + "/kx3816/tests.sqlite"},
          {"KX3816_DATABASE=" + other});
  EXPECT_EQ(jsonLines(r.out).size(), 1);
}

TEST(HistoryCliSqlite, ADatabaseThatCannotBeHadIsOneMessageAndExit1) {
  QTemporaryDir dir;
  QFile junk(dir.filePath("junk.sqlite"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write(QByteArray(4096, 'x'));
  junk.close();
  const struct {
    QString url;
    int status;
    const char* says;
    const char* secret = "hush";  // never in the message
  } cases[] = {
      {"sqlite:" + dir.filePath("no/such/folder/h.sqlite"), 1, "cannot open the database"},
      {"sqlite:" + junk.fileName(), 1, "not a database"},
      {"postgresql://kx:hush@127.0.0.1:1/kx", 1, "cannot connect to the database"},
      {"mysql://kx:hush@db/kx", 2, "neither sqlite:PATH nor postgresql://"},
      // A parameter libpq does not know, named as it was given.
      {"postgresql://127.0.0.1:1/kx?user=kx&Password=hush", 1, "cannot use the database"},
      {"host=127.0.0.1 password='hush' dbname=kx", 2, "neither sqlite:PATH nor postgresql://"},
      // An "@" in the password, not written %40: libpq takes what follows it for the host.
      {"postgresql://kx:qu@zq9x@127.0.0.1:1/kx", 1, "cannot connect to the database", "zq9x"},
  };
  for (const auto& c : cases) {
    const Out r = cli({"assets", "--database", c.url});
    EXPECT_EQ(r.status, c.status) << c.url.toStdString();
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QString::fromUtf8(c.secret))) << r.err.toStdString();
    if (c.status == 1) {
      EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
    }
  }
  // The variable's password is not in the help either.
  const Out help = cli({"store", "--help"}, {"KX3816_DATABASE=postgresql://kx:hush@db/kx"});
  EXPECT_EQ(help.status, 0);
  EXPECT_FALSE(help.out.contains("hush"));
}

// PostgreSQL only: the server of pg_virtualenv, stopped and started again by the test.
class HistoryCliServer : public testing::Test {
 protected:
  void SetUp() override {
    if (!postgresAvailable())
      GTEST_SKIP() << "SKIPPED: no PostgreSQL server; ctest's history_postgresql_tests runs "
                      "these under pg_virtualenv";
  }
  static int cluster(const char* action) {
    return QProcess::execute("pg_ctlcluster", {QString::fromLocal8Bit(std::getenv("PGVERSION")),
                                               "regress", action, "-m", "fast"});
  }
};

TEST_F(HistoryCliServer, AServerStoppedMidStoreIsOneMessageAndNothingHalfStored) {
  TestDatabase db(Backend::Postgres);
  const QString url = QString::fromStdString(db.url());
  ASSERT_EQ(cli({"store", fixture(), "--asset", "OLD", "--database", url}).status, 0);
  // Hold the tests' table so that the store waits with its new asset made.
  PGconn* holder = PQconnectdb(("dbname=" + db.postgresName()).c_str());
  ASSERT_EQ(PQstatus(holder), CONNECTION_OK);
  PQclear(PQexec(holder, "BEGIN; LOCK TABLE test IN ACCESS EXCLUSIVE MODE"));
  QProcess* store =
      start({"store", fixture(), "--asset", "NEW", "--date", "2025-07-01", "--database", url});
  bool waiting = false;
  for (int i = 0; i < 200 && !waiting; ++i) {
    PGresult* r = PQexec(holder, "SELECT count(*) FROM pg_locks WHERE NOT granted");
    waiting = PQresultStatus(r) == PGRES_TUPLES_OK && std::string(PQgetvalue(r, 0, 0)) != "0";
    PQclear(r);
    if (!waiting) QThread::msleep(50);
  }
  ASSERT_TRUE(waiting) << "the store never waited";
  ASSERT_EQ(cluster("stop"), 0);
  const Out r = finish(store);
  PQfinish(holder);
  ASSERT_EQ(cluster("start"), 0);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
  EXPECT_TRUE(r.err.startsWith("kx3816-cli store: the database postgresql:///"))
      << r.err.toStdString();
  const auto assets = jsonLines(cli({"assets", "--json", "--database", url}).out);
  ASSERT_EQ(assets.size(), 1);
  EXPECT_EQ(assets[0].value("asset").toString(), "OLD");
}

TEST_F(HistoryCliServer, APasswordIsNeverInAMessage) {
  const QString password = QString::fromLocal8Bit(std::getenv("PGPASSWORD"));
  ASSERT_FALSE(password.isEmpty());
  const QString server = QStringLiteral("%1:%2").arg(QString::fromLocal8Bit(std::getenv("PGHOST")),
                                                     QString::fromLocal8Bit(std::getenv("PGPORT")));
  const QString user = QString::fromLocal8Bit(std::getenv("PGUSER"));
  const QStringList urls = {
      "postgresql://" + user + ":" + password + "@" + server + "/no_such_database",
      "postgresql://" + user + ":wrong" + password + "@" + server + "/postgres",
      "postgresql://" + server + "/no_such_database?password=" + password,
  };
  for (const QString& url : urls) {
    for (const QStringList& args : {QStringList{"assets", "--database", url},
                                    QStringList{"history", "X", "--database", url}}) {
      const Out r = cli(args, {"PGPASSWORD"});
      EXPECT_EQ(r.status, 1) << r.err.toStdString();
      EXPECT_FALSE(r.err.contains(password)) << r.err.toStdString();
      EXPECT_TRUE(r.err.contains("***")) << r.err.toStdString();
    }
  }
  // With the password from PGPASSWORD, a refused login does not show it either.
  const Out r = cli({"assets", "--database", "postgresql://" + server + "/no_such_database"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(r.err.contains(password)) << r.err.toStdString();
}

}  // namespace
}  // namespace kx::test
