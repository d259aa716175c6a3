// The main window on the simulated meter (as `kx3816 --demo`), Connect pressed, with the Trend
// window open or not: prints the CPU time the process used over the measured seconds, after a
// warm-up. Run under a real X server by bench/trend-window-cpu.
//   trend_window_probe open|closed SECONDS [SCREENSHOT.png]

#include <unistd.h>

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "app/TFrmTest.h"
#include "app/widgets/PanelButton.h"
#include "link/SimBridge.h"

namespace {

// User and system CPU time of this process so far, in seconds.
double cpuSeconds() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), {});
  // Fields after the command name in parentheses: utime and stime are the 12th and 13th.
  std::size_t at = stat.rfind(')') + 2;
  for (int field = 3; field < 14; ++field) at = stat.find(' ', at) + 1;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  char* end = nullptr;
  const double utime = std::strtod(stat.c_str() + at, &end);
  const double stime = std::strtod(end, nullptr);
  return (utime + stime) / ticks;
}

}  // namespace

int main(int argc, char** argv) {
  kx::AppState state;
  QApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: trend_window_probe open|closed SECONDS [SCREENSHOT.png]\n");
    return 2;
  }
  const bool open = std::string(argv[1]) == "open";
  const int seconds = std::atoi(argv[2]);
  const QString shot = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
  constexpr int kWarmUpMs = 5000;

  kx::TFrmTest w(state, nullptr, nullptr,
                 std::make_unique<kx::link::SimBridge>(kx::link::makeDemoScenario()));
  w.show();
  QTest::mouseClick(w.findChild<kx::PanelButton*>("Panel2"), Qt::LeftButton);  // Connect
  if (open) w.findChild<QAction*>("Trend")->trigger();

  double startCpu = 0;
  size_t startRecords = 0;
  QTimer::singleShot(kWarmUpMs, [&] {
    startCpu = cpuSeconds();
    startRecords = w.cds1().count();
  });
  QTimer::singleShot(kWarmUpMs + seconds * 1000, [&] {
    const double used = cpuSeconds() - startCpu;
    std::printf("trend=%s seconds=%d cpu_s=%.3f cpu_percent=%.2f records=%zu\n", argv[1], seconds,
                used, 100.0 * used / seconds, w.cds1().count() - startRecords);
    if (!shot.isEmpty() && w.trendWindow()) {
      // The newest test run selected, its curve beside the chart.
      if (auto* runs = w.trendWindow()->findChild<QTableWidget*>("TestRunList"))
        runs->selectRow(runs->rowCount() - 1);
      // The pointer over the chart, as a user would hold it to read a value.
      auto* view = w.trendWindow()->findChild<QWidget*>("TrendView");
      const QPointF at(view->width() * 0.62, view->height() * 0.6);
      QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                       Qt::NoModifier);
      QApplication::sendEvent(view, &move);
      w.trendWindow()->grab().save(shot);
    }
    std::fflush(stdout);
    QApplication::quit();
  });
  return app.exec();
}
