// How kx3816-cli log ends, on the simulated meter: a clean end (its duration, or SIGINT, SIGTERM
// or SIGHUP) leaves no journal, a final save that fails keeps it and says so, and a run that
// recorded nothing says so with exit status 1 (its file still written). And what it says on its
// error output when the readings stop and come again. XDG_STATE_HOME points at a temporary
// folder.

#include <gtest/gtest.h>
#include <signal.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <memory>
#include <string>

namespace {

struct Outcome {
  int status = -1;
  std::string out, err;
};

class LogEnd : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  // Started with its own journal folder, and with the signals' default dispositions as from a
  // terminal: one started from a script's background job would inherit SIGINT ignored, and
  // keep it ignored.
  std::unique_ptr<QProcess> start(const QStringList& args) {
    auto p = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_STATE_HOME", dir_.filePath("state"));
    env.insert("LC_ALL", "C.UTF-8");
    p->setProcessEnvironment(env);
    p->setChildProcessModifier([] {
      struct sigaction sa {};
      sa.sa_handler = SIG_DFL;
      sigset_t set;
      sigemptyset(&set);
      for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(sig, &sa, nullptr);
        sigaddset(&set, sig);
      }
      sigprocmask(SIG_UNBLOCK, &set, nullptr);
    });
    p->start(KX_CLI_PATH, args);
    return p;
  }
  // Waits for the end of a started command and takes the rest of its output.
  static Outcome finish(QProcess& p, Outcome r = {}) {
    if (!p.waitForFinished(60000)) {
      p.kill();
      p.waitForFinished();
      r.status = -1;
    } else {
      r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    r.out += p.readAllStandardOutput().toStdString();
    r.err += p.readAllStandardError().toStdString();
    return r;
  }
  Outcome cli(const QStringList& args) { return finish(*start(args)); }
  static int lines(const std::string& s) {
    return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
  }
  // The journals of running or ended `log` runs.
  QStringList journals() const {
    return QDir(dir_.filePath("state/kx3816")).entryList({"log-*.txt"}, QDir::Files);
  }
  // The records of a saved text record file (its header left out), with their Windows line ends.
  static QStringList savedRecords(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {"cannot open " + path};
    QStringList records = QString::fromLatin1(f.readAll()).split("\r\n", Qt::SkipEmptyParts);
    if (!records.isEmpty()) records.removeFirst();
    return records;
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

// A signal is the usual end of a run: the records are saved to --out, the journal that held
// them goes (recover would offer them again), and the run has succeeded.
struct EndingSignal {
  int number;
  const char* name;
};

void PrintTo(const EndingSignal& s, std::ostream* os) {
  *os << "SIG" << s.name;
}

class LogEndedBy : public LogEnd, public ::testing::WithParamInterface<EndingSignal> {};

TEST_P(LogEndedBy, SavesTheRecordsAndLeavesNoJournal) {
  const QString out = dir_.filePath("run.xls");
  const auto p = start({"log", "--demo", "--out", out});
  // The signal goes once records are printed and the journal holds one of them on disk.
  Outcome r;
  QString journal;
  const QDeadlineTimer deadline(30000);
  while (!deadline.hasExpired() && p->state() != QProcess::NotRunning) {
    p->waitForReadyRead(100);
    r.out += p->readAllStandardOutput().toStdString();
    const QStringList found = journals();
    if (lines(r.out) >= 2 && found.size() == 1) {
      QFile f(dir_.filePath("state/kx3816/" + found[0]));
      if (f.open(QIODevice::ReadOnly) && f.readAll().count('\n') >= 2) {
        journal = f.fileName();
        break;
      }
    }
  }
  ASSERT_FALSE(journal.isEmpty()) << "no record journalled before the signal: " << r.out
                                  << p->readAllStandardError().toStdString();
  ASSERT_EQ(::kill(static_cast<pid_t>(p->processId()), GetParam().number), 0);
  r = finish(*p, r);

  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(QFile::exists(journal)) << "the journal was kept";
  const Outcome list = cli({"recover"});
  EXPECT_EQ(list.status, 0);
  EXPECT_EQ(list.out, "") << "recover offers saved records again";
  // Every record printed is saved, in order: number, time and value.
  const QStringList printed = QString::fromStdString(r.out).split('\n', Qt::SkipEmptyParts);
  const QStringList saved = savedRecords(out);
  ASSERT_EQ(saved.size(), printed.size()) << r.out;
  for (int i = 0; i < printed.size(); ++i)
    EXPECT_EQ(saved[i].section('\t', 0, 2), printed[i].section('\t', 0, 2)) << "record " << i;
}

INSTANTIATE_TEST_SUITE_P(Signals, LogEndedBy,
                         ::testing::Values(EndingSignal{SIGINT, "INT"},
                                           EndingSignal{SIGTERM, "TERM"},
                                           EndingSignal{SIGHUP, "HUP"}),
                         [](const auto& row) { return std::string(row.param.name); });

// The meter's frames stop reaching the program for longer than 5 seconds (their terminator is
// lost on the line, so the link drops each one), then come again: standard error says once
// since when no reading came, and once more since when readings come again.
TEST_F(LogEnd, SaysWhenTheReadingsStopAndWhenTheyComeAgain) {
  const QByteArray good = "00000001000000000000E3A7DFB510000000000F0D0A\n";  // 230.5 V DC
  const QByteArray lost = "00000001000000000000E3A7DFB510000000000F0D0B\n";  // its end hit
  // A frame every 250 ms: a second of readings, 6.5 s without one, then readings for
  // longer than the test waits.
  QFile frames(dir_.filePath("gap.txt"));
  ASSERT_TRUE(frames.open(QIODevice::WriteOnly));
  frames.write(good.repeated(4) + lost.repeated(26) + good.repeated(80));
  frames.close();
  const auto p = start({"log", "--demo", frames.fileName()});
  // Ended once a record has followed the second message.
  Outcome r;
  int recordsAtSilence = -1, recordsAtReturn = -1;
  const QDeadlineTimer deadline(20000);
  while (!deadline.hasExpired() && p->state() != QProcess::NotRunning) {
    p->waitForReadyRead(100);
    r.out += p->readAllStandardOutput().toStdString();
    r.err += p->readAllStandardError().toStdString();
    if (recordsAtSilence < 0 && r.err.find("retrying") != std::string::npos)
      recordsAtSilence = lines(r.out);
    if (recordsAtReturn < 0 && r.err.find(" again ") != std::string::npos)
      recordsAtReturn = lines(r.out);
    if (recordsAtReturn >= 0 && lines(r.out) > recordsAtReturn) break;
  }
  ::kill(static_cast<pid_t>(p->processId()), SIGINT);
  r = finish(*p, r);
  EXPECT_EQ(r.status, 0) << r.err;

  static const QRegularExpression told(
      "\\Akx3816-cli log: no readings from the meter since (\\d\\d):(\\d\\d):(\\d\\d); retrying\n"
      "kx3816-cli log: readings from the meter again since (\\d\\d):(\\d\\d):(\\d\\d)\n\\z");
  const QRegularExpressionMatch m = told.match(QString::fromStdString(r.err));
  ASSERT_TRUE(m.hasMatch()) << r.err;
  EXPECT_GE(recordsAtSilence, 1) << "no record before the readings stopped";
  EXPECT_GT(lines(r.out), recordsAtReturn) << "no record after they came again";
  // The readings came again no sooner than 5 s after the last one before the gap (the rule), and
  // soon after the 6.5 s of lost frames.
  auto seconds = [&](int first) {
    return m.captured(first).toInt() * 3600 + m.captured(first + 1).toInt() * 60 +
           m.captured(first + 2).toInt();
  };
  const int gap = (seconds(4) - seconds(1) + 24 * 3600) % (24 * 3600);
  EXPECT_GE(gap, 5) << r.err;
  EXPECT_LE(gap, 10) << r.err;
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
