// The window on the real HID backend, driven from outside: started by the hidraw harness inside
// its emulated system.
//   window_probe list          prints the device list and the window's choice, then ends
//   window_probe run SECONDS   clicks Connect, then prints every change of the record count and
//                              of the button caption ("t=MS records=N caption=TEXT"), and at
//                              the end the messages shown ("messages=N")

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/TFrmTest.h"
#include "app/widgets/PanelButton.h"
#include "tests/support/FakePrompts.h"

using namespace kx;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const std::string mode = argc > 1 ? argv[1] : "";
  AppState state;
  test::FakePrompts prompts;
  TFrmTest w(state, &prompts, nullptr, nullptr);
  const auto& model = w.linkControl().model();
  if (mode == "list") {
    for (const auto& e : model.DevListBox) std::printf("entry %s\n", e.text.c_str());
    std::printf("selected %d\n", model.ItemIndex);
    return 0;
  }
  if (mode != "run" || argc < 3) {
    std::fprintf(stderr, "usage: window_probe list | run SECONDS\n");
    return 2;
  }
  const int seconds = std::atoi(argv[2]);
  w.show();
  auto* panel2 = w.findChild<PanelButton*>("Panel2");
  if (!panel2) return 3;
  QTest::mouseClick(panel2, Qt::LeftButton);

  QElapsedTimer clock;
  clock.start();
  std::size_t lastCount = static_cast<std::size_t>(-1);
  QString lastCaption;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const std::size_t n = w.cds1().count();
    if (n != lastCount || panel2->text() != lastCaption) {
      lastCount = n;
      lastCaption = panel2->text();
      std::printf("t=%lld records=%zu caption=%s\n", static_cast<long long>(clock.elapsed()), n,
                  lastCaption.toUtf8().constData());
      std::fflush(stdout);
    }
  });
  poll.start();
  QTimer::singleShot(seconds * 1000, [] { QApplication::quit(); });
  app.exec();
  std::printf("messages=%zu\n", prompts.shown.size());
  for (const auto& s : prompts.shown) std::printf("message %s\n", s.text.c_str());
  std::fflush(stdout);
  // Closing does not take the link down; the window's end stops the read thread.
  return 0;
}
