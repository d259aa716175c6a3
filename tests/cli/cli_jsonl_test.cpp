// kx3816-cli log --jsonl: the line of one record, its local date and time, and the command run
// as a program on the simulated meter.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>

#include "cli/cli_jsonl.h"

namespace kx::cli {
namespace {

QJsonObject parsed(const std::string& line) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
  EXPECT_TRUE(doc.isObject()) << line;
  return doc.object();
}

// Sets the process's time zone for as long as it lives.
class TimeZone {
 public:
  explicit TimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TimeZone() {
    if (old_.empty())
      unsetenv("TZ");
    else
      setenv("TZ", old_.c_str(), 1);
    tzset();
  }

 private:
  std::string old_;
};

TEST(RecordJsonLine, FieldsTypesAndTexts) {
  TimeZone tz("UTC0");
  RecordTable t;
  const int32_t at = (14 * 3600 + 5 * 60 + 9) * 1000 + 250;
  t.append(1, at, "230.5", "V", "DCV  600V", "Continuous");
  t.append(2, at, "1,234", "G\xA6\xB8", "IR:1000V 40G\xA6\xB8", "");
  t.append(3, at, "OL", "M\xA6\xB8", "a \"quoted\" \\ text", "tab\there");
  t.append(Record{});  // no field has a value
  t.append(5, at, " -12.50 ", "V", "", "");
  const TimeText hms("%H:%M:%S");
  const std::time_t now = 1'772'373'909;  // 2026-03-01 14:05:09 UTC
  std::vector<QJsonObject> rows;
  for (size_t r = 0; r < t.count(); ++r) {
    const std::string line = recordJsonLine(t, r, hms, ",", now);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    rows.push_back(parsed(line));
  }
  const QStringList keys{"no",         "time", "datetime", "value",
                         "value_text", "unit", "function", "remark"};
  for (const QJsonObject& o : rows) {
    EXPECT_EQ(o.keys().size(), keys.size());
    for (const QString& k : keys) EXPECT_TRUE(o.contains(k)) << k.toStdString();
  }
  EXPECT_EQ(rows[0]["no"].toInt(), 1);
  EXPECT_TRUE(rows[0]["no"].isDouble());
  EXPECT_EQ(rows[0]["time"].toString(), "14:05:09");
  EXPECT_EQ(rows[0]["datetime"].toString(), "2026-03-01T14:05:09.250+00:00");
  EXPECT_TRUE(rows[0]["value"].isDouble());
  EXPECT_DOUBLE_EQ(rows[0]["value"].toDouble(), 230.5);
  EXPECT_EQ(rows[0]["value_text"].toString(), "230.5");
  EXPECT_EQ(rows[0]["unit"].toString(), "V");
  EXPECT_EQ(rows[0]["function"].toString(), "DCV  600V");
  EXPECT_EQ(rows[0]["remark"].toString(), "Continuous");
  // The system's decimal symbol; the ohm sign as U+03A9.
  EXPECT_DOUBLE_EQ(rows[1]["value"].toDouble(), 1.234);
  EXPECT_EQ(rows[1]["unit"].toString(), QString::fromUtf16(u"G\u03A9"));
  EXPECT_EQ(rows[1]["function"].toString(), QString::fromUtf16(u"IR:1000V 40G\u03A9"));
  EXPECT_EQ(rows[1]["remark"].toString(), "");
  // Not a number: null beside the text as recorded; quotes, backslashes and tabs survive.
  EXPECT_TRUE(rows[2]["value"].isNull());
  EXPECT_EQ(rows[2]["value_text"].toString(), "OL");
  EXPECT_EQ(rows[2]["function"].toString(), "a \"quoted\" \\ text");
  EXPECT_EQ(rows[2]["remark"].toString(), "tab\there");
  for (const QString& k : keys) EXPECT_TRUE(rows[3][k].isNull()) << k.toStdString();
  EXPECT_DOUBLE_EQ(rows[4]["value"].toDouble(), -12.5);
  EXPECT_EQ(rows[4]["value_text"].toString(), " -12.50 ");
}

TEST(RecordJsonLine, LocalDateTimeWithOffset) {
  const std::time_t winter = 1'772'373'909;             // 2026-03-01 14:05:09 UTC
  const std::time_t summer = 1'783'000'000;             // 2026-07-02 13:46:40 UTC
  const std::time_t justAfterMidnight = 1'772'323'201;  // 2026-03-01 00:00:01 UTC
  struct Case {
    const char* tz;
    std::time_t now;
    int32_t timeMs;
    const char* expected;
  } cases[] = {
      {"CET-1CEST,M3.5.0,M10.5.0/3", winter, 15 * 3'600'000 + 5 * 60'000 + 9'000,
       "2026-03-01T15:05:09.000+01:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", summer, 15 * 3'600'000 + 46 * 60'000 + 40'007,
       "2026-07-02T15:46:40.007+02:00"},
      {"EST5EDT,M3.2.0,M11.1.0", winter, 9 * 3'600'000 + 5 * 60'000 + 9'000,
       "2026-03-01T09:05:09.000-05:00"},
      {"IST-5:30", winter, 19 * 3'600'000 + 35 * 60'000 + 9'000, "2026-03-01T19:35:09.000+05:30"},
      // Made just before midnight, written just after it: the day before.
      {"UTC0", justAfterMidnight, kMsPerDay - 100, "2026-02-28T23:59:59.900+00:00"},
      {"UTC0", justAfterMidnight, 500, "2026-03-01T00:00:00.500+00:00"},
  };
  for (const Case& c : cases) {
    TimeZone tz(c.tz);
    EXPECT_EQ(isoLocalDateTime(c.timeMs, c.now), c.expected) << c.tz;
  }
}

// The command on the simulated meter: each record is a line of JSON as soon as it is made,
// and standard output carries nothing else.
TEST(LogJsonl, StreamsParseableLinesAsRecordsArrive) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString out = dir.filePath("run.xls");
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("QT_QPA_PLATFORM");
  env.remove("DISPLAY");
  p.setProcessEnvironment(env);
  p.start(KX_CLI_PATH, {"log", "--demo", "--jsonl", "--duration", "6", "--out", out});
  ASSERT_TRUE(p.waitForStarted());
  // The first record's line comes while the command still runs: flushed, not buffered.
  while (!p.canReadLine() && p.state() == QProcess::Running) p.waitForReadyRead(8000);
  ASSERT_TRUE(p.canReadLine());
  EXPECT_EQ(p.state(), QProcess::Running);
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 0);
  const QList<QByteArray> lines = p.readAllStandardOutput().prepend(p.readLine()).split('\n');
  ASSERT_GE(lines.size(), 3);
  EXPECT_TRUE(lines.back().isEmpty());  // every line ends
  int numbers = 0, ohms = 0, previous = 0;
  for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
    const QJsonObject o = parsed(lines[i].toStdString());
    EXPECT_EQ(o["no"].toInt(), previous + 1);
    previous = o["no"].toInt();
    if (o["value"].isDouble()) ++numbers;
    if (o["unit"].toString().endsWith(QChar(0x03A9))) ++ohms;
  }
  EXPECT_GT(numbers, 0);
  EXPECT_GT(ohms, 0) << "the demonstration reaches the insulation tests within six seconds";
  // --out still saves the record file.
  EXPECT_TRUE(QFileInfo(out).size() > 0);
}

// A reader that goes away ends the run, and the records made so far are still saved.
TEST(LogJsonl, AClosedPipeEndsTheRunAndTheRecordsAreSaved) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString out = dir.filePath("run.xls");
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("QT_QPA_PLATFORM");
  env.remove("DISPLAY");
  p.setProcessEnvironment(env);
  // The reader takes one line and ends; the command was to record for a minute.
  p.start("/bin/sh", {"-c", "\"$0\" log --demo --jsonl --duration 60 --out \"$1\" | head -n 1",
                      KX_CLI_PATH, out});
  ASSERT_TRUE(p.waitForFinished(40000)) << "still running a while after its reader went";
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_EQ(p.readAllStandardOutput().count('\n'), 1);
  EXPECT_TRUE(p.readAllStandardError().contains("standard output closed"));
  EXPECT_TRUE(QFileInfo(out).size() > 0);
}

}  // namespace
}  // namespace kx::cli
