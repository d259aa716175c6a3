// The window with the simulated bridge: Connect, frames flow, the replica follows, records
// appear; Disconnect stops it; unplug and replug recover by themselves.

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QThread>
#include <cerrno>

#include "app/TFrmTest.h"
#include "app/widgets/PanelButton.h"
#include "link/SimBridge.h"
#include "tests/support/FakePrompts.h"

using namespace kx;

class LinkWindowTest : public QObject {
  Q_OBJECT

  struct Window {
    AppState state;
    test::FakePrompts prompts;
    link::SimBridge* sim = nullptr;
    std::unique_ptr<TFrmTest> w;
    explicit Window(std::unique_ptr<link::SimBridge> bridge = nullptr) {
      if (!bridge) bridge = std::make_unique<link::SimBridge>(link::makeDemoScenario());
      sim = bridge.get();
      sim->setFramePeriod(std::chrono::milliseconds(150));
      w = std::make_unique<TFrmTest>(state, &prompts, nullptr, std::move(bridge));
      w->setFramePauseMs(0);
    }
    PanelButton* panel2() const { return w->findChild<PanelButton*>("Panel2"); }
    void clickPanel2() { QTest::mouseClick(panel2(), Qt::LeftButton); }
  };

 private slots:
  void startsDisconnectedWithTheBridgeSelected() {
    Window win;
    QCOMPARE(win.panel2()->text(), QString("Connect"));
    QVERIFY(!win.w->timer2().isActive());
    QCOMPARE(win.w->linkControl().model().ItemIndex, 0);
    QCOMPARE(win.w->linkControl().model().DevListBox.at(0).text, std::string("USB to Serial"));
    QVERIFY(!win.sim->sending());
  }

  void connectMakesFramesFlowAndRecordsAppear() {
    Window win;
    win.clickPanel2();
    QCOMPARE(win.panel2()->text(), QString("Disconnect"));
    QVERIFY(win.sim->sending());
    QTRY_VERIFY_WITH_TIMEOUT(win.w->cds1().count() >= 3, 30000);
    QVERIFY(win.w->timer2().isActive());
    QVERIFY(win.prompts.shown.empty());
    // The first demo frames are DC volts: the replica shows the DC sign and the unit V.
    QCOMPARE(win.state.UnitText, std::string("V"));
    const auto no0 = win.w->cds1().no(0);
    QVERIFY(no0.has_value());
    QCOMPARE(*no0, 1);

    win.clickPanel2();  // Disconnect
    QCOMPARE(win.panel2()->text(), QString("Connect"));
    QVERIFY(!win.w->timer2().isActive());
    QVERIFY(!win.w->linkControl().model().USBCon);
    const std::size_t rows = win.w->cds1().count();
    QTest::qWait(400);
    QCOMPARE(win.w->cds1().count(), rows);
  }

  void unplugAndReplugRecoverWithoutAClick() {
    Window win;
    win.clickPanel2();
    QTRY_VERIFY_WITH_TIMEOUT(win.w->cds1().count() >= 1, 30000);
    win.sim->unplug();
    QCOMPARE(win.w->linkControl().model().ItemIndex, -1);
    QTest::qWait(300);
    win.sim->plug();
    const std::size_t rows = win.w->cds1().count();
    // The watchdog brings the link up again on the new device object within two ticks.
    QTRY_VERIFY_WITH_TIMEOUT(win.w->cds1().count() > rows + 2, 30000);
    QCOMPARE(win.panel2()->text(), QString("Disconnect"));
    QVERIFY(win.prompts.shown.empty());
  }

  void connectWithoutABridgeSaysSo() {
    Window win;
    win.sim->unplug();
    win.clickPanel2();
    QCOMPARE(win.prompts.shown.size(), std::size_t(1));
    QCOMPARE(win.prompts.shown[0].caption, std::string("Information"));
    QCOMPARE(win.prompts.shown[0].text, std::string(link::kNotConnectedMessage));
    QCOMPARE(win.panel2()->text(), QString("Connect"));
  }

  // The devices cannot be listed (too many open files, ...): Connect says why, not that the
  // cable is out, once; the link keeps trying and comes up when a scan lists the bridge. The
  // next Connect with the list still unread says it again.
  void connectWhenTheDevicesCannotBeListedSaysWhyOncePerConnect_data() {
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("told");
    QTest::newRow("too many open files")
        << EMFILE
        << "The HID devices could not be listed: too many open files. Trying again once a "
           "second.";
    QTest::newRow("no memory") << ENOMEM
                               << "The HID devices could not be listed: Cannot allocate memory. "
                                  "Trying again once a second.";
    QTest::newRow("no access") << EACCES
                               << "The HID devices could not be listed: no access to the "
                                  "system's device list. Trying again once a second.";
  }
  void connectWhenTheDevicesCannotBeListedSaysWhyOncePerConnect() {
    QFETCH(int, error);
    QFETCH(QString, told);
    Window win;
    win.sim->unplug();
    win.sim->setListError(error);
    win.clickPanel2();
    QCOMPARE(win.prompts.shown.size(), std::size_t(1));
    QCOMPARE(win.prompts.shown[0].kind, std::string("error"));
    QCOMPARE(QString::fromStdString(win.prompts.shown[0].text), told);
    QCOMPARE(win.panel2()->text(), QString("Disconnect"));
    QVERIFY(win.w->timer2().isActive());
    QTest::qWait(2500);  // two watchdog ticks
    QCOMPARE(win.prompts.shown.size(), std::size_t(1));

    win.sim->setListError(0);
    win.sim->plug();
    QTRY_VERIFY_WITH_TIMEOUT(win.w->cds1().count() >= 1, 30000);
    QCOMPARE(win.prompts.shown.size(), std::size_t(1));

    win.clickPanel2();  // Disconnect
    win.sim->unplug();
    win.sim->setListError(error);
    win.clickPanel2();  // Connect
    QCOMPARE(win.prompts.shown.size(), std::size_t(2));
    QCOMPARE(QString::fromStdString(win.prompts.shown[1].text), told);
  }

  void closingWhileConnectedEndsTheReadThread() {
    // The window goes while reports are flowing: its read thread goes with it, and every other
    // thread it started. The threads of this process are counted before the window is made,
    // while it is connected, and after it has gone.
    const int before = threadCount();
    auto win = std::make_unique<Window>();
    win->clickPanel2();
    QTRY_VERIFY_WITH_TIMEOUT(win->w->cds1().count() >= 1, 30000);
    const link::HidDevice* bridge = win->w->linkControl().SelectedDevice();
    QVERIFY(bridge && bridge->readThreadRunning());
    QVERIFY2(threadCount() > before, "no read thread while connected");
    win->w.reset();
    // A thread may take a moment to leave the process's list once joined. The event loop does
    // not run meanwhile: a thread left behind would hand its reports to the window that went.
    QElapsedTimer waited;
    waited.start();
    while (threadCount() != before && waited.elapsed() < 5000) QThread::msleep(5);
    QCOMPARE(threadCount(), before);
  }

 private:
  // Threads of this process.
  static int threadCount() {
    return static_cast<int>(
        QDir("/proc/self/task").entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
  }
};

QTEST_MAIN(LinkWindowTest)
#include "link_window_test.moc"
