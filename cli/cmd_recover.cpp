// kx3816-cli recover [OUT [ID]]: the records that programs ended without saving (a crash, a
// kill, a power cut). Without OUT it lists the journals no running program holds; with OUT it
// writes the newest one (or ID) as a record file, in the form OUT's extension selects, and
// removes the journal once that file is written. It never writes over a journal.

#include <clocale>
#include <cstdio>

#include "cli/Commands.h"
#include "cli/cli_common.h"
#include "files/LeftJournals.h"
#include "files/RecordFiles.h"

namespace kx::cli {

extern const CommandHelp recoverHelp = {
    "recover [OUT [ID]]",
    "List the records that programs ended without saving, or write them to a record file",
    "Every running kx3816 window and kx3816-cli log journals the records no save holds yet\n"
    "under $XDG_STATE_HOME/kx3816 (~/.local/state/kx3816). Without OUT, one line for each\n"
    "journal that no running program holds: id, records, date, first and last time (the\n"
    "last with its date when that differs), and window or log (tab-separated).\n"
    "A line of a journal that does not read costs that line only: standard error names it\n"
    "(\"1 damaged line skipped: line 5\"), and the journal is kept as ID.txt.damaged once\n"
    "its records are written.\n"
    "Arguments:\n"
    "  OUT   write the newest journal's records to OUT, in the form its extension selects\n"
    "        (.xls or .txt tab-separated text, .xml XML data packet; - is text on standard\n"
    "        output); the journal is removed once OUT is written. An OUT in the journal\n"
    "        folder, or a journal by another name, is refused (exit status 2)\n"
    "  ID    the journal to write instead of the newest\n",
};

int cmdRecover(const Args& args) {
  if (args.size() > 2 || (!args.empty() && args[0].rfind("--", 0) == 0)) {
    std::fputs(usageText(recoverHelp, "recover").c_str(), stderr);
    return kExitUsage;
  }
  const std::string folder = journalFolder();
  // Written over, a journal would lose its own records or another run's.
  if (!args.empty() && args[0] != "-" && writesInJournalFolder(folder, args[0])) {
    std::fprintf(stderr,
                 "kx3816-cli recover: %s is in the journal folder %s or is a journal there; "
                 "write the records to a file elsewhere\n",
                 args[0].c_str(), folder.c_str());
    return kExitUsage;
  }
  // Journals hold times as the user's LC_TIME writes them, as saved text files do.
  std::setlocale(LC_TIME, "");
  const TimeText timeText = TimeText::fromLocale();
  auto journals = claimLeftJournals(folder, timeText);
  const auto sayDamaged = [](const LeftJournal& j) {
    if (j.damagedCount() > 0)
      std::fprintf(stderr, "kx3816-cli recover: %s: %s\n", j.id().c_str(), j.damagedText().c_str());
  };

  if (args.empty()) {
    // One journal a line: id, records, date, first and last time, window or log.
    for (const auto& j : journals) {
      std::string last = j->lastMs() ? timeText.text(*j->lastMs()) : std::string();
      if (!last.empty() && j->lastDate() != j->firstDate()) last = j->lastDate() + " " + last;
      std::printf("%s\t%zu\t%s\t%s\t%s\t%s\n", j->id().c_str(), j->count(), j->firstDate().c_str(),
                  j->firstMs() ? timeText.text(*j->firstMs()).c_str() : "", last.c_str(),
                  journalKindName(j->kind()));
      sayDamaged(*j);
    }
    return 0;  // none: no line, as ls lists an empty folder
  }

  LeftJournal* chosen = journals.empty() ? nullptr : journals.back().get();
  if (args.size() == 2) {
    chosen = nullptr;
    for (const auto& j : journals)
      if (j->id() == args[1]) chosen = j.get();
    if (!chosen) {
      std::fprintf(stderr,
                   "kx3816-cli recover: no journal %s without a running program (see "
                   "kx3816-cli recover)\n",
                   args[1].c_str());
      return 1;
    }
  }
  if (!chosen) {
    std::fprintf(stderr, "kx3816-cli recover: no unsaved records\n");
    return 1;
  }
  RecordTable table;
  chosen->loadInto(table);
  SaveOptions options;
  options.timeText = timeText;
  if (auto failure = saveRecordFile(table, outputPath(args[0]), options)) {
    std::fprintf(stderr, "kx3816-cli recover: %s\n", failure->c_str());
    return 1;
  }
  // Written: quiet, but for what was not there to write.
  sayDamaged(*chosen);
  if (!chosen->retire())
    std::fprintf(stderr, "kx3816-cli recover: the journal %s could not be removed\n",
                 chosen->path().c_str());
  else if (chosen->damagedCount() > 0)
    std::fprintf(stderr, "kx3816-cli recover: the journal is kept as %s\n",
                 chosen->damagedPath().c_str());
  return 0;
}

}  // namespace kx::cli
