// The titles and the first position as an X11 desktop sees them: run under Xvfb on the xcb
// platform, the window's _NET_WM_NAME read back with xprop, as a window manager reads it.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/KxApplication.h"
#include "app/TFrmTest.h"

namespace {

// The title a desktop shows for a window: its _NET_WM_NAME property, or an error text.
QString desktopTitle(QWidget* w) {
  QProcess xprop;
  xprop.start("xprop", {"-id", QString::number(w->winId()), "-notype", "_NET_WM_NAME"});
  if (!xprop.waitForFinished(10000)) return "xprop did not finish";
  const QString out = QString::fromUtf8(xprop.readAllStandardOutput()).trimmed();
  // _NET_WM_NAME = "KX-3816 V1.00"
  const qsizetype open = out.indexOf('"');
  if (!out.startsWith("_NET_WM_NAME") || open < 0 || !out.endsWith('"')) return "xprop: " + out;
  return out.mid(open + 1, out.size() - open - 2);
}

}  // namespace

class WindowTitleTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QString("xcb")); }

  void mainWindowTitleAndPosition() {
    kx::AppState state;
    kx::TFrmTest w(state);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_COMPARE(desktopTitle(&w), QString("KX-3816 V1.00"));
    const QRect desk = w.screen()->availableGeometry();
    const QRect frame = w.frameGeometry();
    QVERIFY(qAbs(frame.center().x() - desk.center().x()) <= 1);
    QVERIFY(qAbs(frame.center().y() - desk.center().y()) <= 1);
  }

  void confirmationTitle() {
    kx::AppState state;
    kx::TFrmTest w(state);  // its own message boxes
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QString title;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      if (QTest::qWaitForWindowExposed(box)) title = desktopTitle(box);
      box->done(QMessageBox::No);
    });
    w.ClearRClick();
    QCOMPARE(title, QString("Confirm"));
  }

  void helpWindowTitle() {
    QTemporaryDir dir;
    QFile help(dir.filePath("mirel.hlp"));
    QVERIFY(help.open(QIODevice::WriteOnly));
    help.write("<h2><a name=\"contents\">Contents</a></h2>");
    help.close();
    kx::AppState state;
    kx::TFrmTest w(state);
    state.AppDir = QDir(dir.path()).absolutePath().toStdString() + "/";
    w.HELP1Click();
    QVERIFY(w.helpWindow());
    QVERIFY(QTest::qWaitForWindowExposed(w.helpWindow()));
    QTRY_COMPARE(desktopTitle(w.helpWindow()), QString("KX-3816 Help"));
  }
};

int main(int argc, char** argv) {
  kx::KxApplication app(argc, argv);
  WindowTitleTest t;
  return QTest::qExec(&t, argc, argv);
}

#include "window_title_test.moc"
