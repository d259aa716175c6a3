// kx3816-cli tests, run as a script would: the JSON lines of the made-up file of three runs,
// the table, the criteria options and their errors, and files that do not load.

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <string>

namespace {

struct CliOutput {
  int status;
  QString out, err;
};

CliOutput cli(const QStringList& args, const QString& command = QStringLiteral("tests")) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  p.setProcessEnvironment(env);
  p.start(QStringLiteral(KX_CLI_PATH), QStringList{command} + args);
  if (!p.waitForFinished(60000)) return {-1, {}, QStringLiteral("timed out")};
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
          QString::fromUtf8(p.readAllStandardError())};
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

TEST(TestsCommand, JsonLinesCarryEveryFieldWithNullsWhereNothingIsKnown) {
  const CliOutput r = cli({fixture(), QStringLiteral("--json")});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  const auto runs = jsonLines(r.out);
  ASSERT_EQ(runs.size(), 3);
  const QStringList fields = {"start",   "end",      "duration_s", "function", "test_voltage_v",
                              "records", "first_no", "last_no",    "r15_ohm",  "r30_ohm",
                              "r60_ohm", "r600_ohm", "dar",        "pi",       "r60_40c_ohm",
                              "verdict", "reasons"};
  for (const QJsonObject& o : runs) {
    EXPECT_EQ(o.keys().size(), fields.size());
    for (const QString& f : fields) EXPECT_TRUE(o.contains(f)) << f.toStdString();
    EXPECT_TRUE(o.value("r60_40c_ohm").isNull());  // no temperature given
    EXPECT_EQ(o.value("verdict").toString(), QStringLiteral("not judged"));
  }
  EXPECT_EQ(runs[0].value("start").toString(), QStringLiteral("10:00:00.000"));
  EXPECT_EQ(runs[0].value("end").toString(), QStringLiteral("10:10:00.000"));
  EXPECT_EQ(runs[0].value("function").toString(), QStringLiteral("IR:2500 100G\u03A9"));
  EXPECT_EQ(runs[0].value("test_voltage_v").toInt(), 2500);
  EXPECT_EQ(runs[0].value("records").toInt(), 121);
  EXPECT_EQ(runs[0].value("first_no").toInt(), 4);
  EXPECT_NEAR(runs[0].value("r60_ohm").toDouble(), 1.632e9, 1);
  EXPECT_NEAR(runs[0].value("pi").toDouble(), 4.832 / 1.632, 1e-6);
  EXPECT_EQ(runs[1].value("duration_s").toDouble(), 75);
  EXPECT_TRUE(runs[1].value("pi").isNull());
  EXPECT_FALSE(runs[1].value("dar").isNull());
  for (const char* f : {"r30_ohm", "r60_ohm", "r600_ohm", "dar", "pi"})
    EXPECT_TRUE(runs[2].value(f).isNull()) << f;
  EXPECT_FALSE(runs[2].value("r15_ohm").isNull());
}

TEST(TestsCommand, CriteriaAndTemperatureJudgeTheRuns) {
  // At 20 °C the PI test's 1.632 GΩ is 408 MΩ at 40 °C, above 100 MΩ; its PI 2.96 meets 2.0.
  // The timed test has no PI: not judged. The 20 s test has no R60: not judged.
  CliOutput r = cli({fixture(), "--json", "--temperature", "20", "--criteria", "ieee43-form-b"});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  auto runs = jsonLines(r.out);
  ASSERT_EQ(runs.size(), 3);
  EXPECT_NEAR(runs[0].value("r60_40c_ohm").toDouble(), 408e6, 1);
  EXPECT_EQ(runs[0].value("verdict").toString(), QStringLiteral("pass"));
  EXPECT_EQ(runs[1].value("verdict").toString(), QStringLiteral("not judged"));
  EXPECT_EQ(runs[2].value("verdict").toString(), QStringLiteral("not judged"));
  EXPECT_EQ(runs[0].value("reasons").toArray().size(), 2);

  // The user's own: R60 at least 1 GΩ. The timed test's 677.5 MΩ fails.
  r = cli({fixture(), "--json", "--min-r", "1G"});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  runs = jsonLines(r.out);
  ASSERT_EQ(runs.size(), 3);
  EXPECT_EQ(runs[0].value("verdict").toString(), QStringLiteral("pass"));
  EXPECT_EQ(runs[1].value("verdict").toString(), QStringLiteral("fail"));

  // A longer pause allowed joins nothing here: the runs have volt readings between them.
  r = cli({fixture(), "--json", "--gap", "60"});
  EXPECT_EQ(jsonLines(r.out).size(), 3);
}

TEST(TestsCommand, TheTableShowsEachRunAndItsReasons) {
  const CliOutput r =
      cli({fixture(), "--temperature", "30", "--criteria", "ieee43-kv1-a", "--rated-kv", "4.16"});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
  ASSERT_GE(lines.size(), 4);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral("No."))) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].contains(QStringLiteral("R60 40\u00B0C")));
  EXPECT_TRUE(r.out.contains(QStringLiteral("4-124")));
  EXPECT_TRUE(r.out.contains(QStringLiteral("1.63 G\u03A9")));
  EXPECT_TRUE(r.out.contains(
      QStringLiteral("R60 at 40 \u00B0C 816 M\u03A9 meets the minimum 5.16 M\u03A9")))
      << r.out.toStdString();
}

// Runs of 70 s at 1000 V, a reading every 5 s, each at one of `values` (MΩ) throughout, volts
// after each.
QString steadyRuns(const QTemporaryDir& dir, const QList<QByteArray>& values) {
  const QString path = dir.filePath(QStringLiteral("steady.txt"));
  QByteArray text = "Measurement No.\tTime\tValue\tUnit\tFunction\tRemark\r\n";
  int no = 1;
  for (qsizetype run = 0; run < values.size(); ++run) {
    for (int t = 0; t <= 80; t += 5) {
      const int clock = 9 * 3600 + static_cast<int>(run) * 100 + t;
      const QByteArray time = QStringLiteral("%1:%2:%3")
                                  .arg(clock / 3600, 2, 10, QChar('0'))
                                  .arg(clock / 60 % 60, 2, 10, QChar('0'))
                                  .arg(clock % 60, 2, 10, QChar('0'))
                                  .toLatin1();
      text += QByteArray::number(no++) + '\t' + time + '\t' +
              (t <= 70 ? values[run] + "\tM\xA6\xB8\tIR:1000V 40G\xA6\xB8\tTimed\r\n"
                       : QByteArray("230.5\tV\tDCV  600V\tContinuous\r\n"));
    }
  }
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
  return path;
}

// The table's rows show R60 with the figures its verdict was judged by, never "100 MΩ" beside
// "fail"; and a minimum of more than six figures is compared to its own last figure.
TEST(TestsCommand, RowsShowTheFiguresTheirVerdictNeeds) {
  QTemporaryDir dir;
  const QString file = steadyRuns(dir, {"99.96", "1.2345668", "1.2345664"});
  CliOutput r = cli({file, "--min-r", "100M"});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
  const auto row = [&](const char* no) {
    for (const QString& line : lines)
      if (line.startsWith(QString::fromLatin1(no))) return line.simplified();
    return QString();
  };
  EXPECT_TRUE(row("1-15").contains(QStringLiteral("99.96 M\u03A9")) &&
              row("1-15").endsWith(QStringLiteral(" fail")))
      << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("R60 99.96 M\u03A9 below the minimum 100 M\u03A9")));

  r = cli({file, "--min-r", "1234567"});
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  const QStringList seven = r.out.split(u'\n', Qt::SkipEmptyParts);
  const auto rowOf = [&](const char* no) {
    for (const QString& line : seven)
      if (line.startsWith(QString::fromLatin1(no))) return line.simplified();
    return QString();
  };
  // 1,234,566.8 Ω is 1,234,567 Ω to the ohm: it meets the minimum; 1,234,566.4 Ω does not.
  EXPECT_TRUE(rowOf("18-32").contains(QStringLiteral("1.234567 M\u03A9")) &&
              rowOf("18-32").endsWith(QStringLiteral(" pass")))
      << r.out.toStdString();
  EXPECT_TRUE(
      r.out.contains(QStringLiteral("R60 1.234567 M\u03A9 meets the minimum 1.234567 M\u03A9")));
  EXPECT_TRUE(rowOf("35-49").endsWith(QStringLiteral(" fail"))) << r.out.toStdString();
  EXPECT_TRUE(
      r.out.contains(QStringLiteral("R60 1.23 M\u03A9 below the minimum 1.234567 M\u03A9")));
}

TEST(TestsCommand, BadInputAndOptions) {
  QTemporaryDir dir;
  const QString bad = dir.filePath("bad.xml");
  {
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<DATAPACKET><broken");
  }
  const struct {
    const char* what;
    QStringList args;
    int status;
    const char* err;
  } cases[] = {
      {"missing file", {dir.filePath("none.txt")}, 1, "Failed to Load File!"},
      {"broken data packet", {bad}, 1, "Failed to Load File!"},
      {"a directory", {dir.path()}, 1, "Failed to Load File!"},
      {"no input", {}, 2, "no input file"},
      {"unknown criteria", {fixture(), "--criteria", "ieee43"}, 2, "unknown criteria 'ieee43'"},
      {"kV + 1 without the rated voltage",
       {fixture(), "--criteria", "ieee43-kv1-b"},
       2,
       "needs the rated voltage"},
      {"criteria and minimums",
       {fixture(), "--criteria", "ieee43-form-b", "--min-pi", "2"},
       2,
       "not both"},
      {"a gap of 0", {fixture(), "--gap", "0"}, 2, "--gap takes seconds above 0"},
      {"a minimum R that is no number", {fixture(), "--min-r", "lots"}, 2, "--min-r takes ohms"},
      {"an unknown option", {fixture(), "--pdf"}, 2, "unknown option '--pdf'"},
  };
  for (const auto& c : cases) {
    const CliOutput r = cli(c.args);
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.err))) << c.what << ": " << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << c.what;
  }
  const CliOutput help = cli({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.contains(QStringLiteral("ieee43-random-h")));
  EXPECT_TRUE(help.out.contains(QStringLiteral("ieee43-kv1-a")));
}

// The report's Tests pages take the same options; without --tests they are a mistake.
TEST(TestsCommand, TheReportsTestsPagesAreJudgedByTheSameOptions) {
  QTemporaryDir dir;
  const QString html = dir.filePath("r.htm");
  CliOutput r = cli(
      {fixture(), "--html", html, "--tests", "--temperature", "20", "--criteria", "ieee43-form-b"},
      QStringLiteral("report"));
  ASSERT_EQ(r.status, 0) << r.err.toStdString();
  QFile f(html);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString page = QString::fromUtf8(f.readAll());
  EXPECT_TRUE(page.contains(QStringLiteral("Criteria: ieee43-form-b")));
  EXPECT_TRUE(page.contains(QStringLiteral("<td>pass</td>")));
  EXPECT_TRUE(page.contains(QStringLiteral("R60 at 40 \u00B0C 408 M\u03A9 meets the minimum")));

  r = cli({fixture(), "--html", html, "--criteria", "ieee43-form-b"}, QStringLiteral("report"));
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(r.err.contains(QStringLiteral("go with --tests"))) << r.err.toStdString();
}

// A 10-minute PI test at 1000 V, a reading every 5 s but for pauses of 6 s (after 100 s) and of
// 10 s (after 400 s): R60 400 MΩ, R10min 1.000 GΩ, PI 2.50 when the pauses do not end the run.
QString pausedRun(const QTemporaryDir& dir) {
  const QString path = dir.filePath(QStringLiteral("paused.txt"));
  QByteArray text = "Measurement No.\tTime\tValue\tUnit\tFunction\tRemark\r\n";
  int no = 1;
  for (int t = 0; t <= 605;) {
    const int clock = 9 * 3600 + t;
    const QByteArray value = t <= 60 ? "400.0\tM" : t < 300 ? "700.0\tM" : "1.000\tG";
    text += QByteArray::number(no++) + '\t' +
            QStringLiteral("%1:%2:%3")
                .arg(clock / 3600, 2, 10, QChar('0'))
                .arg(clock / 60 % 60, 2, 10, QChar('0'))
                .arg(clock % 60, 2, 10, QChar('0'))
                .toLatin1() +
            '\t' + value + "\xA6\xB8\tIR:1000V 40G\xA6\xB8\tPI\r\n";
    t += t == 100 ? 6 : t == 401 ? 10 : 5;
  }
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(text);
  return path;
}

// Every option that bears on the verdict, through the command as a script runs it: the verdict
// of each run found, and a reason that must (or must not) be among the first run's.
TEST(TestsCommand, EachOptionReachesTheVerdict) {
  QTemporaryDir dir;
  const QString paused = pausedRun(dir);
  const QString three = fixture();
  const QString note = QStringLiteral("test voltage 1000 V outside IEEE 43's guideline");
  const struct {
    const char* what;
    QString file;
    QStringList options;
    QStringList verdicts;
    QString reason;  // among the first run's reasons
    QString absent;  // among no run's reasons
  } cases[] = {
      // The three runs: PI 2.96 with R60 1.632 GΩ; 677.5 MΩ without a PI; 20 s without R60.
      {"--min-pi met",
       three,
       {"--min-pi", "2.9"},
       {"pass", "not judged", "not judged"},
       "PI 2.96 meets the minimum 2.90",
       {}},
      {"--min-pi not met",
       three,
       {"--min-pi", "3"},
       {"fail", "not judged", "not judged"},
       "PI 2.96 below the minimum 3.00",
       {}},
      {"--min-pi with --min-r, both met",
       three,
       {"--min-pi", "2.9", "--min-r", "1G"},
       {"pass", "fail", "not judged"},
       "R60 1.63 G\u03A9 meets the minimum 1.00 G\u03A9",
       {}},
      {"--min-pi met, --min-r not",
       three,
       {"--min-pi", "2.9", "--min-r", "2G"},
       {"fail", "fail", "not judged"},
       "R60 1.63 G\u03A9 below the minimum 2.00 G\u03A9",
       {}},
      {"--min-r met, --min-pi not",
       three,
       {"--min-pi", "3", "--min-r", "1G"},
       {"fail", "fail", "not judged"},
       "PI 2.96 below the minimum 3.00",
       {}},
      // The pauses of 6 s and 10 s: a run ends at a pause longer than --gap.
      {"--gap 5: three runs",
       paused,
       {"--min-pi", "2"},
       {"not judged", "not judged", "not judged"},
       "no PI (no 10-minute reading)",
       {}},
      {"--gap 6: the 6 s pause joins",
       paused,
       {"--gap", "6", "--min-pi", "2"},
       {"not judged", "not judged"},
       "no PI (no 10-minute reading)",
       {}},
      {"--gap 9.9: the 10 s pause still ends",
       paused,
       {"--gap", "9.9", "--min-pi", "2"},
       {"not judged", "not judged"},
       {},
       {}},
      {"--gap 10: one run",
       paused,
       {"--gap", "10", "--min-pi", "2"},
       {"pass"},
       "PI 2.50 meets the minimum 2.00",
       {}},
      {"--gap 10, a higher minimum",
       paused,
       {"--gap", "10", "--min-pi", "2.6"},
       {"fail"},
       "PI 2.50 below the minimum 2.60",
       {}},
      // The rated voltage: a note, not a verdict.
      {"--rated-kv within the guideline",
       paused,
       {"--gap", "10", "--min-pi", "2", "--rated-kv", "2"},
       {"pass"},
       "PI 2.50 meets the minimum 2.00",
       note},
      {"--rated-kv outside the guideline",
       paused,
       {"--gap", "10", "--min-pi", "2", "--rated-kv", "6.6"},
       {"pass"},
       "test voltage 1000 V outside IEEE 43's guideline for a rated 6.6 kV: 2500-5000 V",
       {}},
      {"--rated-kv outside, and a fail",
       paused,
       {"--gap", "10", "--min-pi", "2.6", "--rated-kv", "13.8"},
       {"fail"},
       "test voltage 1000 V outside IEEE 43's guideline for a rated 13.8 kV: 5000-10000 V",
       {}},
      {"--rated-kv without criteria",
       paused,
       {"--gap", "10", "--rated-kv", "0.4"},
       {"not judged"},
       "test voltage 1000 V outside IEEE 43's guideline for a rated 0.4 kV: 500 V",
       {}},
  };
  for (const auto& c : cases) {
    const CliOutput r = cli(QStringList{c.file, "--json"} + c.options);
    ASSERT_EQ(r.status, 0) << c.what << ": " << r.err.toStdString();
    const auto runs = jsonLines(r.out);
    QStringList verdicts;
    for (const QJsonObject& o : runs) verdicts << o.value("verdict").toString();
    EXPECT_EQ(verdicts, c.verdicts) << c.what << ": " << verdicts.join(", ").toStdString();
    if (runs.isEmpty()) continue;
    QStringList first;
    for (const QJsonValue& v : runs[0].value("reasons").toArray()) first << v.toString();
    if (!c.reason.isEmpty()) {
      EXPECT_TRUE(first.contains(c.reason)) << c.what << ": " << first.join(" | ").toStdString();
    }
    if (c.absent.isEmpty()) continue;
    for (const QJsonObject& o : runs) {
      for (const QJsonValue& v : o.value("reasons").toArray()) {
        EXPECT_FALSE(v.toString().startsWith(c.absent)) << c.what;
      }
    }
  }
}

}  // namespace
