// kx3816: the window. `--demo` connects it to a simulated meter instead of the real bridge;
// `--demo FILE` plays the frame texts of FILE (one a line). A record file named on the command
// line is opened at start, as Open Data would open it.

#include <QTimer>
#include <cstdio>
#include <memory>

#include "app/KxApplication.h"
#include "app/StartArguments.h"
#include "app/TFrmTest.h"
#include "files/LeftJournals.h"
#include "link/SimBridge.h"

int main(int argc, char** argv) {
  kx::AppState state;  // start values before any window exists; outlives the window
  kx::KxApplication app(argc, argv);

  const kx::StartArguments start = kx::parseStartArguments(app.arguments().mid(1));
  if (!start.error.empty()) {
    std::fprintf(stderr, "kx3816: %s\nusage: kx3816 [--demo [FRAMES]] [RECORD-FILE]\n",
                 start.error.c_str());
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
    rc = app.exec();
    app.setErrorPrompts(nullptr);
  }
  return rc;
}
