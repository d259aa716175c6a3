// The History window on a history of a few assets with years of tests: Record > History opens
// one window titled "History", the assets filter as you type, an asset shows its nameplate and
// tests with the trend and the selected test's curve, and the PDF has a page per asset and
// pages of curves. KX_SCREENSHOT_DIR, when set, receives a picture of the window and the PDF.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "analysis/TestRuns.h"
#include "app/HistoryDatabaseSetting.h"
#include "app/HistoryWindow.h"
#include "app/TFrmTest.h"
#include "chart/TestRunsView.h"
#include "chart/TrendWindow.h"
#include "core/AppState.h"
#include "files/RecordFiles.h"
#include "history/HistoryPicture.h"
#include "history/HistoryTest.h"
#include "tests/support/FakePrompts.h"

namespace {

// Four assets; M-101 tested each spring from 2019, its insulation drying out lately.
void fillHistory(const std::string& url) {
  std::string error;
  kx::history::History h = kx::history::History::open(*kx::history::parseDatabaseUrl(url, error));
  kx::RecordTable table;
  const std::string path =
      std::string(qgetenv("KX_SOURCE_DIR").constData()) + "/tests/analysis/data/three-runs.xls";
  QVERIFY(!kx::loadRecordFile(table, path));
  const auto runs = kx::findTestRuns(table);
  const auto store = [&](const std::string& tag, const std::string& date, double celsius) {
    kx::history::TestFacts facts;
    facts.date = date;
    facts.temperatureC = celsius;
    facts.operatorName = "Ann";
    std::vector<kx::history::HistoryTest> tests;
    for (const auto& r : runs)
      tests.push_back(kx::history::historyTestOf(r, kx::testRunCurve(table.view(), r, "."), facts));
    h.store(tag, tests);
  };
  kx::history::AssetChange motor;
  motor.description = "Boiler feed pump motor";
  motor.site = "Plant 1";
  motor.kind = "motor";
  motor.ratedKv = 6.6;
  motor.criteria = "ieee43-form-b";
  h.setAsset("M-101", motor);
  const double celsius[] = {34, 31, 33, 30, 27, 22, 12};
  for (int y = 0; y < 7; ++y)
    store("M-101", std::to_string(2019 + y) + "-04-1" + std::to_string(y), celsius[y]);
  for (const char* tag : {"G-7", "T-12", "C-3"})
    for (int y = 0; y < 3; ++y) store(tag, std::to_string(2023 + y) + "-09-01", 25);
}

// The colours of the tests' points and lines in the trend, by test voltage, and of a test's
// curve.
const std::vector<QColor> kTrendColours = {QColor(0x30, 0x60, 0xB0), QColor(0x2E, 0x8B, 0x57),
                                           QColor(0x8E, 0x44, 0xAD), QColor(0xD3, 0x84, 0x00)};
const std::vector<QColor> kCurveColours = {QColor(0, 90, 170)};

// The pixel columns of `image` in which one of `colours` shows, from row `top` down.
int columnsShowing(const QImage& image, const std::vector<QColor>& colours, int top = 0) {
  int n = 0;
  for (int x = 0; x < image.width(); ++x)
    for (int y = top; y < image.height(); ++y) {
      const QColor c = image.pixelColor(x, y);
      if (std::any_of(colours.begin(), colours.end(), [&c](const QColor& want) {
            return std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) +
                       std::abs(c.blue() - want.blue()) <
                   40;
          })) {
        ++n;
        break;
      }
    }
  return n;
}

}  // namespace

class HistoryWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    url_ = "sqlite:" + dir_.filePath("tests.sqlite").toStdString();
    fillHistory(url_);
    qputenv("KX3816_DATABASE", url_.c_str());
  }

  void recordMenuOpensOneHistoryWindow() {
    kx::AppState state;
    kx::test::FakePrompts prompts;
    kx::TFrmTest w(state, &prompts);
    QAction* open = w.findChild<QAction*>("History");
    QVERIFY(open);
    QCOMPARE(open->text(), QString(" History"));
    open->trigger();
    QWidget* history = w.historyWindow();
    QVERIFY(history);
    QCOMPARE(history->windowTitle(), QString("History"));
    open->trigger();
    QCOMPARE(w.historyWindow(), history);
    QTRY_COMPARE(history->findChild<QListWidget*>("AssetList")->count(), 4);
  }

  void anAssetShowsItsTestsTrendAndCurve() {
    std::string error;
    kx::HistoryWindow w(*kx::history::parseDatabaseUrl(url_, error));
    auto* list = w.findChild<QListWidget*>("AssetList");
    auto* filter = w.findChild<QLineEdit*>("AssetFilter");
    auto* table = w.findChild<QTableWidget*>("TestTable");
    QTRY_COMPARE(list->count(), 4);
    filter->setText("pump");  // the description counts too
    QCOMPARE(list->count(), 1);
    QTRY_COMPARE(table->rowCount(), 21);  // the one left is shown at once
    QVERIFY(w.findChild<QLabel*>("Nameplate")->text().contains("ieee43-form-b"));
    QCOMPARE(table->currentRow(), 20);  // the latest test
    // The test of 2025 at 12 °C halves R60 at 40 °C against 2024's at 22 °C: the trend is told.
    QCOMPARE(table->item(18, 6)->text(), QString("-50%"));
    QVERIFY(table->item(18, 0)->toolTip().contains("trend: R60 at 40 \u00B0C fell 50%"));
    filter->setText("x");
    QCOMPARE(list->count(), 0);
    QTRY_COMPARE(table->rowCount(), 0);
    filter->clear();
    w.showAsset("M-101");
    QTRY_COMPARE(table->rowCount(), 21);
    QTRY_VERIFY(w.findChild<QLabel*>("HistoryStatus")->text().startsWith("4 assets in "));
    w.resize(1200, 800);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QImage shot = w.grab().toImage();
    if (const QByteArray out = qgetenv("KX_SCREENSHOT_DIR"); !out.isEmpty())
      shot.save(QString::fromLocal8Bit(out) + "/history-window.png");
    // The trend: lines of the test voltages' colours from the first test to the last, across
    // most of its picture (under the key of the colours).
    auto* trend = w.findChild<QWidget*>("HistoryTrend");
    QVERIFY(trend);
    const QImage trendShot = trend->grab().toImage();
    const int trendColumns = columnsShowing(trendShot, kTrendColours, trendShot.height() / 6);
    QVERIFY2(
        trendColumns > trendShot.width() / 2,
        qPrintable(
            QString("the trend in %1 of %2 columns").arg(trendColumns).arg(trendShot.width())));
    // The selected test's curve: the latest test's of 20 s, then a 10-minute test's across most
    // of the picture.
    auto* curve = w.findChild<QWidget*>("HistoryCurve");
    QVERIFY(curve);
    const QImage shortShot = curve->grab().toImage();
    const int shortRun = columnsShowing(shortShot, kCurveColours);
    QVERIFY2(
        shortRun > shortShot.width() / 8,
        qPrintable(QString("the curve in %1 of %2 columns").arg(shortRun).arg(shortShot.width())));
    QVERIFY(table->item(18, 3)->text().startsWith("IR:2500 "));
    table->selectRow(18);
    const QImage longShot = curve->grab().toImage();
    const int longRun = columnsShowing(longShot, kCurveColours);
    QVERIFY2(longRun > longShot.width() / 2 && longRun > shortRun * 2,
             qPrintable(QString("the curve in %1 of %2 columns, the 20 s one's in %3")
                            .arg(longRun)
                            .arg(longShot.width())
                            .arg(shortRun)));
  }

  void storeInHistoryHandsOverTheSelectedRuns() {
    kx::RecordTable table;
    QVERIFY(!kx::loadRecordFile(table, std::string(qgetenv("KX_SOURCE_DIR").constData()) +
                                           "/tests/analysis/data/three-runs.xls"));
    kx::TestRunsView view;
    view.setRecords(table.view());
    QCOMPARE(view.runs().size(), size_t{3});
    std::vector<size_t> handed = {99};
    QObject::connect(&view, &kx::TestRunsView::storeRequested,
                     [&handed](std::vector<size_t> runs) { handed = std::move(runs); });
    auto* store = view.findChild<QPushButton*>("StoreInHistory");
    QVERIFY(store);
    QCOMPARE(store->text(), QString("Store in History..."));
    view.list()->selectionModel()->clearSelection();
    store->click();
    QVERIFY(handed.empty());
    view.list()->selectRow(2);
    view.list()->selectionModel()->select(view.list()->model()->index(0, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    store->click();
    QCOMPARE(handed, (std::vector<size_t>{0, 2}));
  }

  // The window's own choice of database wins over KX3816_DATABASE, which applies again once the
  // choice is emptied; a URL that names no database changes nothing, and a password is never
  // shown.
  void theWindowsDatabaseSettingWinsOverTheEnvironment() {
    const std::string path = url_.substr(7);
    QCOMPARE(kx::windowDatabase().target, path);
    kx::HistoryWindow w(kx::windowDatabase());
    auto* list = w.findChild<QListWidget*>("AssetList");
    auto* where = w.findChild<QLabel*>("HistoryDatabase");
    auto* status = w.findChild<QLabel*>("HistoryStatus");
    QVERIFY(w.findChild<QPushButton*>("ChooseHistoryDatabase"));
    QTRY_COMPARE(list->count(), 4);

    const QString other = dir_.filePath("other.sqlite");
    w.chooseDatabase("sqlite:" + other);
    QCOMPARE(kx::historyDatabaseSetting(), "sqlite:" + other);
    QCOMPARE(kx::windowDatabase().target, other.toStdString());
    QTRY_COMPARE(list->count(), 0);
    QCOMPARE(where->text(), "Database: sqlite:" + other);

    w.chooseDatabase("mysql://db.example/kx");
    QVERIFY2(status->text().contains("neither sqlite:PATH"), qPrintable(status->text()));
    QCOMPARE(kx::windowDatabase().target, other.toStdString());

    w.chooseDatabase("postgresql://kx:secret@127.0.0.1:1/kx?connect_timeout=2");
    QTRY_VERIFY(status->text().contains("Cannot"));
    QVERIFY(where->text().contains("kx:***@127.0.0.1"));
    for (const QLabel* label : {where, status})
      QVERIFY2(!label->text().contains("secret"), qPrintable(label->text()));
    // Kept with its password in the settings file, which no one else may read.
    const QString file =
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "kx3816", "kx3816").fileName();
    QVERIFY2(QFile(file).open(QIODevice::ReadOnly) && QFile(file).size() > 0, qPrintable(file));
    QCOMPARE(QFile(file).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                          QFileDevice::WriteGroup | QFileDevice::WriteOther),
             QFileDevice::Permissions());

    w.chooseDatabase("");
    QVERIFY(kx::historyDatabaseSetting().isEmpty());
    QCOMPARE(kx::windowDatabase().target, path);
    QTRY_COMPARE(list->count(), 4);
  }

  // A server that takes the connection and never answers: the window goes on turning its event
  // loop while it waits, shows that it is busy, then says why; a window closed while its query
  // waits closes at once.
  void aSilentServerNeverHoldsUpTheWindow() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
    QVERIFY(::listen(listener, 8) == 0);  // connections wait in the backlog, never accepted
    QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0);
    const std::string url =
        "postgresql://kx:secret@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) +
        "/kx?connect_timeout=3";
    std::string error;
    const auto where = *kx::history::parseDatabaseUrl(url, error);
    int ticks = 0;
    QTimer tick;
    connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(20);
    QElapsedTimer clock;
    clock.start();
    {
      kx::HistoryWindow w(where);
      QVERIFY2(clock.elapsed() < 1000, "the window waited for the server");
      auto* status = w.findChild<QLabel*>("HistoryStatus");
      QCOMPARE(status->text(), QString("Reading the history..."));
      QCOMPARE(w.cursor().shape(), Qt::BusyCursor);
      QTRY_VERIFY_WITH_TIMEOUT(status->text().startsWith("Cannot read the assets: "), 15000);
      QVERIFY2(status->text().contains("timeout"), qPrintable(status->text()));
      QVERIFY(!status->text().contains("secret"));
      QVERIFY(clock.elapsed() >= 2000);  // the server's silence lasted the connect timeout
      QVERIFY2(ticks > clock.elapsed() / 20 / 2, qPrintable(QString::number(ticks)));
      QCOMPARE(w.cursor().shape(), Qt::ArrowCursor);
      QCOMPARE(w.findChild<QListWidget*>("AssetList")->count(), 0);
    }
    clock.restart();
    {
      kx::HistoryWindow w(where);
      QTest::qWait(100);
    }
    QVERIFY2(clock.elapsed() < 1000, "the close waited for the server");
    ::close(listener);
  }

  void keepsItsSizeAndPlaceInTheSettings() {
    std::string error;
    const auto where = *kx::history::parseDatabaseUrl(url_, error);
    auto w = std::make_unique<kx::HistoryWindow>(where);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->resize(777, 444);
    w.reset();  // closing it keeps its size and place
    w = std::make_unique<kx::HistoryWindow>(where);
    QCOMPARE_NE(w->size(), QSize(777, 444));
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QCOMPARE(w->size(), QSize(777, 444));
  }

  void thePdfHasAPagePerAssetAndTheCurves() {
    std::string error;
    kx::history::History h =
        kx::history::History::open(*kx::history::parseDatabaseUrl(url_, error));
    std::vector<kx::history::AssetHistory> all;
    for (const auto& a : h.assets()) all.push_back({a.asset, *h.tests(a.asset.tag, true)});
    QByteArray out = qgetenv("KX_SCREENSHOT_DIR");
    const QString path =
        out.isEmpty() ? dir_.filePath("history.pdf") : QString::fromLocal8Bit(out) + "/history.pdf";
    QVERIFY(!kx::history::saveHistoryPdf(all, path));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray pdf = f.readAll();
    QVERIFY(pdf.startsWith("%PDF-"));
    // Each asset: its page, then its curves six to a page (M-101: 21 tests, 4 pages; the
    // others 9 each, 2 pages).
    const QString text = QString::fromLatin1(pdf);
    QCOMPARE(text.count(QRegularExpression("/Type\\s*/Page(?!s)")), 4 + 4 + 3 * 2);
  }

  // Store in History from the Trend window's runs panel: the dialog is up while the assets are
  // read, offers them when they come, and the run is stored on the worker; what was stored is
  // said, and the History window shows it.
  void storeInHistoryStoresTheSelectedRun() {
    kx::AppState state;
    kx::test::FakePrompts prompts;
    kx::TFrmTest w(state, &prompts);
    w.findChild<QAction*>("History")->trigger();
    w.findChild<QAction*>("Trend")->trigger();
    auto* trend = static_cast<kx::TrendWindow*>(w.trendWindow());
    for (int i = 0; i <= 20; ++i)
      w.cds1().append(1 + i, 36'000'000 + i * 1000, std::to_string(100 + i), "M\xA6\xB8",
                      "IR:1000V 40G\xA6\xB8", "Timed");
    trend->catchUp();
    QCOMPARE(trend->testRuns()->runs().size(), size_t(1));

    QStringList offered;
    QString said;
    int turns = 0;
    QTimer answer;
    connect(&answer, &QTimer::timeout, [&] {
      ++turns;
      QWidget* modal = QApplication::activeModalWidget();
      if (turns > 250) {  // five seconds: give up rather than hang in the dialog
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
      } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        said = box->text();
        box->accept();
      } else if (modal && modal->objectName() == "HistoryStoreDialog") {
        auto* asset = modal->findChild<QComboBox*>("Asset");
        if (asset->count() == 0) return;  // the assets are still being read
        for (int i = 0; i < asset->count(); ++i) offered << asset->itemText(i);
        asset->setCurrentText("G-7");
        modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
      }
    });
    answer.start(20);
    emit trend->testRuns()->storeRequested({0});
    QTRY_VERIFY(said.startsWith("Run 1: stored as test "));
    answer.stop();
    QCOMPARE(offered, QStringList({"C-3", "G-7", "M-101", "T-12"}));
    QVERIFY(turns > 1);
    auto* history = static_cast<kx::HistoryWindow*>(w.historyWindow());
    QTRY_COMPARE(history->findChild<QListWidget*>("AssetList")->currentItem()->data(Qt::UserRole),
                 QVariant("G-7"));
    QTRY_COMPARE(history->findChild<QTableWidget*>("TestTable")->rowCount(), 10);
  }

  // Delete Test... and Delete Asset... ask first; "No" keeps everything, "Yes" removes the
  // test, or the asset with its tests, from the database and from the window.
  void deletingAsksFirstAndRemovesFromTheDatabase() {
    const std::string url = "sqlite:" + dir_.filePath("delete.sqlite").toStdString();
    fillHistory(url);
    std::string error;
    const auto where = *kx::history::parseDatabaseUrl(url, error);
    kx::HistoryWindow w(where);
    auto* list = w.findChild<QListWidget*>("AssetList");
    auto* table = w.findChild<QTableWidget*>("TestTable");
    QTRY_COMPARE(list->count(), 4);
    w.showAsset("T-12");
    QTRY_COMPARE(table->rowCount(), 9);
    table->setCurrentCell(0, 0);

    QStringList asked;
    QMessageBox::StandardButton answer = QMessageBox::No;
    QTimer answering;
    connect(&answering, &QTimer::timeout, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        asked << box->text();
        box->button(answer)->click();
      }
    });
    answering.start(20);
    const auto testsOf = [&](const std::string& tag) {
      auto tests = kx::history::History::open(where).tests(tag);
      return tests ? static_cast<int>(tests->size()) : -1;
    };

    w.findChild<QPushButton*>("DeleteTest")->click();
    QTRY_COMPARE(asked.size(), 1);
    QVERIFY2(asked[0].startsWith("Delete test ") && asked[0].contains(" of T-12 (2023-09-01)?"),
             qPrintable(asked[0]));
    QTest::qWait(100);
    QCOMPARE(table->rowCount(), 9);
    QCOMPARE(testsOf("T-12"), 9);

    answer = QMessageBox::Yes;
    table->setCurrentCell(0, 0);
    w.findChild<QPushButton*>("DeleteTest")->click();
    QTRY_COMPARE(table->rowCount(), 8);
    QCOMPARE(testsOf("T-12"), 8);
    QCOMPARE(testsOf("G-7"), 9);

    w.findChild<QPushButton*>("DeleteAsset")->click();
    QTRY_COMPARE(list->count(), 3);
    QCOMPARE(asked.last(), QString("Delete the asset T-12 with its 8 tests?"));
    QCOMPARE(testsOf("T-12"), -1);
    QCOMPARE(testsOf("G-7"), 9);
    QCOMPARE(kx::history::History::open(where).assets().size(), size_t{3});
    answering.stop();
  }

 private:
  QTemporaryDir dir_;
  std::string url_;
};

int main(int argc, char** argv) {
  // The settings go to a folder of the test's own, never the user's.
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  QApplication app(argc, argv);
  HistoryWindowTest t;
  return QTest::qExec(&t, argc, argv);
}
#include "history_window_test.moc"
