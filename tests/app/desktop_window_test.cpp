// The window as a desktop user meets it, on Qt's offscreen platform: the decimal symbol of the
// system locale, the first position, the interval box's keys and messages, the panel buttons
// under a double-click, the grid's scrolling and typing, the limit menu's mark, the current
// record after a text save and after the report, and a record file named at start.

#include <locale.h>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionMenuItem>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <fstream>
#include <optional>

#include "app/KxApplication.h"
#include "app/StartArguments.h"
#include "app/TFrmTest.h"
#include "app/widgets/PanelButton.h"
#include "records/TimeText.h"
#include "reports/DataReport.h"
#include "tests/support/FakePrompts.h"

using kx::test::FakePrompts;

namespace {

const char kFrameA[] = "00000001000000000000E3A7DFB510000000000F0D0A";  // 230.5 V DC

// A file dialog that answers with a fixed path.
struct FixedPath : kx::TFrmTest::FileDialogRunner {
  std::string path;
  std::optional<std::string> run(QFileDialog&) override { return path; }
};

// The menu's own description of an item, as the style draws it.
struct MenuProbe : QMenu {
  using QMenu::initStyleOption;
};

int grey(const QImage& img, int x, int y) {
  return qGray(img.pixel(x, y));
}

bool reddish(QRgb c) {
  return qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90;
}

}  // namespace

class DesktopWindowTest : public QObject {
  Q_OBJECT

  template <typename T>
  static T* child(QWidget* w, const char* name) {
    T* c = w->findChild<T*>(QString::fromLatin1(name));
    if (!c) qFatal("no child %s", name);
    return c;
  }

  static void record(kx::TFrmTest& w, int n) {
    for (int i = 0; i < n; ++i) {
      w.state().ReadingText = std::to_string(i + 1) + ".000";
      QCOMPARE(w.INDataToTable(1), kx::RecordOutcome::Recorded);
    }
  }

 private slots:
  void decimalSymbolComesFromTheSystemLocaleFile() {
    QTemporaryDir dir;
    const QString conf = dir.filePath("locale.conf");
    struct Case {
      QByteArray content;
      const char* user;  // the user's own LC_ALL
      const char* reading;
    } cases[] = {
        {"LANG=de_DE.UTF-8\n", "C.UTF-8", "230,5"},
        {"LANG=C.UTF-8\n", "de_DE.UTF-8", "230.5"},
        {"LANG=xx_YY.UTF-8\n", "de_DE.UTF-8", "230.5"},  // not installed: a full stop
        {"", "de_DE.UTF-8", "230.5"},                    // none set: a full stop
    };
    const QByteArray savedFiles = qgetenv("KX_SYSTEM_LOCALE_FILES");
    const QByteArray savedAll = qgetenv("LC_ALL");
    qputenv("KX_SYSTEM_LOCALE_FILES", QFile::encodeName(conf));
    for (const auto& c : cases) {
      QFile f(conf);
      QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
      f.write(c.content);
      f.close();
      qputenv("LC_ALL", c.user);
      kx::AppState state;
      FakePrompts prompts;
      kx::TFrmTest w(state, &prompts);
      w.setFramePauseMs(0);
      w.ShowDataTarn(kFrameA);
      QCOMPARE(state.ReadingText, std::string(c.reading));
      QVERIFY(!w.cds1().empty());
      QCOMPARE(std::string(*w.cds1().text(0, kx::Field::Value)), std::string(c.reading));
    }
    qputenv("KX_SYSTEM_LOCALE_FILES", savedFiles);
    qputenv("LC_ALL", savedAll);
  }

  void firstPositionIsTheMiddleOfTheDesktop() {
    kx::AppState state;
    FakePrompts prompts;
    kx::TFrmTest w(state, &prompts);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect desk = w.screen()->availableGeometry();
    const QRect frame = w.frameGeometry();
    QVERIFY2(qAbs(frame.center().x() - desk.center().x()) <= 1 &&
                 qAbs(frame.center().y() - desk.center().y()) <= 1,
             qPrintable(QString("window %1,%2 %3x%4 on %5x%6")
                            .arg(frame.x())
                            .arg(frame.y())
                            .arg(frame.width())
                            .arg(frame.height())
                            .arg(desk.width())
                            .arg(desk.height())));
  }

  void intervalBoxEditingKeysWorkAndTypedCharactersAreFiltered() {
    kx::AppState state;
    FakePrompts prompts;
    kx::TFrmTest w(state, &prompts);
    w.show();
    QApplication::setActiveWindow(&w);
    QVERIFY(QTest::qWaitForWindowActive(&w));
    auto* box = child<QLineEdit>(&w, "RecordSITime");
    box->setFocus();
    QClipboard* clip = QGuiApplication::clipboard();

    // Delete removes the character after the cursor.
    box->setText("10");
    box->setCursorPosition(0);
    QTest::keyClick(box, Qt::Key_Delete);
    QCOMPARE(box->text(), QString("0"));
    QCOMPARE(state.IntervalCountdown, 0);
    // Shift+Insert pastes, Ctrl+Insert copies, Shift+Delete cuts.
    clip->setText("25");
    box->setText("1");
    box->end(false);
    QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier);
    QCOMPARE(box->text(), QString("125"));
    QCOMPARE(state.IntervalCountdown, 125);
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Insert, Qt::ControlModifier);
    QCOMPARE(clip->text(), QString("125"));
    clip->setText("x");
    box->setSelection(0, 2);
    QTest::keyClick(box, Qt::Key_Delete, Qt::ShiftModifier);
    QCOMPARE(box->text(), QString("5"));
    QCOMPARE(clip->text(), QString("12"));
    QCOMPARE(state.IntervalCountdown, 5);
    // Typed characters other than the digits and backspace are dropped, the control
    // characters of Ctrl+V, Ctrl+C and Ctrl+X with them.
    clip->setText("9");
    box->end(false);
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_X, Qt::ControlModifier);
    QTest::keyClicks(box, "a-+ \r");
    QCOMPARE(box->text(), QString("5"));
    QTest::keyClicks(box, "7");
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClick(box, Qt::Key_Backspace);
    QCOMPARE(box->text(), QString());
    QCOMPARE(state.IntervalCountdown, 0);
    QVERIFY(prompts.shown.empty());
  }

  void everyWayTextArrivesEndsInTheSameRuleShownOnTheBox() {
    kx::AppState state;
    FakePrompts prompts;
    kx::TFrmTest w(state, &prompts);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* box = child<QLineEdit>(&w, "RecordSITime");
    const QImage normal = box->grab().toImage();
    QCOMPARE(box->toolTip(), QString());
    // The border is sunken: dark above and on the left, light below and on the right.
    const int midX = normal.width() / 2, midY = normal.height() / 2;
    QVERIFY(grey(normal, midX, 0) + 60 < grey(normal, midX, normal.height() - 1));
    QVERIFY(grey(normal, 0, midY) + 60 < grey(normal, normal.width() - 1, midY));
    QVERIFY(grey(normal, midX, 1) + 60 < grey(normal, midX, normal.height() - 2));

    QClipboard* clip = QGuiApplication::clipboard();
    auto drop = [&](const QString& text) {
      QMimeData mime;
      mime.setText(text);
      QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(box, &enter);
      QDropEvent dropEvent(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(box, &dropEvent);
    };
    auto paste = [&](const QString& text) {  // the context menu's Paste
      clip->setText(text);
      box->selectAll();
      box->paste();
    };
    auto middleClick = [&](const QString& text) {
      clip->setText(text, QClipboard::Selection);
      QTest::mouseClick(box, Qt::MiddleButton, {}, QPoint(5, 5));
    };
    std::vector<std::pair<const char*, std::function<void(const QString&)>>> ways = {
        {"paste", paste}, {"drop", drop}};
    if (clip->supportsSelection()) ways.push_back({"middle click", middleClick});
    // Each way brings its text into the box as it stands (a drop inserts where it falls).
    for (const auto& [how, bring] : ways) {
      box->clear();
      bring("3");
      QVERIFY2(box->text() == "3", qPrintable(QString(how) + ": " + box->text()));
      QCOMPARE(state.IntervalCountdown, 3);
      bring("12x");
      QVERIFY2(box->text().contains("12x"), how);
      const QString message = QString("'%1' is not a valid integer value").arg(box->text());
      QCOMPARE(box->toolTip(), message);
      QCOMPARE(state.IntervalCountdown, 3);
      const QImage bad = box->grab().toImage();
      QVERIFY2(reddish(bad.pixel(midX, 0)) && reddish(bad.pixel(0, midY)) &&
                   reddish(bad.pixel(bad.width() - 1, midY)),
               how);
      // Recording waits for a number, without a dialog.
      QCOMPARE(w.INDataToTable(1), kx::RecordOutcome::BadInterval);
      box->clear();
      bring("4");
      QCOMPARE(box->toolTip(), QString());
      QCOMPARE(state.IntervalCountdown, 4);
      QVERIFY(!reddish(box->grab().toImage().pixel(midX, 0)));
    }
    // Too large for a whole number: the same message.
    paste("2147483648");
    QCOMPARE(box->toolTip(), QString("'2147483648' is not a valid integer value"));
    QVERIFY(prompts.shown.empty());
    QVERIFY(w.cds1().empty());
  }

  void doubleClickOnAPanelButtonIsOneClick() {
    kx::AppState state;
    FakePrompts prompts;
    kx::TFrmTest w(state, &prompts);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* connect = child<kx::PanelButton>(&w, "Panel2");
    QSignalSpy clicks(connect, &kx::PanelButton::clicked);
    const QPoint at = connect->mapTo(&w, connect->rect().center());
    // Through the platform, so that the toolkit makes a real double-click of two presses.
    QTest::mouseDClick(w.windowHandle(), Qt::LeftButton, {}, at);
    QCOMPARE(clicks.count(), 1);
    QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, at);
    QCOMPARE(clicks.count(), 2);
  }

  void gridScrollsByWholeRowsAndTypingFindsNothing() {
    kx::AppState state;
    FakePrompts prompts;
    kx::TFrmTest w(state, &prompts);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* grid = child<QTableView>(&w, "DBGrid1");
    record(w, 40);
    QScrollBar* bar = grid->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    // Every step shows whole rows from the top, the last step the last row whole too.
    for (int v = bar->minimum(); v <= bar->maximum(); ++v) {
      bar->setValue(v);
      const int top = grid->rowAt(0);
      QCOMPARE(top, v);
      QCOMPARE(grid->rowViewportPosition(top), 0);
    }
    QVERIFY(grid->rowViewportPosition(39) + grid->rowHeight(39) <= grid->viewport()->height());
    // A new record scrolls the grid to it the same way.
    bar->setValue(0);
    record(w, 1);
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(grid->rowViewportPosition(grid->rowAt(0)), 0);
    QVERIFY(grid->rowViewportPosition(40) + grid->rowHeight(40) <= grid->viewport()->height());
    grid->setFocus();
    QCOMPARE(grid->currentIndex().row(), 40);
    QTest::keyClicks(grid, "1");
    QTest::keyClicks(grid, "2");
    QCOMPARE(grid->currentIndex().row(), 40);
    QCOMPARE(grid->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(grid->selectionModel()->selectedRows().first().row(), 40);
    // The arrow keys still move the selection.
    QTest::keyClick(grid, Qt::Key_Up);
    QCOMPARE(grid->currentIndex().row(), 39);
  }

  void currentLimitCarriesACheckMark() {
    kx::AppState state;
    FakePrompts prompts;
    kx::TFrmTest w(state, &prompts);
    auto* set10k = w.findChild<QAction*>("set10k");
    MenuProbe probe;
    QStyleOptionMenuItem opt;
    probe.addAction(set10k);
    probe.initStyleOption(&opt, set10k);
    QCOMPARE(opt.checkType, QStyleOptionMenuItem::NonExclusive);
    QVERIFY(opt.checked);
    // Choosing the ticked item again keeps its tick; exactly one item is ticked.
    set10k->trigger();
    QVERIFY(set10k->isChecked());
    w.findChild<QAction*>("set50k")->trigger();
    int ticked = 0;
    for (auto* a : w.findChild<QMenu*>("RecSet")->actions()) ticked += a->isChecked();
    QCOMPARE(ticked, 1);
    QVERIFY(w.findChild<QAction*>("set50k")->isChecked());
    QCOMPARE(state.RecordLimit, 50000);
  }

  void textSaveAndReportLeaveTheLastRecordCurrent() {
    QTemporaryDir dir;
    kx::AppState state;
    FakePrompts prompts;
    kx::TFrmTest w(state, &prompts);
    FixedPath dialogs;
    w.setFileDialogRunner(&dialogs);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    auto* grid = child<QTableView>(&w, "DBGrid1");
    record(w, 5);
    // An XML save leaves the selection where it was.
    grid->selectRow(1);
    dialogs.path = QFile::encodeName(dir.filePath("run.xml")).toStdString();
    child<QToolButton>(&w, "SpeedButton1")->click();
    QCOMPARE(grid->currentIndex().row(), 1);
    for (const char* name : {"run.xls", "run.txt"}) {
      grid->selectRow(1);
      dialogs.path = QFile::encodeName(dir.filePath(name)).toStdString();
      child<QToolButton>(&w, "SpeedButton1")->click();
      QCOMPARE(grid->currentIndex().row(), 4);
    }
    // The report: the grid shows the last record once the preview has closed.
    grid->selectRow(1);
    w.MajPrintClick();
    QVERIFY(w.reportPreview());
    w.reportPreview()->close();
    QTRY_VERIFY(!w.reportPreview());
    QCOMPARE(grid->currentIndex().row(), 4);
    QCOMPARE(prompts.shown.size(), size_t(3));  // the three "saved" notices
  }

  void reportDateIsTheCLibrarysShortDateLikeTheTimeColumn() {
    const std::string saved = setlocale(LC_TIME, nullptr);
    const struct {
      const char* locale;
      const char* date;
    } cases[] = {{"C.UTF-8", "12/12/26"}, {"de_DE.UTF-8", "12.12.2026"}};
    for (const auto& c : cases) {
      if (!setlocale(LC_TIME, c.locale)) continue;  // de_DE comes from scripts/setup
      kx::RecordTable table;
      table.append(1, 0, "1.000", "V", "DCV  600V", "Continuous");
      kx::DataReport report(
          std::make_shared<const kx::ReportSnapshot>(table, kx::TimeText::fromLocale()));
      report.setPrintDate(QDate(2026, 12, 12));
      report.begin();
      QCOMPARE(report.printDateText(), QString(c.date));
    }
    setlocale(LC_TIME, saved.c_str());
  }

  void recordFileNamedAtStartOpensAsOpenDataWould() {
    QTemporaryDir dir;
    const std::string good = QFile::encodeName(dir.filePath("run.xls")).toStdString();
    std::ofstream(good, std::ios::binary)
        << "Measurement No.\tTime\tValue\tUnit\tFunction\tRemark\r\n"
        << "7\t08:00:01\t1.234\tV\tDCV  600V\tContinuous\r\n"
        << "8\t08:00:02\t1.235\tV\tDCV  600V\tContinuous\r\n";
    const std::string empty = QFile::encodeName(dir.filePath("empty.txt")).toStdString();
    std::ofstream(empty, std::ios::binary) << "";
    {
      kx::AppState state;
      FakePrompts prompts;
      kx::TFrmTest w(state, &prompts);
      w.openRecordFile(good);
      QCOMPARE(w.cds1().count(), size_t(2));
      QCOMPARE(*w.cds1().no(1), 8);
      QVERIFY(prompts.shown.empty());
      QCOMPARE(state.RecordNo, 1);
    }
    {
      kx::AppState state;
      FakePrompts prompts;
      kx::TFrmTest w(state, &prompts);
      w.openRecordFile(empty);
      QVERIFY(w.cds1().empty());
      QCOMPARE(prompts.shown.size(), size_t(1));
      QCOMPARE(prompts.shown[0].kind, std::string("failure"));
      QCOMPARE(prompts.shown[0].caption, std::string("Error"));
      QCOMPARE(prompts.shown[0].text, "Failed to Load File!\n" + empty + ": the file is empty");
    }
  }

  void commandLineNamesTheRecordFileAndTheDemo() {
    const struct {
      std::vector<std::string> args;
      bool demo;
      const char* frames;
      const char* file;
      bool error;
    } cases[] = {
        {{}, false, "", "", false},
        {{"run.xls"}, false, "", "run.xls", false},
        {{"--demo"}, true, "", "", false},
        {{"--demo", "frames.txt"}, true, "frames.txt", "", false},
        {{"--demo", "frames.txt", "run.xml"}, true, "frames.txt", "run.xml", false},
        {{"run.txt", "--demo"}, true, "", "run.txt", false},
        {{"--", "-odd name.xls"}, false, "", "-odd name.xls", false},
        {{"a.xls", "b.xls"}, false, "", "a.xls", true},
        // Names are the bytes given: GBK, and bytes that are no UTF-8.
        {{"--demo", "\xB2.txt", "\xD6\xD0\xCE\xC4.xls"},
         true,
         "\xB2.txt",
         "\xD6\xD0\xCE\xC4.xls",
         false},
    };
    for (const auto& c : cases) {
      const kx::StartArguments a = kx::parseStartArguments(c.args);
      std::string joined;
      for (const auto& arg : c.args) joined += arg + " ";
      const char* what = joined.c_str();
      QVERIFY2(a.demo == c.demo, what);
      QVERIFY2(a.demoFrames == c.frames, what);
      QVERIFY2(a.recordFile == c.file, what);
      QVERIFY2(a.error.empty() != c.error, what);
    }
  }

  // --trend opens the Trend window at start at a span; a word after it that is no span is not
  // taken for one.
  void commandLineOpensTheTrendWindowAtASpan() {
    const struct {
      std::vector<std::string> args;
      std::optional<int64_t> spanMs;
      const char* file;
    } cases[] = {
        {{"run.xls"}, std::nullopt, "run.xls"},
        {{"--trend"}, 120'000, ""},
        {{"run.xls", "--trend", "10min"}, 600'000, "run.xls"},
        {{"--trend", "1h", "run.xls"}, 3'600'000, "run.xls"},
        {{"--trend", "all"}, 0, ""},
        {{"--trend", "run.xls"}, 120'000, "run.xls"},
    };
    for (const auto& c : cases) {
      const kx::StartArguments a = kx::parseStartArguments(c.args);
      std::string joined;
      for (const auto& arg : c.args) joined += arg + " ";
      const char* what = joined.c_str();
      QVERIFY2(a.trendSpanMs == c.spanMs, what);
      QVERIFY2(a.recordFile == c.file, what);
      QVERIFY2(a.error.empty(), what);
    }
  }
};

int main(int argc, char** argv) {
  kx::KxApplication app(argc, argv);
  DesktopWindowTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "desktop_window_test.moc"
