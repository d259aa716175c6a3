// kx3816-cli log: headless recording with the window's rules. Connects to the bridge (or the
// simulated meter with --demo), records readings as the window would, prints each record as it
// is made, and saves the table at the end of the duration, on SIGINT or on SIGTERM.

#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "cli/Commands.h"
#include "cli/cli_common.h"
#include "cli/cli_interrupt.h"
#include "cli/cli_jsonl.h"
#include "core/Cp936.h"
#include "files/RecordFiles.h"
#include "files/RecoveryJournal.h"
#include "files/SafeWriter.h"
#include "lcd/FrameDecoder.h"
#include "link/FrameAssembler.h"
#include "link/HidrawBackend.h"
#include "link/OpenError.h"
#include "link/QtWatchdog.h"
#include "link/SimBridge.h"
#include "records/Recorder.h"
#include "records/TimeText.h"

namespace kx::cli {

extern const CommandHelp logHelp = {
    "log [--demo [FILE]] [--repeat | --no-repeat] [--interval N] [--limit N]\n"
    "    [--duration S] [--out FILE] [--decimal-separator S] [--jsonl]",
    "Record readings from the meter without the window, under the window's rules",
    "Each record is printed as it is made (No., time, value, unit, function, remark, tab-\n"
    "separated); the table is saved at the end of the duration, on Ctrl+C, SIGTERM or\n"
    "SIGHUP. A link that brings no reading is tried again once a second; standard error says\n"
    "so after 5 seconds without a reading and once more when readings come again. When the\n"
    "HID devices cannot be listed (\"too many open files\", ...), it says why, once, and\n"
    "tries again once a second. A run that recorded nothing ends with \"no reading was\n"
    "recorded\" and exit status 1.\n"
    "Options:\n"
    "  --demo [FILE]          the simulated meter instead of the bridge; FILE plays its frame\n"
    "                         texts (one a line) instead of the built-in run\n"
    "  --repeat               record every reading (the default)\n"
    "  --no-repeat            record a reading only when it changed\n"
    "  --interval N           at most one record every N seconds\n"
    "  --limit N              record at most N records\n"
    "  --duration S           end after S seconds (else at Ctrl+C, SIGTERM or SIGHUP)\n"
    "  --out FILE             save the records to FILE, in the form its extension selects\n"
    "  --decimal-separator S  the decimal symbol of the readings (the system-wide default\n"
    "                         locale's, else \".\")\n"
    "  --jsonl                print each record as one line of JSON in UTF-8 instead (no, time,\n"
    "                         datetime, value, value_text, unit, function, remark)\n"
    "Records not yet saved are journalled under $XDG_STATE_HOME/kx3816; see recover.\n",
};

namespace {

int signalPipe[2] = {-1, -1};

// How long the meter may send no frame before standard error says so.
constexpr int kSilenceSeconds = 5;

void onSignal(int) {
  const char c = 1;
  [[maybe_unused]] ssize_t n = write(signalPipe[1], &c, 1);
}

// Messages go to standard error; questions are answered No.
class CliPrompts : public Prompts {
 public:
  bool confirm(const std::string&, const std::string&) override { return false; }
  void information(const std::string&, const std::string& text) override { say(text); }
  void notice(const std::string& text) override { say(text); }
  void error(const std::string& text) override { say(text); }

 private:
  static void say(const std::string& text) {
    std::fprintf(stderr, "kx3816-cli log: %s\n", cp936ToUtf8(text).c_str());
  }
};

bool parseNumber(const std::string& text, long min, long max, long& out) {
  try {
    std::size_t used = 0;
    const long v = std::stol(text, &used);
    if (used != text.size() || v < min || v > max) return false;
    out = v;
    return true;
  } catch (...) {
    return false;
  }
}

std::string field(const RecordTable& t, std::size_t row, Field f) {
  const auto v = t.text(row, f);
  return v ? cp936ToUtf8(*v) : std::string();
}

}  // namespace

int cmdLog(const Args& args) {
  bool demo = false;
  std::string demoFile, out;
  bool repeat = true, jsonl = false;
  std::string separator = decimalSeparatorOrDot();
  long interval = -1, limit = -1, duration = -1;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](long min, long max, long& v) {
      return i + 1 < args.size() && parseNumber(args[++i], min, max, v);
    };
    if (a == "--demo") {
      demo = true;
      if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) demoFile = args[++i];
    } else if (a == "--repeat") {
      repeat = true;
    } else if (a == "--jsonl") {
      jsonl = true;
    } else if (a == "--no-repeat") {
      repeat = false;
    } else if (a == "--interval") {
      if (!value(0, 2147483647L, interval)) {
        std::fprintf(stderr, "kx3816-cli log: --interval takes a whole number of seconds\n");
        return 2;
      }
    } else if (a == "--limit") {
      if (!value(0, 2147483647L, limit)) {
        std::fprintf(stderr, "kx3816-cli log: --limit takes a whole number of records\n");
        return 2;
      }
    } else if (a == "--duration") {
      if (!value(1, 31L * 24 * 3600, duration)) {
        std::fprintf(stderr, "kx3816-cli log: --duration takes a whole number of seconds\n");
        return 2;
      }
    } else if (a == "--out" && i + 1 < args.size()) {
      out = args[++i];
    } else if (a == "--decimal-separator" && i + 1 < args.size()) {
      // Given as the terminal's UTF-8; the record texts hold code page 936 bytes.
      separator = utf8ToCp936(args[++i]);
    } else {
      std::fputs(usageText(logHelp, "log").c_str(), stderr);
      return kExitUsage;
    }
  }

  // The records go to standard output and --out, never over the frame file played nor a
  // journal.
  {
    std::vector<NamedOutput> outputs = {{"standard output", "-"}};
    if (!out.empty()) outputs.push_back({"--out", out == "-" ? "./-" : out});
    std::vector<NamedInput> inputs;
    if (!demoFile.empty()) inputs.push_back({"the frame file " + demoFile, demoFile});
    if (const auto over = outputOverInput(outputs, inputs)) {
      std::fprintf(stderr, "kx3816-cli log: %s\n", over->c_str());
      return kExitUsage;
    }
  }
  // The output must be writable before anything is recorded for it; nothing is made or changed.
  if (!out.empty()) {
    if (const int e = SafeWriter::probe(out)) {
      std::fprintf(stderr, "kx3816-cli log: cannot write %s: %s\n", out.c_str(), std::strerror(e));
      return 1;
    }
  }

  int argc = 1;
  char name[] = "kx3816-cli";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);

  std::unique_ptr<link::HidController> hid;
  if (demo) {
    std::unique_ptr<link::FrameSource> frames;
    if (!demoFile.empty()) {
      std::string error;
      frames = link::loadFrameFile(demoFile, error);
      if (!frames) {
        std::fprintf(stderr, "kx3816-cli log: %s\n", error.c_str());
        return 2;
      }
    } else {
      frames = link::makeDemoScenario();
    }
    hid = std::make_unique<link::SimBridge>(std::move(frames));
  } else {
    hid = std::make_unique<link::HidrawController>();
  }

  // The window's state and rules.
  AppState state;
  RecordTable table;
  RecordControls controls;
  Recorder recorder(state, table, controls, localTimeOfDayMs);
  recorder.setLimit(LimitItem::set10k);
  controls.repeatSet = repeat;
  if (limit >= 0) state.RecordLimit = static_cast<std::int32_t>(limit);
  if (interval >= 0) {
    controls.recordSI = true;
    controls.recordSITime = std::to_string(interval);
    if (auto error = recorder.RecordSITimeChange()) {
      std::fprintf(stderr, "kx3816-cli log: %s\n", error->c_str());
      return 2;
    }
  }
  QTimer sampInterTime;
  sampInterTime.setInterval(1000);
  QObject::connect(&sampInterTime, &QTimer::timeout, [&] { recorder.SampInterTimeTimer(); });
  sampInterTime.start();

  const TimeText timeText = TimeText::fromLocale();
  // Every record is journaled until the run ends cleanly, so that a kill loses none.
  RecoveryJournal::Options journalOptions;
  journalOptions.folder = journalFolder();
  journalOptions.kind = JournalKind::Log;
  journalOptions.timeText = timeText;
  journalOptions.onTrouble = [](const std::string& text) {
    std::fprintf(stderr, "kx3816-cli log: %s\n", text.c_str());
  };
  RecoveryJournal journal(std::move(journalOptions));
  lcd::LcdModel model;
  lcd::FrameDecoder decoder(model, state);
  decoder.setDecimalSeparator(separator);
  QTimer timer2;
  timer2.setInterval(1000);
  link::QtWatchdog watchdog(timer2);
  // Said once on standard error: no frame for a while (bridge gone, meter off, link down), and
  // again when frames come back.
  const TimeText clock("%H:%M:%S");
  std::int32_t lastFrameMs = localTimeOfDayMs();
  bool silent = false;
  int toldListError = 0;  // the cause of a device list not read, once said
  QTimer silence;
  silence.setSingleShot(true);
  silence.setInterval(std::chrono::seconds(kSilenceSeconds));
  QObject::connect(&silence, &QTimer::timeout, [&] {
    silent = true;
    std::fprintf(stderr, "kx3816-cli log: no readings from the meter since %s; retrying\n",
                 clock.text(lastFrameMs).c_str());
  });
  decoder.setRestartWatchdog([&] {
    watchdog.restart();
    if (hid->listError() == 0) toldListError = 0;
    lastFrameMs = localTimeOfDayMs();
    if (silent) {
      silent = false;
      std::fprintf(stderr, "kx3816-cli log: readings from the meter again since %s\n",
                   clock.text(lastFrameMs).c_str());
    }
    silence.start();
  });
  // A reader that goes away (a closed pipe) ends the run as Ctrl+C does, and the records are
  // still saved: no SIGPIPE, the failed write says it.
  signal(SIGPIPE, SIG_IGN);
  bool outputClosed = false;
  auto flushed = [&] {
    if (std::fflush(stdout) == 0 || outputClosed) return;
    outputClosed = true;
    std::fprintf(stderr, "kx3816-cli log: standard output closed, recording ends\n");
    QCoreApplication::quit();
  };
  decoder.setRecordStep([&] {
    if (recorder.INDataToTable(1) != RecordOutcome::Recorded) return;
    const std::size_t row = table.count() - 1;
    journal.append(table.fields(row));
    if (jsonl) {
      const std::string line = recordJsonLine(table, row, timeText, separator, std::time(nullptr));
      std::fputs((line + "\n").c_str(), stdout);
      flushed();
      return;
    }
    const auto no = table.no(row);
    const auto ms = table.timeMs(row);
    std::printf("%d\t%s\t%s\t%s\t%s\t%s\n", no ? *no : 0, ms ? timeText.text(*ms).c_str() : "",
                field(table, row, Field::Value).c_str(), field(table, row, Field::Unit).c_str(),
                field(table, row, Field::V_Range).c_str(),
                field(table, row, Field::I_Range).c_str());
    flushed();
  });

  CliPrompts prompts;
  link::LinkController link(
      *hid, watchdog, prompts,
      [&](link::HidDevice&, std::uint8_t id, const std::uint8_t* data, std::uint16_t size) {
        int pauseMs = 0;
        try {
          link::takeReport(state, id, data, size, [&](const std::string& frame) {
            pauseMs = decoder.ShowDataTarn(frame).pauseMs;
          });
        } catch (const std::exception& e) {
          prompts.error(e.what());
        }
        return std::chrono::milliseconds(pauseMs);
      });
  // A device list that cannot be read while the link is down is said once (the ticks come
  // once a second), and again only after a list was read.
  QObject::connect(&timer2, &QTimer::timeout, [&] {
    link.Timer2Timer();
    const int listError = hid->listError();
    if (listError != 0 && listError != toldListError)
      prompts.error(link::listErrorMessage(listError, true));
    toldListError = listError;
  });
  hid->setDeviceChangeHandler([&] { link.HidCtlDeviceChange(); });

  // SIGINT, SIGTERM and SIGHUP end the run through the event loop.
  if (pipe(signalPipe) != 0) {
    std::perror("kx3816-cli log: pipe");
    return 1;
  }
  QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&] {
    char c;
    [[maybe_unused]] ssize_t n = read(signalPipe[0], &c, 1);
    QCoreApplication::quit();
  });
  handleSignalsWith(onSignal);  // SIGINT, SIGTERM and SIGHUP

  link.Panel2Click();  // Connect; a reason it could not open the bridge is said already
  toldListError = link.listError();
  int rc = 0;
  if (link.model().Panel2Caption != link::kDisconnect) {
    std::fprintf(stderr, "kx3816-cli log: the bridge could not be connected\n");
    rc = 1;
  } else {
    lastFrameMs = localTimeOfDayMs();
    silence.start();
    if (duration > 0)
      QTimer::singleShot(std::chrono::seconds(duration), [] { QCoreApplication::quit(); });
    app.exec();
    silence.stop();
    link.Panel2Click();  // Disconnect
  }
  link.shutDown();
  // A signal during the final save ends the program as other commands end: its temporary file
  // goes, the journal keeps the records.
  handleInterrupts();
  signal(SIGPIPE, SIG_DFL);
  close(signalPipe[0]);
  close(signalPipe[1]);

  if (!out.empty()) {
    if (auto error = saveRecordFile(table, out)) {
      std::fprintf(stderr, "kx3816-cli log: %s\n", cp936ToUtf8(*error).c_str());
      // Not a clean end: the records stay in the journal.
      journal.close(false);
      if (!table.empty())
        std::fprintf(stderr,
                     "kx3816-cli log: the records are kept; kx3816-cli recover OUT writes "
                     "them to a file\n");
      return 1;
    }
  }
  if (rc == 0 && table.empty()) {
    std::fprintf(stderr, "kx3816-cli log: no reading was recorded\n");
    rc = 1;
  }
  return rc;
}

}  // namespace kx::cli
