// kx3816: the window. `--demo` connects it to a simulated meter instead of the real bridge;
// `--demo FILE` plays the frame texts of FILE (one a line). A record file named on the command
// line is opened at start, as Open Data would open it; `--trend [SPAN]` opens the Trend window
// at start, following the newest readings over SPAN.

#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/KxApplication.h"
#include "app/StartArguments.h"
#include "app/TFrmTest.h"
#include "files/LeftJournals.h"
#include "link/SimBridge.h"

namespace {

constexpr char kUsage[] = "usage: kx3816 [--demo [FRAMES]] [--trend [SPAN]] [RECORD-FILE]\n";

// --help and --version are answered before the toolkit starts, so they need no display.
bool answeredWithoutWindow(int argc, char** argv) {
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(kUsage, stdout);
      std::fputs(
          "The desktop companion of the KX-3816 insulation-resistance tester.\n\n"
          "  --demo [FRAMES]  a simulated meter instead of the USB bridge; FRAMES plays a file\n"
          "                   of frame texts (one 44-digit hexadecimal frame a line)\n"
          "  RECORD-FILE      open this record file (.xls, .txt, .xml) at start\n"
          "  --trend [SPAN]   open the Trend window at start, following the newest readings\n"
          "                   over SPAN: 2min (without one), 10min, 1h or all\n"
          "  --help, -h       this help; --version the version\n"
          "Qt's options (-platform NAME, -style NAME, ...) are taken as well. See kx3816(1).\n",
          stdout);
      return true;
    }
    if (!std::strcmp(argv[i], "--version")) {
      std::fputs("kx3816 " KX_VERSION "\n", stdout);
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (answeredWithoutWindow(argc, argv)) return 0;
  kx::AppState state;  // start values before any window exists; outlives the window
  kx::KxApplication app(argc, argv);

  // The arguments the toolkit left, as bytes: QApplication took its own options out of argv,
  // and its decoded arguments() would lose the bytes of a name that is no UTF-8.
  const kx::StartArguments start =
      kx::parseStartArguments(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
  if (!start.error.empty()) {
    std::fprintf(stderr, "kx3816: %s\n%s", start.error.c_str(), kUsage);
    return 2;
  }
  std::unique_ptr<kx::link::HidController> hidCtl;  // the real devices unless --demo
  if (start.demo) {
    std::unique_ptr<kx::link::FrameSource> frames;
    if (!start.demoFrames.empty()) {
      std::string error;
      frames = kx::link::loadFrameFile(start.demoFrames, error);
      if (!frames) {
        std::fprintf(stderr, "kx3816: %s\n", error.c_str());
        return 2;
      }
    } else {
      frames = kx::link::makeDemoScenario();
    }
    hidCtl = std::make_unique<kx::link::SimBridge>(std::move(frames));
  }

  int rc = 0;
  {
    kx::TFrmTest window(state, nullptr, nullptr, std::move(hidCtl));
    app.setErrorPrompts(&window.prompts());
    window.startJournal(kx::journalFolder());
    window.show();
    // Once, over the window: the records an earlier run ended without saving.
    QTimer::singleShot(0, &window, [&window] { window.offerRecovery(); });
    // Once the window is up, so that a failure's message box stands over it.
    if (!start.recordFile.empty())
      QTimer::singleShot(0, &window,
                         [&window, &start] { window.openRecordFile(start.recordFile); });
    if (start.trendSpanMs)
      QTimer::singleShot(0, &window, [&window, &start] { window.openTrend(*start.trendSpanMs); });
    rc = app.exec();
    app.setErrorPrompts(nullptr);
  }
  return rc;
}
