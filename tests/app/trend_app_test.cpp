// Record > Trend in the main window: one Trend window, brought to the front when asked again;
// a click on a point, or an activated test run, selects the record in the grid; Delete Data
// empties the chart; the window goes with the main window.

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "app/KxApplication.h"
#include "app/TFrmTest.h"
#include "chart/TestRunsView.h"
#include "chart/TrendView.h"
#include "chart/TrendWindow.h"
#include "tests/support/FakePrompts.h"

using kx::test::FakePrompts;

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
};

int main(int argc, char** argv) {
  QTemporaryDir config;  // the Trend window's settings: never the user's
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  kx::KxApplication app(argc, argv);
  TrendAppTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "trend_app_test.moc"
