// The window recording from the simulated meter with its recovery journal, as the program runs
// it: the journal in journalFolder(). Prints every record the grid shows, one line each, as
// `kx3816-cli log` prints them, until it is killed (or SECONDS have passed).
//   journal_window_probe SECONDS
// With --open it records nothing: it answers the start question about the records earlier runs
// left with Open, as the program asks it once the window shows, and prints "asking" before and
// "opened N" (the records in the table) after.
//   journal_window_probe SECONDS --open

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/TFrmTest.h"
#include "core/Cp936.h"
#include "files/LeftJournals.h"
#include "link/SimBridge.h"
#include "records/TimeText.h"
#include "tests/support/FakePrompts.h"

using namespace kx;

namespace {

std::string text(const RecordTable& t, size_t row, Field f) {
  const auto v = t.text(row, f);
  return v ? cp936ToUtf8(*v) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  const bool open = argc > 2 && std::string(argv[2]) == "--open";
  AppState state;
  test::FakePrompts prompts;
  TFrmTest w(state, &prompts, nullptr, std::make_unique<link::SimBridge>(link::makeDemoScenario()));
  w.startJournal(journalFolder());
  w.show();
  if (open) {
    prompts.choices = {0};  // Open
    QTimer::singleShot(0, &w, [&w] {
      std::printf("asking\n");
      std::fflush(stdout);
      w.offerRecovery();
      std::printf("opened %zu\n", w.cds1().count());
      std::fflush(stdout);
    });
    QTimer::singleShot(seconds * 1000, [] { QApplication::quit(); });
    return app.exec();
  }
  w.Panel2Click();  // Connect

  const TimeText timeText = TimeText::fromLocale();
  const RecordTable& table = w.cds1();
  size_t printed = 0;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (; printed < table.count(); ++printed) {
      const auto no = table.no(printed);
      const auto ms = table.timeMs(printed);
      std::printf("%d\t%s\t%s\t%s\t%s\t%s\n", no ? *no : 0, ms ? timeText.text(*ms).c_str() : "",
                  text(table, printed, Field::Value).c_str(),
                  text(table, printed, Field::Unit).c_str(),
                  text(table, printed, Field::V_Range).c_str(),
                  text(table, printed, Field::I_Range).c_str());
    }
    std::fflush(stdout);
  });
  poll.start();
  QTimer::singleShot(seconds * 1000, [] { QApplication::quit(); });
  app.exec();
  for (const auto& s : prompts.shown) std::fprintf(stderr, "message %s\n", s.text.c_str());
  return 0;
}
