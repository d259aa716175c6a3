#include "cli/cli_interrupt.h"

#include <signal.h>
#include <unistd.h>

#include "files/SaveBatch.h"
#include "files/TemporaryFiles.h"

namespace kx::cli {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
// The signals ignored when the program started (nohup, a background job): they stay ignored.
bool ignoredAtStart[3] = {};
bool startLooked = false;

void onInterrupt(int sig) {
  if (SaveBatch::committing()) return;
  removeTemporaryFiles();
  ::_exit(128 + sig);
}

}  // namespace

void handleSignalsWith(void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  for (const int sig : kSignals) sigaddset(&sa.sa_mask, sig);
  for (int i = 0; i < 3; ++i) {
    if (!startLooked) {
      struct sigaction old {};
      ignoredAtStart[i] = sigaction(kSignals[i], nullptr, &old) == 0 && old.sa_handler == SIG_IGN;
    }
    if (!ignoredAtStart[i]) sigaction(kSignals[i], &sa, nullptr);
  }
  startLooked = true;
}

void handleInterrupts() {
  handleSignalsWith(onInterrupt);
}

}  // namespace kx::cli
