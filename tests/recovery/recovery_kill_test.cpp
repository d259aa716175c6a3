// `kx3816-cli log --demo` and the window killed with SIGKILL at random moments: `kx3816-cli
// recover` gives back every record shown at least a second before the kill, as the program
// showed it, and nothing it did not show. Also `log --out` checked before recording, the
// journal folder that cannot be written, and `recover` with journals left as files: it never
// writes over one, reads past a damaged line, is quiet when all went well and dates the records
// across midnight. XDG_STATE_HOME points at a temporary folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/Cp936.h"
#include "files/LeftJournals.h"
#include "records/RecordTable.h"
#include "records/TimeText.h"

namespace {

struct Shown {
  qint64 atMs;  // when the line arrived, from the start
  std::string line;
};

struct Outcome {
  std::vector<Shown> shown;
  qint64 killedAtMs = -1;
  int status = -1;
  std::string err;
};

class Recovery : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    env_ = QProcessEnvironment::systemEnvironment();
    env_.insert("XDG_STATE_HOME", dir_.filePath("state"));
  }

  QString path(const char* name) const { return dir_.filePath(name); }

  // Runs `program`, collecting its output lines as they come; killed with SIGKILL after
  // `killAtMs` (never when negative, then it runs to its end).
  Outcome run(const QString& program, const QStringList& args, qint64 killAtMs) {
    QProcess p;
    p.setProcessEnvironment(env_);
    p.start(program, args);
    Outcome r;
    if (!p.waitForStarted(20000)) return r;
    QElapsedTimer clock;
    clock.start();
    auto collect = [&] {
      while (p.canReadLine()) {
        std::string line = p.readLine().toStdString();
        if (!line.empty() && line.back() == '\n') line.pop_back();
        r.shown.push_back({clock.elapsed(), line});
      }
    };
    while (p.state() == QProcess::Running && (killAtMs < 0 || clock.elapsed() < killAtMs)) {
      p.waitForReadyRead(10);
      collect();
    }
    if (p.state() == QProcess::Running) {
      p.kill();  // SIGKILL
      r.killedAtMs = clock.elapsed();
    }
    p.waitForFinished(20000);
    // Lines read only now count as shown at the kill.
    const qint64 end = clock.elapsed();
    while (p.canReadLine()) {
      std::string line = p.readLine().toStdString();
      if (!line.empty() && line.back() == '\n') line.pop_back();
      r.shown.push_back({end, line});
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = p.readAllStandardError().toStdString();
    return r;
  }

  // `kx3816-cli ARGS` with standard output on a terminal (a pseudo-terminal): what it showed
  // there, the status and standard error.
  Outcome cliOnTerminal(const QStringList& args, std::string& shown) {
    Outcome r;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return r;
    const std::string slave = ::ptsname(master);
    const std::string errPath = path("terminal-stderr").toStdString();
    std::vector<std::string> strings = {KX_CLI_PATH}, env;
    for (const QString& a : args) strings.push_back(a.toStdString());
    for (const QString& e : env_.toStringList())
      if (!e.startsWith(QStringLiteral("QT_QPA_PLATFORM="))) env.push_back(e.toStdString());
    std::vector<char*> argv, envp;
    for (auto& a : strings) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setsid();
      const int out = ::open(slave.c_str(), O_RDWR);
      const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int in = ::open("/dev/null", O_RDONLY);
      if (out < 0 || err < 0 || in < 0) ::_exit(126);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(err, 2);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    // Read until the terminal's last writer has gone.
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0)
        shown.append(buffer, static_cast<size_t>(n));
      else if (!(n < 0 && errno == EINTR))
        break;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(master);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(errPath, std::ios::binary);
    r.err.assign(std::istreambuf_iterator<char>(err), {});
    return r;
  }

  // `kx3816-cli ARGS >> FILE`: standard output appended to `file`.
  Outcome cliAppendingTo(const QStringList& args, const QString& file) {
    QProcess p;
    QProcessEnvironment e = env_;
    e.remove("QT_QPA_PLATFORM");
    p.setProcessEnvironment(e);
    p.setStandardOutputFile(file, QIODevice::Append);
    p.start(QStringLiteral(KX_CLI_PATH), args);
    Outcome r;
    if (!p.waitForFinished(20000)) return r;
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.err = p.readAllStandardError().toStdString();
    return r;
  }

  Outcome cli(const QStringList& args, qint64 killAtMs = -1) {
    QProcessEnvironment keep = env_;
    env_.remove("QT_QPA_PLATFORM");
    Outcome r = run(QStringLiteral(KX_CLI_PATH), args, killAtMs);
    env_ = keep;
    return r;
  }

  QTemporaryDir dir_;
  QProcessEnvironment env_;
};

std::string readFile(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at; (at = s.find(sep, from)) != std::string::npos; from = at + 1)
    parts.push_back(s.substr(from, at - from));
  parts.push_back(s.substr(from));
  return parts;
}

// A shown line as a saved text file writes the record: texts trimmed, "NULL" for nothing.
std::string asSaved(const std::string& shown) {
  std::vector<std::string> f = split(shown, '\t');
  for (size_t i = 2; i < f.size(); ++i) {
    const size_t b = f[i].find_first_not_of(" \t");
    const size_t e = f[i].find_last_not_of(" \t");
    f[i] = b == std::string::npos ? "NULL" : f[i].substr(b, e - b + 1);
  }
  std::string line;
  for (size_t i = 0; i < f.size(); ++i) line += (i ? "\t" : "") + f[i];
  return line;
}

// The record lines of a recovered text file, in UTF-8.
std::vector<std::string> recoveredLines(const std::string& bytes) {
  std::vector<std::string> lines = split(kx::cp936ToUtf8(bytes), '\n');
  EXPECT_EQ(lines.back(), "") << "the last line ends with CR LF";
  lines.pop_back();
  EXPECT_FALSE(lines.empty());
  if (!lines.empty()) lines.erase(lines.begin());  // the header
  for (auto& l : lines) {
    EXPECT_FALSE(l.empty() || l.back() != '\r') << l;
    if (!l.empty()) l.pop_back();
  }
  return lines;
}

// Kills `start()` at random moments; each time `recover` must give back every record shown a
// second before the kill, in order, and none that was not shown.
template <typename Start>
void killAndRecover(Recovery& t, Start start, const char* kind, const QString& out) {
  std::random_device seed;
  const unsigned s = seed();
  SCOPED_TRACE("seed " + std::to_string(s));
  std::mt19937 random(s);
  for (int round = 0; round < 4; ++round) {
    const qint64 killAt = std::uniform_int_distribution<qint64>(1500, 7000)(random);
    SCOPED_TRACE("round " + std::to_string(round) + ", killed after " + std::to_string(killAt) +
                 " ms");
    const Outcome r = start(killAt);
    ASSERT_GE(r.killedAtMs, 0) << "the program ended by itself: " << r.err;
    size_t due = 0;  // shown at least a second before the kill
    while (due < r.shown.size() && r.shown[due].atMs <= r.killedAtMs - 1000) ++due;

    const Outcome list = t.cli({"recover"});
    ASSERT_EQ(list.status, 0) << list.err;
    if (r.shown.empty()) {
      // Nothing shown: at most the record of the moment of the kill was journaled.
      if (!list.shown.empty()) {
        ASSERT_EQ(t.cli({"recover", out}).status, 0);
        EXPECT_LE(recoveredLines(readFile(out)).size(), 1u);
      }
      continue;
    }
    ASSERT_EQ(list.shown.size(), 1u) << list.err;
    const std::vector<std::string> cols = split(list.shown[0].line, '\t');
    ASSERT_EQ(cols.size(), 6u) << list.shown[0].line;
    EXPECT_EQ(cols[5], kind);

    const Outcome rec = t.cli({"recover", out});
    ASSERT_EQ(rec.status, 0) << rec.err;
    const std::vector<std::string> got = recoveredLines(readFile(out));
    EXPECT_EQ(cols[1], std::to_string(got.size())) << "the listed count";
    EXPECT_GE(got.size(), due) << "records shown a second before the kill are missing";
    // The kill may fall between a record's journaling and its printing (the window probe
    // prints the grid's new rows every 10 ms): that one record, the next after the last shown,
    // was made all the same. Any other is invented.
    ASSERT_LE(got.size(), r.shown.size() + 1) << "records that were never shown";
    const size_t compared = std::min(got.size(), r.shown.size());
    for (size_t i = 0; i < compared; ++i) EXPECT_EQ(got[i], asSaved(r.shown[i].line)) << i;
    if (got.size() > r.shown.size()) {
      EXPECT_EQ(std::stol(split(got.back(), '\t')[0]),
                std::stol(split(r.shown.back().line, '\t')[0]) + 1)
          << "a record that was never shown: " << got.back();
    }
    // Recovered: the journal is gone.
    const Outcome again = t.cli({"recover"});
    EXPECT_TRUE(again.shown.empty());
  }
}

TEST_F(Recovery, LogKilledAtRandomMomentsGivesBackEveryShownRecord) {
  killAndRecover(
      *this,
      [&](qint64 killAt) {
        return cli({"log", "--demo", "--duration", "60"}, killAt);
      },
      "log", path("from-log.txt"));
}

TEST_F(Recovery, WindowKilledAtRandomMomentsGivesBackEveryShownRecord) {
  killAndRecover(
      *this,
      [&](qint64 killAt) { return run(QStringLiteral(KX_WINDOW_PROBE_PATH), {"60"}, killAt); },
      "window", path("from-window.txt"));
}

TEST_F(Recovery, RecoverChoosesByIdAndKeepsTheJournalWhenTheFileCannotBeWritten) {
  for (int i = 0; i < 2; ++i) {
    const Outcome r = cli({"log", "--demo", "--duration", "60"}, 2500);
    ASSERT_FALSE(r.shown.empty());
    sleep(1);  // a later modification time for the second journal
  }
  const Outcome list = cli({"recover"});
  ASSERT_EQ(list.shown.size(), 2u) << list.err;
  const std::string older = split(list.shown[0].line, '\t')[0];
  const std::string newer = split(list.shown[1].line, '\t')[0];

  const Outcome missing = cli({"recover", path("no/such/folder.txt")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("Could not save table to specified file"), std::string::npos)
      << missing.err;
  EXPECT_EQ(cli({"recover"}).shown.size(), 2u) << "the journals stay";

  const Outcome unknown = cli({"recover", path("x.txt"), "log-nothing"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("no journal log-nothing"), std::string::npos) << unknown.err;

  ASSERT_EQ(cli({"recover", path("older.xml"), QString::fromStdString(older)}).status, 0);
  const Outcome left = cli({"recover"});
  ASSERT_EQ(left.shown.size(), 1u);
  EXPECT_EQ(split(left.shown[0].line, '\t')[0], newer);
  ASSERT_EQ(cli({"recover", path("newer.xls")}).status, 0);
  EXPECT_NE(readFile(path("older.xml")).find("<DATAPACKET"), std::string::npos);
  EXPECT_EQ(readFile(path("newer.xls")).rfind("Measurement No.", 0), 0u);
  const Outcome none = cli({"recover", path("none.txt")});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("no unsaved records"), std::string::npos);
}

TEST_F(Recovery, LogOutIsCheckedBeforeRecording) {
  // Cases that can never be written, whoever runs the test.
  std::ofstream(path("plain").toStdString()) << "x";
  const struct {
    QString out;
    const char* reason;
  } bad[] = {
      {path("no/such/folder/run.xls"), "No such file or directory"},
      {path("plain/run.xls"), "Not a directory"},
      {dir_.path(), "Is a directory"},
  };
  for (const auto& c : bad) {
    const Outcome r = cli({"log", "--demo", "--duration", "30", "--out", c.out}, 20000);
    EXPECT_EQ(r.status, 1) << c.out.toStdString();
    EXPECT_LT(r.killedAtMs, 0) << "it ended at once";
    EXPECT_TRUE(r.shown.empty()) << "nothing recorded";
    EXPECT_EQ(r.err,
              "kx3816-cli log: cannot write " + c.out.toStdString() + ": " + c.reason + "\n");
  }
  // A writable target is neither changed nor made by the check: a kill in the middle of the run
  // leaves an existing file as it was and no new one.
  std::ofstream(path("kept.xls").toStdString()) << "old content";
  struct stat before {};
  ASSERT_EQ(stat(path("kept.xls").toLocal8Bit().constData(), &before), 0);
  for (const char* name : {"kept.xls", "new.xls"}) {
    const Outcome r = cli({"log", "--demo", "--duration", "30", "--out", path(name)}, 2500);
    EXPECT_GE(r.killedAtMs, 0);
    EXPECT_FALSE(r.shown.empty());
  }
  EXPECT_EQ(readFile(path("kept.xls")), "old content");
  struct stat after {};
  ASSERT_EQ(stat(path("kept.xls").toLocal8Bit().constData(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_NE(access(path("new.xls").toLocal8Bit().constData(), F_OK), 0);
  const QStringList names = QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden);
  EXPECT_EQ(names, QStringList({"kept.xls", "plain"})) << "no file left behind";
}

TEST_F(Recovery, AJournalFolderThatCannotBeWrittenWarnsOnceAndLogRecords) {
  std::ofstream(path("plain").toStdString()) << "x";
  env_.insert("XDG_STATE_HOME", path("plain"));
  const Outcome r = cli({"log", "--demo", "--duration", "4", "--out", path("run.xls")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_GE(r.shown.size(), 3u) << "recording went on";
  const std::vector<std::string> err = split(r.err, '\n');
  ASSERT_EQ(err.size(), 2u) << r.err;  // the warning and the end of the text: a save says nothing
  EXPECT_EQ(err[0].rfind("kx3816-cli log: The recovery journal in " + path("plain").toStdString() +
                             "/kx3816 cannot be made: Not a directory.",
                         0),
            0u)
      << err[0];
  EXPECT_NE(readFile(path("run.xls")).find("Measurement No."), std::string::npos) << "saved";
}

// Journals of killed runs written as the journal writes them, in the C locale's time form.
class LeftBehind : public Recovery {
 public:
  void SetUp() override {
    Recovery::SetUp();
    env_.insert("LC_ALL", "C");
    folder_ = path("state") + "/kx3816";
    ASSERT_TRUE(QDir().mkpath(folder_));
  }
  // Records 1..n, one a second from `firstS` seconds after midnight.
  static std::string lines(int n, int firstS = 3600) {
    std::string all = "Measurement No.\tTime\tValue\tUnit\tFunction\tRemark\r\n";
    for (int i = 1; i <= n; ++i) {
      const int t = (firstS + i - 1) % 86400;
      char time[16];
      std::snprintf(time, sizeof time, "%02d:%02d:%02d", t / 3600, t / 60 % 60, t % 60);
      all +=
          std::to_string(i) + "\t" + time + "\t" + std::to_string(i) + ".5\tV\tDCV  600V\tNULL\r\n";
    }
    return all;
  }
  std::string journal(const char* name, const std::string& bytes, int ageS) {
    const std::string p = (folder_ + "/" + name).toStdString();
    std::ofstream(p, std::ios::binary) << bytes;
    const timespec when[2] = {{time(nullptr) - ageS, 0}, {time(nullptr) - ageS, 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, p.c_str(), when, 0), 0);
    return p;
  }
  QString folder_;
};

TEST_F(LeftBehind, RecoverNeverWritesOverAJournal) {
  const std::string older = journal("window-20261213-100000-11.txt", lines(3), 60);
  const std::string newer = journal("log-20261213-110000-12.txt", lines(5), 10);
  const std::string olderBytes = readFile(QString::fromStdString(older));
  const std::string newerBytes = readFile(QString::fromStdString(newer));
  ASSERT_EQ(symlink(newer.c_str(), path("link.txt").toLocal8Bit().constData()), 0);
  ASSERT_EQ(link(older.c_str(), path("hard.txt").toLocal8Bit().constData()), 0);
  ASSERT_EQ(
      symlink(folder_.toLocal8Bit().constData(), path("folder-link").toLocal8Bit().constData()), 0);
  const struct {
    const char* what;
    QStringList args;
  } cases[] = {
      {"another journal", {"recover", QString::fromStdString(older)}},
      {"the same journal", {"recover", QString::fromStdString(newer)}},
      {"the same journal, chosen by id",
       {"recover", QString::fromStdString(older), "window-20261213-100000-11"}},
      {"a link to a journal", {"recover", path("link.txt")}},
      {"another name of a journal", {"recover", path("hard.txt")}},
      {"a new file in the folder", {"recover", folder_ + "/saved.xls"}},
      {"through a link to the folder", {"recover", path("folder-link") + "/saved.xml"}},
      {"the folder", {"recover", folder_}},
  };
  for (const auto& c : cases) {
    const Outcome r = cli(c.args);
    EXPECT_EQ(r.status, 2) << c.what;
    EXPECT_TRUE(r.shown.empty()) << c.what;
    EXPECT_NE(r.err.find("is in the journal folder"), std::string::npos) << c.what << ": " << r.err;
    EXPECT_EQ(readFile(QString::fromStdString(older)), olderBytes) << c.what;
    EXPECT_EQ(readFile(QString::fromStdString(newer)), newerBytes) << c.what;
    EXPECT_EQ(cli({"recover"}).shown.size(), 2u) << c.what << ": both still listed";
  }
  EXPECT_FALSE(QFile::exists(folder_ + "/saved.xls"));
  EXPECT_EQ(QDir(folder_).entryList(QDir::Files).size(), 2);
}

TEST_F(LeftBehind, ADamagedMiddleLineCostsThatLineOnlyAndSuccessIsQuiet) {
  // Line 5 (record 4) damaged by zeros, as a power cut leaves a block.
  std::string bytes = lines(8);
  const size_t at = bytes.find("4\t01:00:03");
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at + 3, 5, std::string(5, '\0'));
  const std::string damaged = journal("log-20261213-110000-12.txt", bytes, 10);

  const Outcome list = cli({"recover"});
  ASSERT_EQ(list.status, 0) << list.err;
  ASSERT_EQ(list.shown.size(), 1u);
  EXPECT_EQ(split(list.shown[0].line, '\t')[1], "7") << "the records that read";
  EXPECT_EQ(list.err,
            "kx3816-cli recover: log-20261213-110000-12: 1 damaged line skipped: line 5\n");

  const Outcome rec = cli({"recover", path("back.txt")});
  ASSERT_EQ(rec.status, 0) << rec.err;
  EXPECT_TRUE(rec.shown.empty());
  EXPECT_EQ(rec.err,
            "kx3816-cli recover: log-20261213-110000-12: 1 damaged line skipped: line 5\n"
            "kx3816-cli recover: the journal is kept as " +
                damaged + ".damaged\n");
  std::vector<std::string> numbers;
  for (const std::string& l : recoveredLines(readFile(path("back.txt"))))
    numbers.push_back(split(l, '\t')[0]);
  EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2", "3", "5", "6", "7", "8"}));
  EXPECT_TRUE(cli({"recover"}).shown.empty()) << "recovered";
  EXPECT_EQ(readFile(QString::fromStdString(damaged + ".damaged")), bytes) << "kept as it was";

  // A whole journal: nothing on standard error, the records on standard output with -.
  journal("window-20261213-120000-13.txt", lines(3), 5);
  const Outcome out = cli({"recover", "-"});
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(out.err, "");
  ASSERT_EQ(out.shown.size(), 4u);
  EXPECT_EQ(out.shown[3].line, "3\t01:00:02\t3.5\tV\tDCV  600V\tNULL\r");
  journal("window-20261213-120000-14.txt", lines(3), 5);
  const Outcome quiet = cli({"recover", path("quiet.xml")});
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  EXPECT_TRUE(quiet.shown.empty());
  EXPECT_NE(readFile(path("quiet.xml")).find("<DATAPACKET"), std::string::npos);
}

// Damage over a journal's first line costs that line like any other: named on standard error,
// the records after it written, the journal kept as damaged.
TEST_F(LeftBehind, ADamagedFirstLineIsNamedAndTheJournalKept) {
  const std::string whole = lines(6);
  const size_t headerEnd = whole.find("\r\n") + 2;
  const size_t record3 = whole.find("3\t01:00:02");
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> numbers;  // of the records written
  } cases[] = {
      {"the header's line break lost",
       whole.substr(0, headerEnd - 2) + whole.substr(headerEnd),
       {"2", "3", "4", "5", "6"}},
      {"zeros over the header and the first two records",
       std::string(record3 + 4, '\0') + whole.substr(record3 + 4),
       {"4", "5", "6"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string id = "window-20261213-110000-12";
    const std::string p = journal((id + ".txt").c_str(), c.bytes, 10);
    const Outcome list = cli({"recover"});
    ASSERT_EQ(list.status, 0) << list.err;
    ASSERT_EQ(list.shown.size(), 1u);
    EXPECT_EQ(split(list.shown[0].line, '\t')[1], std::to_string(c.numbers.size()));
    const std::string said = "kx3816-cli recover: " + id + ": 1 damaged line skipped: line 1\n";
    EXPECT_EQ(list.err, said);
    const Outcome rec = cli({"recover", path("back.txt")});
    ASSERT_EQ(rec.status, 0) << rec.err;
    EXPECT_EQ(rec.err, said + "kx3816-cli recover: the journal is kept as " + p + ".damaged\n");
    std::vector<std::string> numbers;
    for (const std::string& l : recoveredLines(readFile(path("back.txt"))))
      numbers.push_back(split(l, '\t')[0]);
    EXPECT_EQ(numbers, c.numbers);
    EXPECT_EQ(readFile(QString::fromStdString(p + ".damaged")), c.bytes) << "kept as it was";
    EXPECT_TRUE(cli({"recover"}).shown.empty());
    ASSERT_EQ(unlink((p + ".damaged").c_str()), 0);
  }
}

// `recover -` on a terminal shows the records and keeps their journal: a terminal keeps no copy
// of them. Into a pipe they are written, and the journal goes.
TEST_F(LeftBehind, RecoverOnATerminalShowsTheRecordsAndKeepsTheJournal) {
  const std::string p = journal("log-20261213-110000-12.txt", lines(5), 10);
  const std::string bytes = readFile(QString::fromStdString(p));
  std::string shown;
  const Outcome r = cliOnTerminal({"recover", "-"}, shown);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(shown.find("01:00:04"), std::string::npos) << shown;
  EXPECT_NE(r.err.find("the journal log-20261213-110000-12 stays"), std::string::npos) << r.err;
  EXPECT_EQ(readFile(QString::fromStdString(p)), bytes);
  EXPECT_EQ(cli({"recover"}).shown.size(), 1u) << "still listed";
  const Outcome piped = cli({"recover", "-"});
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.shown.size(), 6u);
  EXPECT_TRUE(cli({"recover"}).shown.empty()) << "written into the pipe";
}

// `recover - >> JOURNAL`: standard output open on a journal, by any of its names, is refused
// as the name of one is, and nothing changes.
TEST_F(LeftBehind, StandardOutputOnAJournalIsRefused) {
  const std::string older = journal("window-20261213-100000-11.txt", lines(3), 60);
  const std::string newer = journal("log-20261213-110000-12.txt", lines(5), 10);
  const std::string aside = journal("log-20261213-090000-10.txt.damaged", lines(2), 90);
  ASSERT_EQ(link(newer.c_str(), path("hard.txt").toLocal8Bit().constData()), 0);
  const std::string olderBytes = readFile(QString::fromStdString(older));
  const std::string newerBytes = readFile(QString::fromStdString(newer));
  const std::string asideBytes = readFile(QString::fromStdString(aside));
  const struct {
    const char* what;
    QString out;
  } cases[] = {
      {"the journal written", QString::fromStdString(newer)},
      {"another journal", QString::fromStdString(older)},
      {"another name of the journal written", path("hard.txt")},
      {"a journal kept as damaged", QString::fromStdString(aside)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome r = cliAppendingTo({"recover", "-"}, c.out);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("kx3816-cli recover: standard output is in the journal folder"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(readFile(QString::fromStdString(older)), olderBytes);
    EXPECT_EQ(readFile(QString::fromStdString(newer)), newerBytes);
    EXPECT_EQ(readFile(QString::fromStdString(aside)), asideBytes);
    EXPECT_EQ(cli({"recover"}).shown.size(), 2u) << "both still listed";
  }
  // Appended to a file elsewhere, the newest journal's records follow what was there.
  std::ofstream(path("elsewhere.txt").toStdString(), std::ios::binary) << "kept\n";
  const Outcome r = cliAppendingTo({"recover", "-"}, path("elsewhere.txt"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(path("elsewhere.txt")), "kept\n" + newerBytes);
  EXPECT_EQ(cli({"recover"}).shown.size(), 1u);
}

// A journal in which no record reads (damaged all through) is listed with its size and file,
// never written as an empty file, and left as it is.
TEST_F(LeftBehind, AJournalInWhichNoRecordReadsIsListedAndKept) {
  const std::string bytes =
      lines(0) + "1\t01:0\xFF\xFF\t1.5\tV\tDCV  600V\tNULL\r\n" + std::string(7, '\0') + "\r\n";
  const std::string id = "window-20261213-120000-13";
  const std::string p = journal((id + ".txt").c_str(), bytes, 5);
  const std::string said = "kx3816-cli recover: " + id + ": no record reads in its " +
                           std::to_string(bytes.size()) +
                           " bytes (2 damaged lines skipped: lines 2, 3); it stays as " + p + "\n";
  const Outcome list = cli({"recover"});
  EXPECT_EQ(list.status, 0);
  ASSERT_EQ(list.shown.size(), 1u) << list.err;
  const std::vector<std::string> cols = split(list.shown[0].line, '\t');
  ASSERT_EQ(cols.size(), 6u);
  EXPECT_EQ(cols[0], id);
  EXPECT_EQ(cols[1], "0");
  EXPECT_EQ(cols[5], "window");
  EXPECT_EQ(list.err, said);
  for (const QStringList& args :
       {QStringList{"recover", path("none.txt")},
        QStringList{"recover", path("none.txt"), QString::fromStdString(id)}}) {
    const Outcome r = cli(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    EXPECT_FALSE(QFile::exists(path("none.txt"))) << "nothing written";
  }
  EXPECT_EQ(readFile(QString::fromStdString(p)), bytes);
  // An older journal whose records read is the one written.
  journal("log-20261213-100000-11.txt", lines(2), 60);
  const Outcome rec = cli({"recover", path("older.txt")});
  EXPECT_EQ(rec.status, 0) << rec.err;
  EXPECT_EQ(recoveredLines(readFile(path("older.txt"))).size(), 2u);
  EXPECT_EQ(readFile(QString::fromStdString(p)), bytes) << "never changed";
  EXPECT_EQ(cli({"recover"}).shown.size(), 1u);
}

// `recover --damaged`: the journals kept as damaged, with their size and date, and what to do.
TEST_F(LeftBehind, DamagedJournalsAreListedWithWhatToDo) {
  const Outcome none = cli({"recover", "--damaged"});
  EXPECT_EQ(none.status, 0);
  EXPECT_TRUE(none.shown.empty());
  EXPECT_EQ(none.err, "");
  std::string bytes = lines(4);
  bytes.replace(bytes.find("2\t01:00:01") + 3, 4, "\xFF\xFF\xFF\xFF");
  const std::string p = journal("log-20261213-110000-12.txt", bytes, 0);
  ASSERT_EQ(cli({"recover", path("back.xls")}).status, 0);
  const std::string other = journal("window-20261212-090000-10.txt.damaged", lines(1), 0);
  journal("notes.txt.damaged", lines(1), 0);  // no journal's name
  ASSERT_TRUE(QDir().mkpath(folder_ + "/window-20261212-090000-11.txt.damaged"));  // a folder
  const auto at = [](const std::string& file, int day, int h, int m, int sec) {
    std::tm tm{};
    tm.tm_year = 126;
    tm.tm_mon = 11;
    tm.tm_mday = day;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = sec;
    tm.tm_isdst = -1;
    const timespec when[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, file.c_str(), when, 0), 0);
  };
  at(p + ".damaged", 13, 11, 0, 5);
  at(other, 12, 9, 30, 0);
  const Outcome list = cli({"recover", "--damaged"});
  EXPECT_EQ(list.status, 0);
  ASSERT_EQ(list.shown.size(), 2u) << list.err;
  EXPECT_EQ(list.shown[0].line,
            other + "\t" + std::to_string(lines(1).size()) + "\t12/12/26\t09:30:00");
  EXPECT_EQ(list.shown[1].line,
            p + ".damaged\t" + std::to_string(bytes.size()) + "\t12/13/26\t11:00:05");
  EXPECT_NE(list.err.find("open one in a text editor"), std::string::npos) << list.err;
  EXPECT_NE(list.err.find("remove it (rm FILE)"), std::string::npos) << list.err;
  EXPECT_TRUE(cli({"recover"}).shown.empty()) << "never listed as journals";
  EXPECT_EQ(cli({"recover", "--damaged", "x"}).status, 2);
  EXPECT_EQ(cli({"recover", "--other"}).status, 2);
}

// The window killed at random moments while it opens the records that a killed run left: the
// next start offers each of them once, and none is lost.
TEST_F(LeftBehind, AWindowKilledWhileItOpensARunsRecordsOffersEachOnce) {
  const int count = 50000;
  const std::string bytes = lines(count);
  const auto offered = [&] {
    // Each record offered by its number, time and value: how many times.
    std::map<std::string, int> times;
    kx::RecordTable t;
    for (const auto& j : kx::claimLeftJournals(folder_.toStdString(), kx::TimeText("%H:%M:%S")))
      j->loadInto(t);
    for (size_t r = 0; r < t.count(); ++r)
      ++times[std::to_string(t.no(r).value_or(-1)) + " " +
              std::to_string(t.timeMs(r).value_or(-1)) + " " +
              std::string(t.text(r, kx::Field::Value).value_or(""))];
    return times;
  };
  const auto expectEachOnce = [&](const char* when) {
    const std::map<std::string, int> times = offered();
    int twice = 0, missing = 0;
    for (int i = 1; i <= count; ++i) {
      const auto it = times.find(std::to_string(i) + " " + std::to_string((3600 + i - 1) * 1000) +
                                 " " + std::to_string(i) + ".5");
      if (it == times.end())
        ++missing;
      else if (it->second > 1)
        ++twice;
    }
    EXPECT_EQ(twice, 0) << when << ": records offered twice";
    EXPECT_EQ(missing, 0) << when << ": records lost";
    EXPECT_EQ(times.size(), static_cast<size_t>(count)) << when << ": records never recorded";
  };
  // Starts the window on the journal, kills it `afterMs` after it asks (never when negative:
  // once it has opened, and a second and a half later); the time from asking to opened.
  const auto openKilled = [&](qint64 afterMs) -> qint64 {
    QDir(folder_).removeRecursively();
    EXPECT_TRUE(QDir().mkpath(folder_));
    journal("window-20261213-100000-11.txt", bytes, 30);
    QProcess p;
    p.setProcessEnvironment(env_);
    p.start(QStringLiteral(KX_WINDOW_PROBE_PATH), {"60", "--open"});
    EXPECT_TRUE(p.waitForStarted(20000));
    QElapsedTimer clock;
    qint64 askedAt = -1, openedAt = -1;
    std::string out;
    while (p.state() == QProcess::Running) {
      p.waitForReadyRead(1);
      out += p.readAllStandardOutput().toStdString();
      if (askedAt < 0 && out.find("asking\n") != std::string::npos) {
        clock.start();
        askedAt = 0;
      }
      if (askedAt >= 0 && openedAt < 0 && out.find("opened ") != std::string::npos)
        openedAt = clock.elapsed();
      if (askedAt >= 0 && afterMs >= 0 && clock.elapsed() >= afterMs) break;
      if (openedAt >= 0 && afterMs < 0 && clock.elapsed() >= openedAt + 1500) break;
    }
    EXPECT_EQ(p.state(), QProcess::Running)
        << "the window ended by itself: " << out << p.readAllStandardError().toStdString();
    p.kill();  // SIGKILL
    p.waitForFinished(20000);
    if (afterMs < 0) {
      EXPECT_NE(out.find("opened " + std::to_string(count) + "\n"), std::string::npos) << out;
    }
    return openedAt;
  };
  const qint64 openMs = openKilled(-1);
  ASSERT_GE(openMs, 0);
  expectEachOnce("killed after it opened");
  // Moments spread over the opening and the second after it (when a copy would reach the disk
  // and its source go), one at random in each of 24 slices.
  std::random_device seed;
  const unsigned s = seed();
  SCOPED_TRACE("seed " + std::to_string(s));
  std::mt19937 random(s);
  const qint64 span = openMs + 1200;
  constexpr int kMoments = 24;
  for (int i = 0; i < kMoments; ++i) {
    const qint64 killAt =
        span * i / kMoments + std::uniform_int_distribution<qint64>(0, span / kMoments)(random);
    openKilled(killAt);
    expectEachOnce(("killed " + std::to_string(killAt) + " ms after it asked").c_str());
  }
}

TEST_F(LeftBehind, TheListGivesTheLastRecordsDateWhenItIsAnotherDay) {
  // 23:59:58 to 00:00:02, last changed a minute after.
  const std::string p = journal("log-20261213-235958-12.txt", lines(5, 86398), 0);
  std::tm tm{};
  tm.tm_year = 126;
  tm.tm_mon = 11;
  tm.tm_mday = 14;
  tm.tm_min = 1;
  tm.tm_isdst = -1;
  const timespec when[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), when, 0), 0);
  const Outcome list = cli({"recover"});
  ASSERT_EQ(list.shown.size(), 1u) << list.err;
  EXPECT_EQ(list.shown[0].line,
            "log-20261213-235958-12\t5\t12/13/26\t23:59:58\t12/14/26 00:00:02\tlog");
  journal("log-20261213-100000-13.txt", lines(2), 0);
  const Outcome two = cli({"recover"});
  ASSERT_EQ(two.shown.size(), 2u) << two.err;
  for (const Shown& line : two.shown) {
    const std::vector<std::string> cols = split(line.line, '\t');
    ASSERT_EQ(cols.size(), 6u);
    if (cols[0] == "log-20261213-100000-13") {
      EXPECT_EQ(cols[4], "01:00:01") << "the same day: the time alone";
    }
  }
}

}  // namespace
