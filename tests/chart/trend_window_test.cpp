// The Trend window on Qt's offscreen platform: it follows the table live, zooms and pans,
// points at records and chooses them, starts afresh when the table is emptied or replaced,
// saves what it shows, and keeps its size in the settings of a test folder. Offscreen screens
// of a desktop's size and of the platform's own are side by side.

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <cstdlib>
#include <memory>

#include "chart/TestRunsView.h"
#include "chart/TrendView.h"
#include "chart/TrendWindow.h"
#include "tests/support/OffscreenScreens.h"

using kx::RecordTable;
using kx::TrendView;
using kx::TrendWindow;

namespace {

constexpr int32_t kStart = 10 * 3'600'000;  // 10:00:00

// `count` volt readings one second apart from `start` (past midnight if long enough), numbered
// on from `no`.
void appendVolts(RecordTable& t, int count, int no = 1, int32_t start = kStart) {
  for (int i = 0; i < count; ++i)
    t.append(no + i, static_cast<int32_t>((start + int64_t{i} * 1000) % kx::kMsPerDay),
             std::to_string(200 + (no + i) % 50) + ".5", "V", "", "");
}

// A timed insulation test of `seconds` + 1 readings one second apart from `start`, rising
// from 100 MΩ by 1 MΩ a second (DAR 160 / 130 = 1.23), numbered on from `no`.
void appendTest(RecordTable& t, int seconds, int no, int32_t start) {
  for (int i = 0; i <= seconds; ++i)
    t.append(no + i, start + i * 1000, std::to_string(100 + i), "M\xA6\xB8", "IR:1000V 40G\xA6\xB8",
             "Timed");
}

void wheel(QWidget* w, QPointF at, int delta) {
  QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &e);
}

// Mouse events straight to the view, as the pointer over it makes them.
void mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::NoButton,
           Qt::MouseButtons held = Qt::NoButton) {
  if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) held = button;
  QMouseEvent e(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}
void hoverAt(QWidget* w, double x, double y) {
  mouse(w, QEvent::MouseMove, QPointF(x, y));
}
void clickAt(QWidget* w, double x, double y) {
  mouse(w, QEvent::MouseButtonPress, QPointF(x, y), Qt::LeftButton);
  mouse(w, QEvent::MouseButtonRelease, QPointF(x, y), Qt::LeftButton);
}

}  // namespace

class TrendWindowTest : public QObject {
  Q_OBJECT

  RecordTable table;
  std::unique_ptr<TrendWindow> window;
  TrendView* view = nullptr;

  void open() {
    window = std::make_unique<TrendWindow>(table, ".");
    window->resize(1000, 600);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    view = window->view();
    window->catchUp();
    view->repaint();  // lays the chart out for pointing at it
  }

 private slots:
  void init() { table.clear(); }
  void cleanup() { window.reset(); }

  void titleAndSpans() {
    open();
    QCOMPARE(window->windowTitle(), QString("Trend"));
    QVERIFY(window->isWindow());
    QStringList spans;
    for (int i = 0; i < 4; ++i)
      spans << window->findChild<QToolButton*>(QStringLiteral("Span%1").arg(i))->text();
    QCOMPARE(spans, QStringList({"2 min", "10 min", "1 h", "All"}));
  }

  void followsTheNewestReadingsLive() {
    appendVolts(table, 600);  // ten minutes
    open();
    QCOMPARE(window->series().rows(), size_t(600));
    QVERIFY(view->following());
    QCOMPARE(view->range().toMs, 599'000);
    QCOMPARE(view->range().fromMs, 599'000 - 120'000);
    // New records are taken up by the window itself, and the view moves with them.
    appendVolts(table, 30, 601, kStart + 600'000);
    QTRY_COMPARE(window->series().rows(), size_t(630));
    QCOMPARE(view->range().toMs, 629'000);
    // Another span; "All" shows everything from the first record.
    window->findChild<QToolButton*>("Span1")->click();
    QCOMPARE(view->range().fromMs, 629'000 - 600'000);
    window->findChild<QToolButton*>("Span3")->click();
    QCOMPARE(view->range().fromMs, 0);
    QCOMPARE(view->range().toMs, 629'000);
    // A recording shorter than the span fills it from the left.
    table.clear();
    appendVolts(table, 10);
    window->findChild<QToolButton*>("Span0")->click();
    QTRY_COMPARE(window->series().rows(), size_t(10));
    QCOMPARE(view->range().fromMs, 0);
    QCOMPARE(view->range().toMs, 120'000);
  }

  void wheelZoomsDragPansDoubleClickFollows() {
    appendVolts(table, 600);
    open();
    const QRect r = view->rect();
    const QPointF middle(view->xOf(540'000), r.height() / 2.0);
    const double atBefore = 540'000;
    wheel(view, middle, 240);  // two notches in
    QVERIFY(!view->following());
    QVERIFY(!window->findChild<QPushButton*>("Follow")->isChecked());
    const TrendView::Range zoomed = view->range();
    QCOMPARE(zoomed.toMs - zoomed.fromMs, qint64(120'000 * 0.64 + 0.5));
    // The time under the pointer stays under it.
    view->repaint();
    QVERIFY(std::abs(view->xOf(540'000) - middle.x()) < 2);
    Q_UNUSED(atBefore);
    // Appends no longer move it.
    appendVolts(table, 20, 601, kStart + 600'000);
    QTRY_COMPARE(window->series().rows(), size_t(620));
    QCOMPARE(view->range().fromMs, zoomed.fromMs);
    // Dragging to the right goes back in time by the dragged share of the span.
    const int x0 = r.width() / 2, dx = static_cast<int>((view->xOf(560'000) - view->xOf(540'000)));
    const double y = r.height() / 2.0;
    mouse(view, QEvent::MouseButtonPress, QPointF(x0, y), Qt::LeftButton);
    mouse(view, QEvent::MouseMove, QPointF(x0 + dx / 2, y), Qt::NoButton, Qt::LeftButton);
    mouse(view, QEvent::MouseMove, QPointF(x0 + dx, y), Qt::NoButton, Qt::LeftButton);
    mouse(view, QEvent::MouseButtonRelease, QPointF(x0 + dx, y), Qt::LeftButton);
    QVERIFY(std::abs((zoomed.fromMs - view->range().fromMs) - 20'000) < 500);
    QVERIFY(!view->following());
    // Zooming out goes no further than the whole recording.
    for (int i = 0; i < 40; ++i) wheel(view, middle, -120);
    QVERIFY(view->range().toMs - view->range().fromMs <= 619'000);
    QVERIFY(view->range().fromMs >= 0);
    // Double-click, or the button, follows again.
    mouse(view, QEvent::MouseButtonDblClick, QPointF(x0, y), Qt::LeftButton);
    QVERIFY(view->following());
    QCOMPARE(view->range().toMs, 619'000);
    wheel(view, middle, 120);
    QVERIFY(!view->following());
    window->findChild<QPushButton*>("Follow")->click();
    QVERIFY(view->following());
    QVERIFY(window->findChild<QPushButton*>("Follow")->isChecked());
  }

  void hoverShowsTheNearestRecordAndAClickChoosesIt() {
    appendVolts(table, 100);
    table.append(101, kStart + 100'000, "OL", "M\xA6\xB8", "", "");  // no point to hover
    table.append(102, kStart + 101'000, "1.25", "G\xA6\xB8", "", "");
    open();
    QSignalSpy chosen(window.get(), &TrendWindow::recordChosen);
    const int y = view->height() / 3;
    // Halfway between two records, a little nearer the later one.
    hoverAt(view, view->xOf(41'700), y);
    QVERIFY(view->hover().has_value());
    QCOMPARE(view->hover()->row, size_t(42));
    QCOMPARE(view->hoverText(), QString("No. 43   10:00:42   243.5 V"));
    // The gap is passed over for the resistance after it, shown with its unit in Unicode.
    hoverAt(view, view->xOf(100'200), y);
    QCOMPARE(view->hover()->row, size_t(101));
    QCOMPARE(view->hoverText(), QString::fromUtf16(u"No. 102   10:01:41   1.25 G\u03A9"));
    clickAt(view, view->xOf(42'000) + 3, y);
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.at(0).at(0).toLongLong(), 42);
    // Off the chart: nothing hovered, and a click there chooses nothing.
    hoverAt(view, 2, y);
    QVERIFY(!view->hover().has_value());
    clickAt(view, 2, y);
    QCOMPARE(chosen.size(), 1);
  }

  void aRestingPointerPointsAtWhatMovesUnderIt() {
    appendVolts(table, 300);
    open();
    hoverAt(view, view->xOf(250'000), view->height() / 3);
    QCOMPARE(view->hover()->row, size_t(250));
    appendVolts(table, 10, 301, kStart + 300'000);  // the chart moves ten seconds left
    QTRY_COMPARE(window->series().rows(), size_t(310));
    view->repaint();
    QCOMPARE(view->hover()->row, size_t(260));
  }

  void emptiedAndReplacedTablesStartAfresh() {
    appendVolts(table, 50);
    open();
    QSignalSpy cleared(window.get(), &TrendWindow::recordsCleared);
    QSignalSpy reloaded(window.get(), &TrendWindow::recordsReloaded);
    QSignalSpy appended(window.get(), &TrendWindow::recordsAppended);
    hoverAt(view, view->xOf(20'000), view->height() / 3);
    QVERIFY(view->hover().has_value());
    table.clear();  // Delete Data
    QCOMPARE(cleared.size(), 1);
    QCOMPARE(window->series().rows(), size_t(0));
    QVERIFY(window->series().chart().empty());
    QVERIFY(!view->hover().has_value());
    // A load replaces the table: charted again in slices, without a call from outside.
    RecordTable loaded;
    appendVolts(loaded, 300'000, 1, 0);
    table.replaceWith(loaded);
    QCOMPARE(reloaded.size(), 1);
    QTRY_COMPARE(window->series().rows(), size_t(300'000));
    QCOMPARE(window->series().chart().of(kx::UnitFamily::Volts).stats.count, 300'000u);
    table.append(300'001, 5000, "1.0", "V", "", "");
    QCOMPARE(appended.size(), 1);
    QCOMPARE(appended.at(0).at(0).toLongLong(), 300'000);
    // Suspended updates end in one reset: the window catches up with everything.
    table.disableControls();
    table.append(300'002, 6000, "2.0", "V", "", "");
    table.enableControls();
    QCOMPARE(reloaded.size(), 2);
    QTRY_COMPARE(window->series().rows(), size_t(300'002));
  }

  // A span is checked only while the chart follows it; Delete Data or a load while zoomed
  // follows again at the span chosen last.
  void spansShowFollowingAndNewRecordsFollowAgain() {
    appendVolts(table, 600);
    open();
    auto* span1 = window->findChild<QToolButton*>("Span1");
    auto checked = [this] {
      QStringList on;
      for (int i = 0; i < 4; ++i)
        if (window->findChild<QToolButton*>(QStringLiteral("Span%1").arg(i))->isChecked())
          on << QString::number(i);
      return on.join(',');
    };
    span1->click();
    QCOMPARE(checked(), QString("1"));
    wheel(view, QPointF(view->width() / 2.0, view->height() / 2.0), 120);
    QVERIFY(!view->following());
    QCOMPARE(checked(), QString());
    table.clear();  // Delete Data
    QVERIFY(view->following());
    QCOMPARE(view->spanMs(), qint64(600'000));
    QCOMPARE(checked(), QString("1"));
    appendVolts(table, 900);
    QTRY_COMPARE(window->series().rows(), size_t(900));
    QCOMPARE(view->range().toMs, 899'000);
    QCOMPARE(view->range().fromMs, 899'000 - 600'000);
    // A load while zoomed the same.
    view->showRange(1000, 5000);
    QCOMPARE(checked(), QString());
    RecordTable loaded;
    appendVolts(loaded, 300);
    table.replaceWith(loaded);
    QVERIFY(view->following());
    QCOMPARE(checked(), QString("1"));
  }

  // + and - zoom, the arrow keys pan, Home follows; the span buttons and Follow take focus,
  // and Tab leaves the runs table.
  void keysZoomPanAndFollow() {
    appendVolts(table, 600);
    open();
    view->setFocus();
    const TrendView::Range before = view->range();
    QTest::keyClick(view, Qt::Key_Plus);
    QVERIFY(!view->following());
    const TrendView::Range in = view->range();
    QCOMPARE(in.toMs - in.fromMs, qint64(120'000 * 0.8 + 0.5));
    QTest::keyClick(view, Qt::Key_Minus);
    QCOMPARE(view->range().toMs - view->range().fromMs, before.toMs - before.fromMs);
    const TrendView::Range out = view->range();
    QTest::keyClick(view, Qt::Key_Left);
    QCOMPARE(view->range().fromMs, out.fromMs - 12'000);
    QTest::keyClick(view, Qt::Key_Right);
    QCOMPARE(view->range().fromMs, out.fromMs);
    QTest::keyClick(view, Qt::Key_Home);
    QVERIFY(view->following());
    for (const char* name : {"Span0", "Span3", "Follow"})
      QCOMPARE(window->findChild<QAbstractButton*>(name)->focusPolicy(), Qt::StrongFocus);
    QVERIFY(!window->testRuns()->list()->tabKeyNavigation());
  }

  // The chart is drawn once for a stretch: the pointer moving over it paints only itself.
  void thePointerMovesOverAKeptImage() {
    appendVolts(table, 600);
    open();
    view->repaint();
    const int draws = view->chartDraws();
    for (int x = 200; x < 600; x += 40) {
      hoverAt(view, x, view->height() / 3);
      view->repaint();
    }
    QVERIFY(view->hover().has_value());
    QCOMPARE(view->chartDraws(), draws);
    // Another stretch, or more records, draw it anew.
    wheel(view, QPointF(view->width() / 2.0, view->height() / 2.0), 120);
    view->repaint();
    QCOMPARE(view->chartDraws(), draws + 1);
  }

  // On a recording that runs past midnight the readout gives the day as the time axis does.
  void theReadoutOfALaterDayCarriesIt() {
    appendVolts(table, 600, 1, kx::kMsPerDay - 300'000);  // from 23:55:00
    open();
    window->findChild<QToolButton*>("Span3")->click();
    view->repaint();
    hoverAt(view, view->xOf(100'000), view->height() / 3);
    QVERIFY(view->hoverText().contains("23:56:40"));
    QVERIFY(!view->hoverText().contains("+"));
    hoverAt(view, view->xOf(500'000), view->height() / 3);
    QVERIFY2(view->hoverText().contains("00:03:20 +1d"), qPrintable(view->hoverText()));
  }

  // Opened the first time beside the window that opened it, without covering it: on the right
  // where there is room, else on the left; below it where neither side has room; else at its
  // least width against the screen's left edge, the runs under the chart where the screen is
  // high enough for them, which leaves a window in the middle of a 1920 x 1080 screen whole.
  // Opened again, it comes back where it was, as it was.
  void opensBesideItsOpener() {
    enum Place { Right, Left, Below, LeftEdge };
    const struct {
      const char* screen;
      QRect opener;  // within the screen
      Place place;
      bool stacked;  // the runs under the chart
      bool fits;     // the screen holds the window clear of the opener
    } cases[] = {
        {"1920x1080", QRect(20, 20, 300, 200), Right, false, true},
        {"1920x1080", QRect(1600, 20, 300, 200), Left, false, true},
        {"1920x1080", QRect(60, 20, 1800, 300), Below, false, true},
        // A window of the main window's size in the middle of the screen, where it opens.
        {"1920x1080", QRect(650, 267, 619, 545), LeftEdge, true, true},
        // Too low for the runs under the chart, too small for the window beside the opener.
        {"800x600", QRect(20, 20, 300, 200), LeftEdge, false, false},
    };
    for (const auto& c : cases) {
      const QString where = QStringLiteral("%1, opener at %2,%3 %4x%5")
                                .arg(c.screen)
                                .arg(c.opener.x())
                                .arg(c.opener.y())
                                .arg(c.opener.width())
                                .arg(c.opener.height());
      QSettings(QSettings::NativeFormat, QSettings::UserScope, "kx3816", "kx3816")
          .remove(QStringLiteral("Trend"));
      const QScreen* screen = nullptr;
      for (const QScreen* s : QGuiApplication::screens())
        if (s->name() == QLatin1String(c.screen)) screen = s;
      QVERIFY2(screen, c.screen);
      QWidget opener;
      opener.setGeometry(c.opener.translated(screen->geometry().topLeft()));
      opener.show();
      QVERIFY(QTest::qWaitForWindowExposed(&opener));
      QCOMPARE(opener.screen(), screen);
      const QRect desk = screen->availableGeometry();
      const QRect o = opener.frameGeometry();
      auto trend = std::make_unique<TrendWindow>(table, ".", &opener);
      trend->show();
      QVERIFY(QTest::qWaitForWindowExposed(trend.get()));
      const QRect t = trend->frameGeometry();
      const QString shown =
          where +
          QStringLiteral(": at %1,%2 %3x%4").arg(t.x()).arg(t.y()).arg(t.width()).arg(t.height());
      // (A screen smaller than the window's least size shows its left and top edges.)
      QVERIFY2(c.fits ? desk.contains(t) : desk.contains(t.topLeft()), qPrintable(shown));
      QVERIFY2(trend->stacked() == c.stacked, qPrintable(shown));
      switch (c.place) {
        case Right:
          QVERIFY2(t.left() > o.right(), qPrintable(shown));
          break;
        case Left:
          QVERIFY2(t.right() < o.left(), qPrintable(shown));
          break;
        case Below:
          QVERIFY2(t.top() > o.bottom(), qPrintable(shown));
          break;
        case LeftEdge:
          QVERIFY2(t.left() == desk.left(), qPrintable(shown));
          QVERIFY2(t.width() == trend->minimumWidth() + t.width() - trend->width(),
                   qPrintable(shown));
          break;
      }
      if (c.fits) QVERIFY2(!t.intersects(o), qPrintable(shown));
      // Closed and opened again: the same place, the runs where they were.
      trend.reset();
      trend = std::make_unique<TrendWindow>(table, ".", &opener);
      trend->show();
      QVERIFY(QTest::qWaitForWindowExposed(trend.get()));
      // (Higher than the screen, the window is moved down to show its title bar.)
      if (c.fits)
        QVERIFY2(trend->frameGeometry() == t, qPrintable(shown));
      else
        QVERIFY2(trend->frameGeometry().left() == t.left(), qPrintable(shown));
      QVERIFY2(trend->stacked() == c.stacked, qPrintable(shown));
    }
  }

  void savesTheViewAsShown() {
    appendVolts(table, 200);
    open();
    QTemporaryDir dir;
    const struct {
      const char* name;
      QByteArray magic;
    } cases[] = {{"view.png", "\x89PNG"}, {"view.svg", "<?xml"}, {"view.pdf", "%PDF"}};
    for (const auto& c : cases) {
      const QString path = dir.filePath(c.name);
      QCOMPARE(window->saveView(path), std::nullopt);
      QFile f(path);
      QVERIFY(f.open(QIODevice::ReadOnly));
      QVERIFY2(f.read(5).startsWith(c.magic), c.name);
    }
    // A folder that is not there: a message naming the file, and no file.
    const QString bad = dir.filePath("missing/view.png");
    const auto failure = window->saveView(bad);
    QVERIFY(failure.has_value());
    QVERIFY(failure->contains(bad));
    QVERIFY(!QFile::exists(bad));
  }

  // The saved picture is the one shown, the test run's shading included.
  void theSavedViewIsTheOneShown() {
    appendVolts(table, 30);
    appendTest(table, 70, 31, kStart + 30'000);
    open();
    window->findChild<QToolButton*>("Span3")->click();
    QVERIFY(!view->markedSpans().empty());
    QVERIFY(!view->shownStyle().ohmsBands.empty());
    view->repaint();
    QTemporaryDir dir;
    const QString path = dir.filePath("view.png");
    QCOMPARE(window->saveView(path), std::nullopt);
    const QImage saved = QImage(path).convertToFormat(QImage::Format_RGB32);
    const QImage shown = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(saved.size(), shown.size());
    QVERIFY(saved == shown);
  }

  void keepsItsSizeInTheSettings() {
    open();
    window->resize(977, 444);
    window.reset();  // closing it keeps its place
    const QString file =
        QSettings(QSettings::NativeFormat, QSettings::UserScope, "kx3816", "kx3816").fileName();
    QVERIFY2(file.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")), qPrintable(file));
    window = std::make_unique<TrendWindow>(table, ".");
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QCOMPARE(window->size(), QSize(977, 444));
  }

  // Beside the chart, the table's insulation test runs: shown a while after records arrive,
  // each marked on the chart; Delete Data empties the list, a load fills it again, and
  // activating a run chooses its first record.
  void testRunsBesideTheChart() {
    appendVolts(table, 5);
    open();
    auto* runs = window->testRuns();
    QVERIFY(runs);
    QCOMPARE(window->findChild<kx::TestRunsView*>("TestRunsView"), runs);
    QVERIFY(runs->isVisible());
    QVERIFY(runs->runs().empty());

    // Recorded live, after the volt readings: the test still going on is listed as far as it
    // has come, and grows as its readings arrive.
    appendTest(table, 20, 6, kStart + 10'000);
    QTRY_COMPARE(runs->runs().size(), size_t(1));
    QCOMPARE(runs->runs()[0].records, size_t(21));
    QVERIFY(!runs->runs()[0].dar);
    for (int i = 21; i <= 70; ++i)
      table.append(6 + i, kStart + 10'000 + i * 1000, std::to_string(100 + i), "M\xA6\xB8",
                   "IR:1000V 40G\xA6\xB8", "Timed");
    QTRY_COMPARE(runs->runs()[0].records, size_t(71));
    QCOMPARE(runs->runs().size(), size_t(1));
    QCOMPARE(runs->runs()[0].firstRow, size_t(5));
    QCOMPARE(runs->list()->item(0, 7)->text(), QStringLiteral("1.23"));
    QCOMPARE(view->markedSpans().size(), size_t(1));
    QCOMPARE(view->markedSpans()[0].startMs, kStart + 10'000);
    QCOMPARE(view->markedSpans()[0].lengthMs, int64_t{70'000});

    QSignalSpy chosen(window.get(), &TrendWindow::recordChosen);
    emit runs->list()->activated(runs->list()->model()->index(0, 0));
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.at(0).at(0).toLongLong(), 5);

    table.clear();  // Delete Data
    QVERIFY(runs->runs().empty());
    QCOMPARE(runs->list()->rowCount(), 0);
    QVERIFY(view->markedSpans().empty());

    RecordTable loaded;
    appendTest(loaded, 20, 1, kStart);
    appendVolts(loaded, 3, 22, kStart + 30'000);
    appendTest(loaded, 70, 25, kStart + 40'000);
    table.replaceWith(loaded);
    QTRY_COMPARE(runs->runs().size(), size_t(2));
    QCOMPARE(runs->runs()[1].firstRow, size_t(24));
    QCOMPARE(view->markedSpans().size(), size_t(2));
  }

  // Hidden, the window leaves the list alone; shown again, it shows the runs.
  void testRunsWaitWhileHidden() {
    open();
    window->hide();
    appendTest(table, 20, 1, kStart);
    QTest::qWait(1500);
    QVERIFY(window->testRuns()->runs().empty());
    window->show();
    QTRY_COMPARE(window->testRuns()->runs().size(), size_t(1));
  }

  void sidePanelGoesBesideTheChart() {
    open();
    auto* panel = new QWidget;
    panel->setObjectName("RunsPanel");
    window->addSidePanel(panel);
    QCOMPARE(panel->window(), window.get());
    QVERIFY(panel->isVisible());
  }
};

int main(int argc, char** argv) {
  // The settings go to a folder of the test's own, never the user's.
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  // A desktop's screen, the first, and one of the offscreen platform's own size.
  const kx::test::FakeScreen screens[] = {{"1920x1080", 1920, 1080}, {"800x600", 800, 600}};
  if (!kx::test::useOffscreenScreens(config.path(), screens)) return 1;
  QApplication app(argc, argv);
  TrendWindowTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "trend_window_test.moc"
