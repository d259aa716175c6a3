// kx3816-cli report: loads a record file of either form and writes the report; a bad file
// ends it with status 1 and the load message.

#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "files/RecordFiles.h"
#include "tests/reports/ReportTestSupport.h"
#include "tests/support/CliRun.h"

namespace kx {
namespace {

using test::CliRun;

CliRun cli(const QStringList& args) {
  return test::runCli(QStringLiteral("report"), args);
}

class ReportCliTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
  QTemporaryDir dir_;
};

TEST_F(ReportCliTest, WritesEveryFormatFromEitherFileForm) {
  if (!test::havePoppler()) GTEST_SKIP() << "poppler-utils not installed";
  RecordTable table;
  test::fillTable(table, 75);
  for (const char* in : {"in.xml", "in.txt"}) {
    SCOPED_TRACE(in);
    const auto saved =
        saveRecordFile(table, path(in).toStdString(), {.timeText = TimeText::fromLocale()});
    ASSERT_FALSE(saved.has_value()) << *saved;
    const CliRun r = cli({path(in), "--pdf", path("out.pdf"), "--csv", path("out.csv"), "--html",
                          path("out.htm"), "--txt", path("out.txt")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(test::pdfPageCount(path("out.pdf")), 3);
    QFile csv(path("out.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readAll().count("\r\n"), 76);
    for (const char* out : {"out.htm", "out.txt"}) EXPECT_GT(QFile(path(out)).size(), 1000);
    // The footer's total is the page count of the loaded records.
    const auto words = test::pdfWords(path("out.pdf"));
    EXPECT_TRUE(test::findWord(words, 3, "3", 10 + 140 * kMmPerPx, 277).has_value());
  }
}

// --chart ends the PDF and the HTML page with the chart; text and CSV stay as they are.
TEST_F(ReportCliTest, ChartOptionAddsTheChartToPdfAndHtmlOnly) {
  if (!test::havePoppler()) GTEST_SKIP() << "poppler-utils not installed";
  RecordTable table;
  test::fillTable(table, 75);
  ASSERT_FALSE(
      saveRecordFile(table, path("in.txt").toStdString(), {.timeText = TimeText::fromLocale()})
          .has_value());
  for (const char* run : {"plain", "chart"}) {
    const QString p = path(run);
    QStringList args{path("in.txt"), "--pdf",    p + ".pdf", "--html",  p + ".htm",
                     "--txt",        p + ".txt", "--csv",    p + ".csv"};
    if (QString::fromLatin1(run) == "chart") args << "--chart";
    const CliRun r = cli(args);
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
  }
  EXPECT_EQ(test::pdfPageCount(path("plain.pdf")), 3);
  EXPECT_EQ(test::pdfPageCount(path("chart.pdf")), 4);
  const auto words = test::pdfWords(path("chart.pdf"));
  EXPECT_TRUE(test::findWord(words, 3, "3", 10 + 140 * kMmPerPx, 277).has_value());
  auto read = [this](const QString& name) {
    QFile f(path(name.toLatin1().constData()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  EXPECT_FALSE(read("plain.htm").contains("data:image/svg+xml;base64,"));
  EXPECT_TRUE(read("chart.htm").contains("data:image/svg+xml;base64,"));
  EXPECT_EQ(read("chart.csv"), read("plain.csv"));
  // The text's header has the day's date; the rest is the same.
  const QByteArray plainText = read("plain.txt"), chartText = read("chart.txt");
  EXPECT_EQ(chartText.mid(chartText.indexOf("\n\n")), plainText.mid(plainText.indexOf("\n\n")));
}

// The text outputs of a text file are written while it is read, in many pieces: they are the
// files written after reading the same records from a data packet. A line that fails late in
// the file leaves every output as it was and no temporary file.
TEST_F(ReportCliTest, OutputsWrittenWhileReadingAreTheFilesWrittenAfter) {
  RecordTable table;
  test::fillTable(table, 30000);  // a few MB: many pieces of the file
  for (const char* in : {"in.xml", "in.txt"})
    ASSERT_FALSE(saveRecordFile(table, path(in).toStdString(), {.timeText = TimeText::fromLocale()})
                     .has_value());
  auto read = [](const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
  };
  for (const char* in : {"in.xml", "in.txt"}) {
    const QString p = path(in);
    const CliRun r = cli({p, "--csv", p + ".csv", "--txt", p + ".txt", "--html", p + ".html"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
  }
  for (const char* out : {".csv", ".txt", ".html"}) {
    SCOPED_TRACE(out);
    const QByteArray after = read(path("in.xml") + out), whileReading = read(path("in.txt") + out);
    EXPECT_GT(after.size(), 1000000);
    EXPECT_EQ(whileReading, after);
  }

  // A line near the end that does not read.
  QByteArray bytes = read(path("in.txt"));
  qsizetype at = 0;
  for (int line = 0; line < 28000; ++line) at = bytes.indexOf("\r\n", at) + 2;
  bytes.insert(at, "7\tnot a time\t1\tV\tA\tB\r\n");
  {
    QFile bad(path("bad.txt"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(bytes);
  }
  QDir out(path("out"));
  ASSERT_TRUE(out.mkpath("."));
  {
    QFile old(out.filePath("r.csv"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
  }
  const CliRun r = cli({path("bad.txt"), "--csv", out.filePath("r.csv"), "--txt",
                        out.filePath("r.txt"), "--progress"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.contains("Failed to Load File!\n" + path("bad.txt") + ": line 28001: "))
      << r.err.toStdString();
  EXPECT_EQ(out.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{"r.csv"});
  EXPECT_EQ(read(out.filePath("r.csv")), QByteArray("old"));
}

// Progress goes to the error output only when asked for (it is not a terminal here).
TEST_F(ReportCliTest, ShowsProgressOnlyWhenAskedFor) {
  RecordTable table;
  test::fillTable(table, 100);
  ASSERT_FALSE(
      saveRecordFile(table, path("in.txt").toStdString(), {.timeText = TimeText::fromLocale()})
          .has_value());
  const CliRun quiet = cli({path("in.txt"), "--csv", path("a.csv")});
  ASSERT_EQ(quiet.status, 0);
  EXPECT_FALSE(quiet.err.contains("%")) << quiet.err.toStdString();
  const CliRun shown = cli({path("in.txt"), "--csv", path("b.csv"), "--progress"});
  ASSERT_EQ(shown.status, 0);
  EXPECT_TRUE(shown.err.contains(path("b.csv") + ": 100%")) << shown.err.toStdString();
}

// Ctrl+C (SIGINT) while a file is written stops the command; no file and no temporary file stay.
TEST_F(ReportCliTest, InterruptLeavesNoFileBehind) {
  RecordTable table;
  test::fillTable(table, 37 * 10000);
  ASSERT_FALSE(
      saveRecordFile(table, path("in.txt").toStdString(), {.timeText = TimeText::fromLocale()})
          .has_value());
  QDir out(path("out"));
  ASSERT_TRUE(out.mkpath("."));
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("DISPLAY"));
  p.setProcessEnvironment(env);
  p.setReadChannel(QProcess::StandardError);
  p.start(QStringLiteral(KX_CLI_PATH),
          {"report", path("in.txt"), "--pdf", out.filePath("r.pdf"), "--progress"});
  // The first progress line says the file is being written.
  QByteArray err;
  while (!err.contains('%') && p.state() != QProcess::NotRunning && p.waitForReadyRead(60000))
    err += p.readAllStandardError();
  ASSERT_TRUE(err.contains('%')) << err.toStdString();
  ::kill(static_cast<pid_t>(p.processId()), SIGINT);
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitCode(), 130);
  EXPECT_EQ(out.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

TEST_F(ReportCliTest, RefusesBadInputAndBadArguments) {
  {
    QFile bad(path("bad.xml"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("<not a data packet");
  }
  struct Case {
    const char* what;
    QStringList args;
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"broken data packet", {path("bad.xml"), "--pdf", path("o.pdf")}, 1, "Failed to Load File!"},
      {"missing file", {path("none.txt"), "--pdf", path("o.pdf")}, 1, "Failed to Load File!"},
      {"no output", {path("bad.xml")}, 2, "usage"},
      {"output without a name", {path("bad.xml"), "--pdf"}, 2, "needs a file name"},
      {"unknown option", {path("bad.xml"), "--doc", path("o.doc")}, 2, "unknown option"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const CliRun r = cli(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.message))) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(path("o.pdf")));
  }
}

}  // namespace
}  // namespace kx
