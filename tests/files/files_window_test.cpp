// Save Data and Open Data in the main window, on Qt's offscreen platform, with the file
// dialogs answered by the test.

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <fstream>
#include <iterator>

#include "app/TFrmTest.h"
#include "files/RecordFiles.h"
#include "tests/support/FakePrompts.h"

using kx::test::FakePrompts;

namespace {

// Answers each dialog with the next queued path (none: cancel) and notes what it showed.
class ScriptedDialogs : public kx::TFrmTest::FileDialogRunner {
 public:
  std::vector<std::optional<std::string>> answers;
  struct Seen {
    QString objectName;
    QStringList filters;
    QString selectedFilter;
    QString defaultSuffix;
    QFileDialog::AcceptMode mode;
    bool confirmsOverwrite;
    bool qtOwn;           // Qt's own dialog, not the desktop's
    QStringList offered;  // the names the dialog starts with
  };
  std::vector<Seen> seen;

  std::optional<std::string> run(QFileDialog& d) override {
    seen.push_back({d.objectName(), d.nameFilters(), d.selectedNameFilter(), d.defaultSuffix(),
                    d.acceptMode(), !d.testOption(QFileDialog::DontConfirmOverwrite),
                    d.testOption(QFileDialog::DontUseNativeDialog), d.selectedFiles()});
    if (answers.empty()) return std::nullopt;
    auto a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
};

class CountingObserver : public kx::RecordTableObserver {
 public:
  int appends = 0, resets = 0;
  void appended(size_t, size_t) override { ++appends; }
  void reset() override { ++resets; }
};

std::string readFile(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

class FilesWindowTest : public QObject {
  Q_OBJECT

  struct Window {
    kx::AppState state;
    FakePrompts prompts;
    ScriptedDialogs dialogs;
    kx::TFrmTest w{state, &prompts};
    Window() { w.setFileDialogRunner(&dialogs); }
    void click(const char* button) {
      w.findChild<QToolButton*>(QString::fromLatin1(button))->click();
    }
  };

 private slots:
  void saveDialogSettingsAndMessage() {
    QTemporaryDir dir;
    Window win;
    win.w.cds1().append(1, 1000, "1.234", "V", "DCV  600V", "Continuous");
    const std::string path = dir.filePath("run1.xls").toStdString();
    win.dialogs.answers = {path};
    win.w.saveDialog2()->selectFile("left over");
    win.click("SpeedButton1");
    QCOMPARE(win.dialogs.seen.size(), size_t{1});
    const auto& s = win.dialogs.seen[0];
    QCOMPARE(s.objectName, QString("SaveDialog2"));
    QCOMPARE(s.filters, QStringList({"Excel File(*.xls)", "XML(*.xml)", "Txt File(*.txt)"}));
    QCOMPARE(s.selectedFilter, QString("Excel File(*.xls)"));
    QCOMPARE(s.defaultSuffix, QString("xls"));
    QCOMPARE(s.mode, QFileDialog::AcceptSave);
    QVERIFY(s.confirmsOverwrite);
    QVERIFY(s.qtOwn);
    for (const QString& f : s.offered) QVERIFY2(!f.endsWith("left over"), qPrintable(f));
    QCOMPARE(win.prompts.shown.size(), size_t{1});
    QCOMPARE(win.prompts.shown[0].kind, std::string("notice"));
    QCOMPARE(win.prompts.shown[0].text, "Save table to specified file: " + path + " Scuss!");
    QVERIFY(
        readFile(path).starts_with("Measurement No.\tTime\tValue\tUnit\tFunction\tRemark\r\n1\t"));
  }

  // The records loaded from run.xls, and Save Data with "run" typed in the real dialog: the
  // name it takes is run.xls, and it asks before replacing it. No keeps the file byte for byte
  // and the dialog open; Yes (saving over it on purpose) writes the window's records there.
  void saveDataAsksBeforeReplacingTheLoadedFile() {
    QTemporaryDir dir;
    const std::string run = dir.filePath("run.xls").toStdString();
    {
      kx::RecordTable t;
      t.append(1, 1000, "1.5", "V", "DCV  600V", "");
      QCOMPARE(kx::saveRecordFile(t, run), std::optional<std::string>());
    }
    const std::string loaded = readFile(run);
    kx::AppState state;
    FakePrompts prompts;
    kx::TFrmTest w(state, &prompts);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.openRecordFile(run);
    w.cds1().append(2, 2000, "2.5", "V", "DCV  600V", "");  // recorded since
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
      QString asked;
      bool stayed = false;
      QTimer::singleShot(0, &w, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        dialog->setDirectory(dir.path());
        dialog->selectFile("run");
        // The question opens while the dialog takes the name: answered from its own loop.
        QTimer::singleShot(0, dialog, [&] {
          auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
          if (!box) return;
          asked = box->text();
          box->button(answer)->click();
        });
        QMetaObject::invokeMethod(dialog, "accept");
        stayed = dialog->isVisible();
        if (stayed) dialog->reject();
      });
      w.Save_asClick();
      QVERIFY2(asked.startsWith("run.xls already exists."), qPrintable(asked));
      QCOMPARE(stayed, answer == QMessageBox::No);
      if (answer == QMessageBox::No) {
        QCOMPARE(readFile(run), loaded);
        QVERIFY(prompts.shown.empty());
      }
    }
    QCOMPARE(prompts.shown.size(), size_t{1});
    QCOMPARE(prompts.shown[0].text, "Save table to specified file: " + run + " Scuss!");
    QVERIFY(readFile(run).find("\r\n2\t") != std::string::npos);
  }

  // Save Data never goes over a recovery journal, nor into their folder: a journal left by a
  // run that crashed (or this window's own) would lose its records, and a file saved there
  // would be removed with the journal once the records are saved. The window says why; the
  // journal stays byte for byte.
  void saveDataNeverGoesOverAJournal() {
    QTemporaryDir dir;
    const QString folder = dir.filePath("state/kx3816");
    QVERIFY(QDir().mkpath(folder));
    const std::string left = (folder + "/log-20261213-110000-12.txt").toStdString();
    std::ofstream(left, std::ios::binary) << "Measurement No.\tTime\tValue\tUnit\tFunction\tRemark"
                                             "\r\n1\t01:00:00\t1.5\tV\tDCV  600V\tNULL\r\n";
    const std::string bytes = readFile(left);
    QVERIFY(QFile::link(QString::fromStdString(left), dir.filePath("link.txt")));
    Window win;
    win.w.startJournal(folder.toStdString());
    win.w.cds1().append(1, 1000, "1.234", "V", "DCV  600V", "Continuous");
    const std::string fresh = (folder + "/saved.xls").toStdString();
    win.dialogs.answers = {left, dir.filePath("link.txt").toStdString(), fresh};
    for (int i = 0; i < 3; ++i) win.click("SpeedButton1");
    QCOMPARE(win.prompts.shown.size(), size_t{3});
    for (const auto& shown : win.prompts.shown) {
      QCOMPARE(shown.kind, std::string("error"));
      QVERIFY2(shown.text.find("recovery journals") != std::string::npos, shown.text.c_str());
    }
    QCOMPARE(readFile(left), bytes);
    QVERIFY(!QFile::exists(QString::fromStdString(fresh)));
    // Elsewhere the same records are saved.
    const std::string elsewhere = dir.filePath("run.xls").toStdString();
    win.dialogs.answers = {elsewhere};
    win.click("SpeedButton1");
    QVERIFY(readFile(elsewhere).find("\r\n1\t") != std::string::npos);
  }

  void headerFollowsMovedColumns() {
    QTemporaryDir dir;
    Window win;
    auto* grid = win.w.findChild<QTableView*>("DBGrid1");
    grid->horizontalHeader()->moveSection(1, 5);  // "Time" dragged to the end
    const std::string path = dir.filePath("moved.txt").toStdString();
    win.dialogs.answers = {path};
    win.click("SpeedButton1");
    QCOMPARE(readFile(path),
             std::string("Measurement No.\tValue\tUnit\tFunction\tRemark\tTime\r\n"));
  }

  void cancelledDialogsDoNothing() {
    Window win;
    win.dialogs.answers = {std::nullopt, std::nullopt};
    win.click("SpeedButton1");
    win.click("SpeedButton3");
    QCOMPARE(win.dialogs.seen.size(), size_t{2});
    QVERIFY(win.prompts.shown.empty());
  }

  void failedSavesShowTheirMessages() {
    QTemporaryDir dir;
    Window win;
    const std::string text = dir.filePath("none/a.xls").toStdString();
    const std::string xml = dir.filePath("none/a.xml").toStdString();
    win.dialogs.answers = {text, xml};
    win.click("SpeedButton1");
    win.click("SpeedButton1");
    QCOMPARE(win.prompts.shown.size(), size_t{2});
    QCOMPARE(win.prompts.shown[0].kind, std::string("notice"));
    // The window's text, with the system's reason below it.
    QCOMPARE(win.prompts.shown[0].text,
             "Could not save table to specified file: " + text + "\nNo such file or directory");
    QCOMPARE(win.prompts.shown[1].kind, std::string("error"));
    QVERIFY(win.prompts.shown[1].text.find(xml) != std::string::npos);
  }

  void openLoadsWithOneGridRefreshAndRemembersTheName() {
    QTemporaryDir dir;
    const std::string path = dir.filePath("in.xml").toStdString();
    {
      kx::RecordTable t;
      for (int i = 1; i <= 50; ++i) t.append(i, i * 1000, "v", "V", "f", "r");
      QCOMPARE(kx::saveRecordFile(t, path), std::optional<std::string>());
    }
    Window win;
    win.state.RecordNo = 7;
    win.w.cds1().append(1, 0, "earlier", "", "", "");
    CountingObserver counter;
    win.w.cds1().addObserver(&counter);
    win.dialogs.answers = {path, std::nullopt};
    win.click("SpeedButton3");
    win.click("SpeedButton3");
    win.w.cds1().removeObserver(&counter);
    QCOMPARE(win.w.cds1().count(), size_t{50});
    QCOMPARE(counter.appends, 0);
    QCOMPARE(counter.resets, 1);
    QCOMPARE(win.state.RecordNo, 7);
    QVERIFY(win.prompts.shown.empty());
    QCOMPARE(win.dialogs.seen[0].objectName, QString("OpenDialog1"));
    QCOMPARE(win.dialogs.seen[0].filters,
             QStringList({"Excel File(*.xls)", "XML (*.xml)", "Txt File(*.txt)"}));
    QCOMPARE(win.dialogs.seen[0].mode, QFileDialog::AcceptOpen);
    QCOMPARE(win.dialogs.seen[1].offered, QStringList({QString::fromStdString(path)}));
    auto* grid = win.w.findChild<QTableView*>("DBGrid1");
    QCOMPARE(grid->model()->rowCount(), 50);
  }

  void failedLoadShowsTheErrorBoxAndKeepsTheTable() {
    QTemporaryDir dir;
    const std::string path = dir.filePath("bad.xml").toStdString();
    std::ofstream(path) << "<DATAPACKET><METADATA>";
    Window win;
    win.w.cds1().append(1, 0, "earlier", "", "", "");
    win.dialogs.answers = {path};
    win.click("SpeedButton3");
    QCOMPARE(win.prompts.shown.size(), size_t{1});
    QCOMPARE(win.prompts.shown[0].kind, std::string("failure"));
    QCOMPARE(win.prompts.shown[0].caption, std::string("Error"));
    // The window's text, with the file, where and why below it.
    QCOMPARE(win.prompts.shown[0].text,
             "Failed to Load File!\n" + path + ": byte 22: no element found");
    QCOMPARE(win.w.cds1().count(), size_t{1});
    QCOMPARE(win.w.cds1().controlsDisabled(), false);
  }

  // A name typed into Open Data's own dialog and taken while its completion list is open:
  // once the dialog has closed, no list is left on screen over the window.
  void openDataLeavesNoPopupBehind() {
    QTemporaryDir dir;
    kx::RecordTable table;
    table.append(1, 1000, "1.0", "V", "DCV  600V", "");
    const QString name = dir.filePath("readings.xls");
    QVERIFY(!kx::saveRecordFile(table, QFile::encodeName(name).toStdString(), {}).has_value());
    QVERIFY(!kx::saveRecordFile(table,
                                QFile::encodeName(dir.filePath("readings2.xls")).toStdString(), {})
                 .has_value());
    kx::AppState state;
    FakePrompts prompts;
    kx::TFrmTest w(state, &prompts);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto openPopups = [] {
      QStringList open;
      for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() &&
            (top->windowType() == Qt::Popup || qobject_cast<QAbstractItemView*>(top)))
          open << top->metaObject()->className();
      return open;
    };
    bool listShown = false;
    QTimer::singleShot(0, &w, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      dialog->setDirectory(dir.path());
      auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
      if (!edit) return dialog->reject();
      dialog->activateWindow();
      edit->setFocus();
      // The folder is read in the background: the list opens once its names have come.
      edit->setText(dir.path() + "/");
      QTest::keyClicks(edit, "read");
      listShown = QTest::qWaitFor([&] { return !openPopups().isEmpty(); }, 3000);
      // The name is taken while the list is open, as Enter in the field does.
      dialog->selectFile(name);
      QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    w.OpenClick();
    QVERIFY(listShown);
    QTest::qWait(200);
    QVERIFY2(openPopups().isEmpty(), qPrintable(openPopups().join(", ")));
  }
};

QTEST_MAIN(FilesWindowTest)
#include "files_window_test.moc"
