// Record > Trend in the main window: one Trend window, brought to the front when asked again;
// a click on a point, or an activated test run, selects the record in the grid; Delete Data
// empties the chart; the window goes with the main window. Its first place on the screens of
// common desktops (offscreen screens of their sizes): beside or below the main window without
// covering its LCD or grid where the screen has room, else at the screen's left edge, leaving
// Connect and Exit in sight.

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <vector>

#include "app/KxApplication.h"
#include "app/TFrmTest.h"
#include "chart/TestRunsView.h"
#include "chart/TrendView.h"
#include "chart/TrendWindow.h"
#include "tests/support/FakePrompts.h"
#include "tests/support/OffscreenScreens.h"

using kx::test::FakePrompts;

namespace {

// The screens the Trend window's first place is tried on, the main window in the middle of
// each (where it opens): whether the screen has room for the Trend window clear of the main
// window's LCD and grid, and whether, without room beside or below for the chart and the runs
// side by side, it stands at its least width against the screen's left edge.
struct PlaceCase {
  kx::test::FakeScreen screen;
  bool clear;
  bool leftEdge;
};
constexpr PlaceCase kPlaces[] = {
    {{"1920x1080", 1920, 1080}, true, true},  // the usual desktop, the primary screen
    {{"2560x1440", 2560, 1440}, true, false},
    {{"1366x768", 1366, 768}, false, true},
    {{"1280x1024", 1280, 1024}, false, true},
};

QString text(const QRect& r) {
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}  // namespace

class TrendAppTest : public QObject {
  Q_OBJECT

 private slots:
  void recordMenuOpensOneTrendWindow() {
    kx::AppState state;
    FakePrompts prompts;
    QPointer<QWidget> trend;
    {
      kx::TFrmTest w(state, &prompts);
      QMenu* rec = w.findChild<QMenu*>("Rec");
      QStringList entries;
      for (QAction* a : rec->actions()) entries << a->text();
      QCOMPARE(entries, QStringList({" RecordSet", " Trend", " History"}));
      QCOMPARE(w.menuBar()->actions().size(), 1);  // still the one "Record" menu

      QAction* open = w.findChild<QAction*>("Trend");
      open->trigger();
      trend = w.trendWindow();
      QVERIFY(trend);
      QCOMPARE(trend->windowTitle(), QString("Trend"));
      QVERIFY(trend->isVisible());
      QVERIFY(!trend->isModal());
      open->trigger();
      QCOMPARE(w.trendWindow(), trend.data());
      QCOMPARE(w.findChildren<kx::TrendWindow*>().size(), 1);

      // Readings recorded appear in it; a click on one selects its row in the grid.
      state.UnitText = std::string(1, 'V');
      for (const char* v : {"1.000", "2.000", "3.000", "4.000"}) {
        state.ReadingText = v;
        QCOMPARE(w.INDataToTable(1), kx::RecordOutcome::Recorded);
      }
      auto* window = static_cast<kx::TrendWindow*>(trend.data());
      window->catchUp();
      QCOMPARE(window->series().rows(), size_t(4));
      emit window->view()->recordClicked(1);
      auto* grid = w.findChild<QTableView*>("DBGrid1");
      QCOMPARE(grid->currentIndex().row(), 1);

      // A test run activated in the list beside the chart selects its first record. (The
      // readings above were recorded under the meter's IR function: a run of their own.)
      for (int i = 0; i <= 20; ++i)
        w.cds1().append(5 + i, 36'000'000 + i * 1000, std::to_string(100 + i), "M\xA6\xB8",
                        "IR:1000V 40G\xA6\xB8", "Timed");
      window->catchUp();
      QCOMPARE(window->testRuns()->runs().size(), size_t(2));
      QCOMPARE(window->testRuns()->runs()[1].firstRow, size_t(4));
      QTableWidget* runs = window->testRuns()->list();
      emit runs->activated(runs->model()->index(1, 0));
      QCOMPARE(grid->currentIndex().row(), 4);

      // Delete Data empties the chart.
      prompts.answers = {true};
      w.ClearRClick();
      QCOMPARE(window->series().rows(), size_t(0));
      QVERIFY(window->series().chart().empty());
      QVERIFY(window->testRuns()->runs().empty());

      // Closed, it is gone; the menu opens a new one.
      trend->close();
      QTRY_VERIFY(!trend);
      open->trigger();
      trend = w.trendWindow();
      QVERIFY(trend);
    }
    // Exit: it went with the main window, before the table it watched.
    QVERIFY(!trend);
  }

  // The first open of the Trend window never covers the main window's LCD or grid where the
  // screen has room for it; where it has no room beside or below, the Trend window stands at
  // its least width against the screen's left edge; the main window's Connect and Exit stay in
  // sight on each.
  void trendFirstOpensBesideTheMainWindow() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    QCOMPARE(screens.size(), qsizetype(std::size(kPlaces)));
    for (const PlaceCase& c : kPlaces) {
      QScreen* screen = nullptr;
      for (QScreen* s : screens)
        if (s->name() == QLatin1String(c.screen.name)) screen = s;
      QVERIFY2(screen, c.screen.name);
      QSettings(QSettings::NativeFormat, QSettings::UserScope, "kx3816", "kx3816")
          .remove(QStringLiteral("Trend"));
      kx::AppState state;
      FakePrompts prompts;
      kx::TFrmTest w(state, &prompts);
      w.move(screen->geometry().topLeft() + QPoint(10, 10));
      w.show();
      QVERIFY(QTest::qWaitForWindowExposed(&w));
      const QRect desk = screen->availableGeometry();
      QCOMPARE(w.screen(), screen);
      QVERIFY(qAbs(w.frameGeometry().center().x() - desk.center().x()) <= 1);
      w.findChild<QAction*>("Trend")->trigger();
      QWidget* trend = w.trendWindow();
      QVERIFY(trend);
      QVERIFY(QTest::qWaitForWindowExposed(trend));
      const QRect t = trend->frameGeometry();
      const auto onScreen = [&w](const char* name) {
        const QWidget* part = w.findChild<QWidget*>(name);
        return part ? QRect(part->mapToGlobal(QPoint(0, 0)), part->size()) : QRect();
      };
      const QString where =
          QStringLiteral("%1: Trend window at %2, main window at %3")
              .arg(QString::fromLatin1(c.screen.name), text(t), text(w.frameGeometry()));
      QVERIFY2(desk.contains(t), qPrintable(where));
      std::vector<const char*> inSight = {"Panel2", "Panel3"};            // Connect, Exit
      if (c.clear) inSight.insert(inSight.end(), {"Panel4", "DBGrid1"});  // the LCD, the grid
      for (const char* part : inSight)
        QVERIFY2(!onScreen(part).isEmpty() && !t.intersects(onScreen(part)),
                 qPrintable(where + QStringLiteral(" covers %1 at %2")
                                        .arg(QString::fromLatin1(part), text(onScreen(part)))));
      if (c.leftEdge) {
        QVERIFY2(t.left() == desk.left(), qPrintable(where));
        const int frame = t.width() - trend->geometry().width();
        QVERIFY2(t.width() == trend->minimumWidth() + frame, qPrintable(where));
      } else {
        QVERIFY2(!t.intersects(w.frameGeometry()), qPrintable(where));
      }
    }
  }
};

int main(int argc, char** argv) {
  QTemporaryDir config;  // the Trend window's settings: never the user's
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  kx::test::FakeScreen screens[std::size(kPlaces)];
  for (size_t i = 0; i < std::size(kPlaces); ++i) screens[i] = kPlaces[i].screen;
  if (!kx::test::useOffscreenScreens(config.path(), screens)) return 1;
  kx::KxApplication app(argc, argv);
  TrendAppTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "trend_app_test.moc"
