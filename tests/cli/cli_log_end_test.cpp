// How kx3816-cli log ends, on the simulated meter: a clean end leaves no journal, a final save
// that fails keeps it and says so, and a run that recorded nothing says so with exit status 1
// (its file still written). XDG_STATE_HOME points at a temporary folder.

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <string>

namespace {

struct Outcome {
  int status = -1;
  std::string out, err;
};

class LogEnd : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  Outcome cli(const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_STATE_HOME", dir_.filePath("state"));
    env.insert("LC_ALL", "C.UTF-8");
    p.setProcessEnvironment(env);
    p.start(KX_CLI_PATH, args);
    Outcome r;
    if (!p.waitForFinished(60000)) return r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput().toStdString();
    r.err = p.readAllStandardError().toStdString();
    return r;
  }
  static int lines(const std::string& s) {
    return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
  }

  QTemporaryDir dir_;
};

TEST_F(LogEnd, ACleanEndIsQuietAndLeavesNoJournal) {
  const Outcome r = cli({"log", "--demo", "--duration", "3", "--out", dir_.filePath("run.xls")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_GE(lines(r.out), 2);
  EXPECT_EQ(r.err, "");
  const Outcome list = cli({"recover"});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.out, "") << "a journal was left behind";
}

TEST_F(LogEnd, AFailedFinalSaveKeepsTheJournalAndSaysSo) {
  const Outcome r = cli({"log", "--demo", "--duration", "3", "--out", "/dev/full"});
  EXPECT_EQ(r.status, 1);
  const int recorded = lines(r.out);
  ASSERT_GE(recorded, 2);
  EXPECT_NE(r.err.find("kx3816-cli log: the records are kept; kx3816-cli recover OUT writes "
                       "them to a file\n"),
            std::string::npos)
      << r.err;
  const Outcome list = cli({"recover"});
  ASSERT_EQ(lines(list.out), 1) << list.out;
  // id, records, date, first and last time, kind
  const QStringList fields = QString::fromStdString(list.out).trimmed().split('\t');
  ASSERT_EQ(fields.size(), 6);
  EXPECT_EQ(fields[1].toInt(), recorded);
  EXPECT_EQ(fields[5], "log");
}

TEST_F(LogEnd, NothingRecordedEndsWithExitOneAndTheFileIsStillWritten) {
  // A meter whose display shows no digit: frames come, but no reading.
  QFile frames(dir_.filePath("blank.txt"));
  ASSERT_TRUE(frames.open(QIODevice::WriteOnly));
  frames.write("00000000000000000000000000000000000000000D0A\n");
  frames.close();
  const QString out = dir_.filePath("none.xls");
  const Outcome r = cli({"log", "--demo", frames.fileName(), "--duration", "2", "--out", out});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "kx3816-cli log: no reading was recorded\n");
  QFile saved(out);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_TRUE(saved.readLine().startsWith("Measurement No.")) << "the header";
  EXPECT_TRUE(saved.atEnd()) << "and nothing else";
  EXPECT_EQ(cli({"recover"}).out, "");
}

}  // namespace
