// The window's recovery journal and its start question, on Qt's offscreen platform, with the
// journal in a temporary folder and the questions answered by the test.

#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>

#include "app/TFrmTest.h"
#include "files/LeftJournals.h"
#include "files/RecordFiles.h"
#include "files/RecoveryJournal.h"
#include "tests/support/FakePrompts.h"

using kx::test::FakePrompts;

namespace {

// Stands in for the file dialog: run never shows the dialog and returns whatever answer holds, so
// a test sets answer to a path before calling Save_asClick.
class OneDialog : public kx::TFrmTest::FileDialogRunner {
 public:
  std::optional<std::string> answer;
  std::optional<std::string> run(QFileDialog&) override { return answer; }
};

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, which is
// how journalBytes and the tests below see a journal that is gone.
std::string readFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A time format with no date part, used both to write journals and to claim them, so record times
// read back as 01:00:01 and so on.
const kx::TimeText kPlain("%H:%M:%S");

// A journal left behind by a run that was killed: records 1.. n at 01:00:01 on.
std::string leaveJournal(const std::string& folder, int n) {
  kx::RecoveryJournal::Options o;
  o.folder = folder;
  o.timeText = kPlain;
  kx::RecoveryJournal j(o);
  for (int i = 1; i <= n; ++i) {
    kx::RecordTable t;
    // Record i is stamped (3600 + i) * 1000 ms, so i = 1 gives 3601000 ms, which is 01:00:01, and
    // i = 3 gives 01:00:03.
    t.append(i, (3600 + i) * 1000, std::to_string(i) + ".5", "V", "DCV  600V", "Continuous");
    j.append(t.fields(0));
  }
  // Flushes first so the records are on disk before the journal is closed.
  j.flush();
  // The path is taken before close, since it is what the caller checks and claims afterwards.
  const std::string path = j.path();
  // close(false) leaves the file behind, as the tests below use it for a killed run.
  j.close(false);
  return path;
}

}  // namespace

class RecoveryWindowTest : public QObject {
  Q_OBJECT

  struct Window {
    // state, prompts and dialog are declared before w, so they exist when w is built with them and
    // are destroyed only after w; w's destruction is the window's end the tests rely on.
    kx::AppState state;
    FakePrompts prompts;
    OneDialog dialog;
    kx::TFrmTest w{state, &prompts};
    explicit Window(const std::string& folder) {
      // The runner is installed before the journal starts, so no step can reach a real dialog.
      w.setFileDialogRunner(&dialog);
      w.startJournal(folder);
    }
    // One reading through the recording step, as a decoded frame hands it over.
    void record(const std::string& value) {
      state.ReadingText = value;
      state.UnitText = std::string("V");
      state.FunctionText = std::string("DCV  600V");
      state.RemarkText = std::string("Continuous");
      // On failure QCOMPARE returns from record only, and the calling test carries on.
      QCOMPARE(w.INDataToTable(1), kx::RecordOutcome::Recorded);
    }
    std::string journalBytes() {
      // Flushes so buffered records reach the file before it is read; an empty result means the
      // window has no journal file to recover.
      w.journal()->flush();
      return w.journal()->path().empty() ? std::string() : readFile(w.journal()->path());
    }
  };

  // One temporary folder serves the whole test object; journals go in its state subfolder, and
  // other tests use its plain entry.
  QTemporaryDir dir_;
  std::string folder() const { return dir_.filePath("state").toStdString(); }

 private slots:
  // Runs before each test, so no test sees journals left by an earlier one.
  void init() { QVERIFY(QDir(dir_.filePath("state")).removeRecursively()); }

  void startQuestionOffersOpenKeepAndDiscard() {
    {
      Window win(folder());
      // With no journal left behind, offerRecovery must not ask anything.
      win.w.offerRecovery();
      QVERIFY2(win.prompts.shown.empty(), "nothing left: no question");
    }
    const std::string left = leaveJournal(folder(), 3);
    {
      // Closing the box keeps them, as Keep for later does.
      Window win(folder());
      win.w.offerRecovery();
      QCOMPARE(win.prompts.shown.size(), size_t{1});
      QCOMPARE(win.prompts.shown[0].kind, std::string("choose"));
      QCOMPARE(win.w.cds1().count(), size_t{0});
    }
    QVERIFY(QFile::exists(QString::fromStdString(left)));
    // Saved so the Open case can check that taking the journal over leaves its bytes unchanged.
    const std::string leftBytes = readFile(left);
    // Claimed only to learn the date the question will show; reset drops this hold, so the next
    // window can claim the file itself.
    auto claimed = kx::claimJournalFile(left, kPlain);
    QVERIFY(claimed);
    const std::string date = claimed->lastDate();
    claimed.reset();
    {
      Window win(folder());
      win.prompts.choices = {1};  // Keep for later
      win.w.offerRecovery();
      QCOMPARE(win.prompts.shown.size(), size_t{1});
      QCOMPARE(win.prompts.shown[0].text,
               "The last run ended without saving 3 records of " + date +
                   ", from 01:00:01 to 01:00:03.\n\nOpen them now, keep them for later "
                   "(kx3816-cli recover also writes them to a file), or discard them?"
                   "\n[Open]\n[Keep for later]\n[Discard]");
      QCOMPARE(win.w.cds1().count(), size_t{0});
    }
    QVERIFY(QFile::exists(QString::fromStdString(left)));
    {
      Window win(folder());
      win.prompts.choices = {0};  // Open
      win.w.offerRecovery();
      // record(2) is the third record: number 3, stamped 3603000 ms.
      QCOMPARE(win.w.cds1().count(), size_t{3});
      QCOMPARE(win.w.cds1().record(2),
               (kx::Record{3, 3603000, {"3.5", "V", "DCV  600V", "Continuous"}}));
      // Their journal is part of this window's as it is, held: never copied.
      QCOMPARE(win.journalBytes(), std::string());
      QCOMPARE(readFile(left), leftBytes);
      // While the window holds the left journal, a fresh claim finds nothing to offer.
      QVERIFY(kx::claimLeftJournals(folder(), kPlain).empty());
      // Killed now, the next start would offer them again, once.
      win.w.journal()->close(false);
      auto again = kx::claimLeftJournals(folder(), kPlain);
      QCOMPARE(again.size(), size_t{1});
      QCOMPARE(again[0]->path(), left);
      QCOMPARE(again[0]->count(), size_t{3});
    }
    // Together with the 3 records kept earlier this gives two journals and 5 records, so the
    // question switches to its plural form.
    leaveJournal(folder(), 2);
    {
      Window win(folder());
      win.prompts.choices = {2};  // Discard
      win.w.offerRecovery();
      QVERIFY(win.prompts.shown[0].text.find("Earlier runs ended without saving 5 records:\n3 "
                                             "records of ") == 0);
      QCOMPARE(win.w.cds1().count(), size_t{0});
    }
    // Discard removes every journal it offered.
    QVERIFY(kx::claimLeftJournals(folder(), kPlain).empty());
  }

  void theQuestionGivesBothDatesAndTheDamagedLinesAndOpenReadsPastThem() {
    // Made here because the journal is written by hand and not through a window.
    QVERIFY(QDir().mkpath(QString::fromStdString(folder())));
    // 23:59:58 to 00:00:03 with line 4 (record 3) damaged, last changed on 12/14/26 at 00:01.
    const std::string path = folder() + "/window-20261213-235958-9.txt";
    std::ofstream(path, std::ios::binary)
        << "Measurement No.\tTime\tValue\tUnit\tFunction\tRemark\r\n"
           "1\t23:59:58\t1.5\tV\tDCV  600V\tContinuous\r\n"
           "2\t23:59:59\t2.5\tV\tDCV  600V\tContinuous\r\n"
           "3\t00:0\xFF\xFF\t3.5\tV\tDCV  600V\tContinuous\r\n"
           "4\t00:00:02\t4.5\tV\tDCV  600V\tContinuous\r\n"
           "5\t00:00:03\t5.5\tV\tDCV  600V\tContinuous\r\n";
    // The fields count years from 1900 and months from zero, and tm_isdst = -1 lets mktime decide
    // daylight saving; the result is read as local time.
    std::tm tm{};
    tm.tm_year = 126;
    tm.tm_mon = 11;
    tm.tm_mday = 14;
    tm.tm_min = 1;
    tm.tm_isdst = -1;
    // The same time goes into the access and modification slots: one minute after the last
    // record's 00:00:03, on the day after the file name's date, so the question must span two
    // dates.
    const timespec when[2] = {{std::mktime(&tm), 0}, {std::mktime(&tm), 0}};
    QCOMPARE(utimensat(AT_FDCWD, path.c_str(), when, 0), 0);
    Window win(folder());
    win.prompts.choices = {0};  // Open
    win.w.offerRecovery();
    QCOMPARE(win.prompts.shown.size(), size_t{1});
    const std::string asked = win.prompts.shown[0].text;
    QVERIFY2(asked.rfind("The last run ended without saving 4 records from " +
                             kx::shortDateText(2026, 12, 13) + " 23:59:58 to " +
                             kx::shortDateText(2026, 12, 14) +
                             " 00:00:03 (1 damaged line skipped: line 4).",
                         0) == 0,
             asked.c_str());
    QCOMPARE(win.w.cds1().count(), size_t{4});
    QCOMPARE(win.w.cds1().record(2),
             (kx::Record{4, 2000, {"4.5", "V", "DCV  600V", "Continuous"}}));
    // Flushes the window's journal so file state is settled before the existence check.
    win.journalBytes();
    QVERIFY2(QFile::exists(QString::fromStdString(path)), "held until the records are saved");
    QTemporaryDir files;
    win.dialog.answer = files.filePath("run.xls").toStdString();
    // Saving is what releases the taken-over journal; its damaged line is kept in a .damaged file
    // beside it rather than lost.
    win.w.Save_asClick();
    win.journalBytes();
    QVERIFY2(!QFile::exists(QString::fromStdString(path)), "saved");
    QVERIFY2(QFile::exists(QString::fromStdString(path + ".damaged")), "kept aside, damaged");
  }

  // Open, then a save, Delete Data, the load of an XML file or the window's end: the journal
  // taken over goes with the window's. Kept, it comes back as it was.
  void aJournalTakenOverGoesWithTheWindowsOwn() {
    QTemporaryDir files;
    kx::RecordTable packet;
    packet.append(9, 0, "9", "V", "", "");
    const std::string xml = files.filePath("p.xml").toStdString();
    QCOMPARE(kx::saveRecordFile(packet, xml), std::nullopt);
    // goneBefore says the left journal is gone before the window ends; stays says it is offered
    // again afterwards.
    const struct {
      const char* what;
      std::function<void(Window&)> then;
      bool goneBefore;  // before the window's end
      bool stays;       // after it
    } cases[] = {
        {"a save",
         [&](Window& win) {
           win.dialog.answer = files.filePath("run.xls").toStdString();
           win.w.Save_asClick();
         },
         true, false},
        {"a failed save",
         [&](Window& win) {
           // The folder does not exist, so the save fails and nothing counts as saved.
           win.dialog.answer = files.filePath("no/such/folder.xls").toStdString();
           win.w.Save_asClick();
         },
         false, true},
        {"Delete Data",
         [](Window& win) {
           // Answers yes to Delete Data's confirmation.
           win.prompts.answers = {true};
           win.w.ClearRClick();
         },
         true, false},
        {"an XML file opened", [&](Window& win) { win.w.openRecordFile(xml); }, true, false},
        {"the window's end", [](Window&) {}, false, false},
    };
    for (const auto& c : cases) {
      // Cleared on each pass, because leaveJournal adds a new journal every time.
      QVERIFY(QDir(dir_.filePath("state")).removeRecursively());
      const std::string left = leaveJournal(folder(), 3);
      {
        Window win(folder());
        win.prompts.choices = {0};  // Open
        win.w.offerRecovery();
        QCOMPARE(win.w.cds1().count(), size_t{3});
        // One new record, so a case that keeps things must offer 4 records: the 3 taken over plus
        // this one.
        win.record("4.5");
        c.then(win);
        win.journalBytes();
        // The left file must be gone exactly when goneBefore is set.
        QVERIFY2(QFile::exists(QString::fromStdString(left)) != c.goneBefore, c.what);
        // Only a case whose records stay is closed as a kill; the others end normally when win
        // goes out of scope.
        if (c.stays) win.w.journal()->close(false);  // as a kill leaves it
      }
      size_t offered = 0;
      // Adds up the records across all journals a new start would offer.
      for (const auto& j : kx::claimLeftJournals(folder(), kPlain)) offered += j->count();
      QVERIFY2(offered == (c.stays ? 4u : 0u), c.what);
      QVERIFY2(QFile::exists(QString::fromStdString(left)) == c.stays, c.what);
    }
  }

  // A journal in which no record reads is asked about with its size and file, and stays until
  // it is opened and saved or discarded.
  void aJournalInWhichNoRecordReadsIsAskedAbout() {
    QVERIFY(QDir().mkpath(QString::fromStdString(folder())));
    const std::string path = folder() + "/window-20261213-100000-9.txt";
    const std::string bytes =
        "Measurement No.\tTime\tValue\tUnit\tFunction\tRemark\r\n"
        "1\t01:0\xFF\xFF\t1.5\tV\tDCV  600V\tContinuous\r\n"
        "\r\n";
    std::ofstream(path, std::ios::binary) << bytes;
    // The claim is a temporary, so its hold ends with this statement, before any window looks.
    const std::string date = kx::claimJournalFile(path, kPlain)->lastDate();
    const std::string asked = "The last run ended without saving 0 records of " + date +
                              ": its journal of " + std::to_string(bytes.size()) + " bytes, " +
                              path + ", is damaged (2 damaged lines skipped: lines 2, 3).";
    {
      Window win(folder());
      win.prompts.choices = {1};  // Keep for later
      win.w.offerRecovery();
      QCOMPARE(win.prompts.shown.size(), size_t{1});
      QCOMPARE(win.prompts.shown[0].text.substr(0, asked.size()), asked);
    }
    // Keep for later leaves the file byte for byte as it was.
    QCOMPARE(readFile(path), bytes);
    {
      Window win(folder());
      win.prompts.choices = {0};  // Open
      win.w.offerRecovery();
      QCOMPARE(win.prompts.shown.size(), size_t{1});
      // Open reads no records, yet the window's end still takes the file away below.
      QCOMPARE(win.w.cds1().count(), size_t{0});
    }
    QVERIFY2(!QFile::exists(QString::fromStdString(path)), "the window's end");
    // The damaged bytes survive whole in the .damaged file.
    QCOMPARE(readFile(path + ".damaged"), bytes);
    QFile::remove(QString::fromStdString(path + ".damaged"));
    // The file is put back so the Discard case starts from the same state.
    std::ofstream(path, std::ios::binary) << bytes;
    {
      Window win(folder());
      win.prompts.choices = {2};  // Discard
      win.w.offerRecovery();
      QCOMPARE(win.prompts.shown.size(), size_t{1});
    }
    QVERIFY(!QFile::exists(QString::fromStdString(path)));
  }

  void journalFollowsSavesDeletesAndLoads() {
    QTemporaryDir files;
    const std::string header = "Measurement No.\tTime\tValue\tUnit\tFunction\tRemark\r\n";
    std::string path;
    {
      Window win(folder());
      win.record("1.5");
      win.record("2.5");
      QVERIFY(win.journalBytes().find("\t2.5\tV\t") != std::string::npos);
      // Kept so the end of the test can check the window's journal file is removed.
      path = win.w.journal()->path();

      win.dialog.answer = files.filePath("run.xls").toStdString();
      win.w.Save_asClick();
      // After a successful save the journal holds nothing to recover.
      QCOMPARE(win.journalBytes(), std::string());  // saved: nothing to recover
      win.record("3.5");
      win.dialog.answer = files.filePath("no/such/folder.xls").toStdString();
      // A save that fails keeps the unsaved record in the journal.
      win.w.Save_asClick();  // fails: the record stays journaled
      QVERIFY(win.journalBytes().find("\t3.5\tV\t") != std::string::npos);

      win.prompts.answers = {false};
      win.w.ClearRClick();  // No
      QVERIFY(win.journalBytes().find("\t3.5\tV\t") != std::string::npos);
      win.prompts.answers = {true};
      win.w.ClearRClick();  // Yes
      QCOMPARE(win.journalBytes(), std::string());

      win.record("4.5");
      // run.xls already holds records 1.5 and 2.5; the checks below show they are not journaled
      // again while the 4.5 record stays.
      win.w.openRecordFile(files.filePath("run.xls").toStdString());  // text: appended
      QVERIFY(win.journalBytes().find("\t4.5\tV\t") != std::string::npos);
      QCOMPARE(win.journalBytes().find("\t1.5\tV\t"), std::string::npos);
      kx::RecordTable packet;
      packet.append(9, 0, "9", "V", "", "");
      QCOMPARE(kx::saveRecordFile(packet, files.filePath("p.xml").toStdString()), std::nullopt);
      win.w.openRecordFile(files.filePath("p.xml").toStdString());  // replaces the table
      // Replacing the table drops the unsaved 4.5 record, so the journal empties.
      QCOMPARE(win.journalBytes(), std::string());
      win.record("5.5");
      // The next record starts the journal again with its header line.
      QCOMPARE(win.journalBytes().substr(0, header.size()), header);
    }
    QVERIFY2(!QFile::exists(QString::fromStdString(path)), "the window's end removes it");
  }

  void troubleWithTheJournalIsShownOnceWhileRecordingGoesOn() {
    // A plain file named plain, so a journal folder beneath it cannot be made.
    std::ofstream(dir_.filePath("plain").toStdString()) << "x";
    Window win(dir_.filePath("plain").toStdString() + "/kx3816");
    // Recording goes on although the journal cannot be written.
    for (int i = 0; i < 20; ++i) win.record(std::to_string(i));
    win.w.journal()->flush();
    // QTRY_COMPARE keeps the event loop running until the count matches or it times out, so a
    // message shown later can still arrive.
    QTRY_COMPARE(win.prompts.shown.size(), size_t{1});
    // The extra wait gives any second message time to show, so the next check can prove there is
    // only one.
    QTest::qWait(200);
    QCOMPARE(win.prompts.shown.size(), size_t{1});
    QCOMPARE(win.prompts.shown[0].kind, std::string("failure"));
    // The text carries the system's error for a path through a plain file.
    QVERIFY(win.prompts.shown[0].text.find("cannot be made: Not a directory") != std::string::npos);
    // All 20 readings are in the table despite the journal failure.
    QCOMPARE(win.w.cds1().count(), size_t{20});
  }
};

// Generates main, which runs each private slot as a test, with init before each one.
QTEST_MAIN(RecoveryWindowTest)
#include "recovery_window_test.moc"
