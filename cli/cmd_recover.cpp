// kx3816-cli recover [OUT [ID] | --damaged]: the records that programs ended without saving
// (a crash, a kill, a power cut). Without OUT it lists the journals no running program holds;
// with OUT it writes the newest one (or ID) as a record file, in the form OUT's extension
// selects, and removes the journal once that file is written. It never writes over a journal.
// --damaged lists the journals kept aside because lines of them did not read.

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <ctime>

#include "cli/Commands.h"
#include "cli/cli_common.h"
#include "files/LeftJournals.h"
#include "files/RecordFiles.h"

namespace kx::cli {

extern const CommandHelp recoverHelp = {
    "recover [OUT [ID] | --damaged]",
    "List the records that programs ended without saving, or write them to a record file",
    "Every running kx3816 window and kx3816-cli log journals the records no save holds yet\n"
    "under $XDG_STATE_HOME/kx3816 (~/.local/state/kx3816). Without OUT, one line for each\n"
    "journal that no running program holds: id, records, date, first and last time (the\n"
    "last with its date when that differs), and window or log (tab-separated).\n"
    "A line of a journal that does not read costs that line only: standard error names it\n"
    "(\"1 damaged line skipped: line 5\", the header being line 1), and the journal is kept\n"
    "as ID.txt.damaged once its records are written. A journal in which no record reads is\n"
    "listed with 0 records, and standard error gives its size and file; it stays as it is.\n"
    "Arguments:\n"
    "  OUT        write the newest journal's records to OUT, in the form its extension\n"
    "             selects (.xls or .txt tab-separated text, .xml XML data packet; - is text\n"
    "             on standard output); the journal is removed once OUT is written, but\n"
    "             for - on a terminal, which keeps no copy. An OUT in the journal folder or\n"
    "             that is a journal by another name, and - with standard output open on a\n"
    "             journal, are refused (exit status 2)\n"
    "  ID         the journal to write instead of the newest\n"
    "  --damaged  list the journals kept as damaged: file, size in bytes, date and time of\n"
    "             the last change (tab-separated). Their records that read were written\n"
    "             when they were recovered; open one in a text editor to read its damaged\n"
    "             lines, and remove it (rm FILE) once it is no longer needed\n",
};

namespace {

// The journals kept as damaged, one a line, and what to do with them.
int listDamaged(const std::string& folder, const TimeText& timeText) {
  const auto damaged = damagedJournals(folder);
  for (const DamagedJournal& d : damaged) {
    const std::time_t t = static_cast<std::time_t>(d.modifiedNs / 1'000'000'000);
    std::tm tm{};
    localtime_r(&t, &tm);
    const int32_t ms = (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec) * 1000;
    std::printf("%s\t%llu\t%s\t%s\n", d.path.c_str(), static_cast<unsigned long long>(d.size),
                shortDateText(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday).c_str(),
                timeText.text(ms).c_str());
  }
  if (!damaged.empty())
    std::fputs(
        "kx3816-cli recover: the records of these journals that read were written when they "
        "were recovered; open one in a text editor to read its damaged lines, and remove it "
        "(rm FILE) once it is no longer needed\n",
        stderr);
  return 0;
}

}  // namespace

int cmdRecover(const Args& args) {
  const bool damagedOnly = args.size() == 1 && args[0] == "--damaged";
  if (args.size() > 2 || (!args.empty() && args[0].rfind("--", 0) == 0 && !damagedOnly)) {
    std::fputs(usageText(recoverHelp, "recover").c_str(), stderr);
    return kExitUsage;
  }
  const std::string folder = journalFolder();
  // Written over, a journal would lose its own records or another run's; standard output by
  // the file it is open on (`recover - >> JOURNAL`).
  const bool toStdout = !args.empty() && args[0] == "-";
  if (!args.empty() && !damagedOnly && outputInJournalFolder(folder, args[0], toStdout)) {
    std::fprintf(stderr,
                 "kx3816-cli recover: %s is in the journal folder %s or is a journal there; "
                 "write the records to a file elsewhere\n",
                 toStdout ? "standard output" : args[0].c_str(), folder.c_str());
    return kExitUsage;
  }
  // Journals hold times as the user's LC_TIME writes them, as saved text files do.
  std::setlocale(LC_TIME, "");
  const TimeText timeText = TimeText::fromLocale();
  if (damagedOnly) return listDamaged(folder, timeText);
  auto journals = claimLeftJournals(folder, timeText);
  const auto sayDamaged = [](const LeftJournal& j) {
    if (j.count() == 0)
      std::fprintf(stderr,
                   "kx3816-cli recover: %s: no record reads in its %llu bytes (%s); it stays as "
                   "%s\n",
                   j.id().c_str(), static_cast<unsigned long long>(j.size()),
                   j.damagedText().c_str(), j.path().c_str());
    else if (j.damagedCount() > 0)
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

  // The newest with a record that reads.
  LeftJournal* chosen = nullptr;
  for (const auto& j : journals)
    if (j->count() > 0) chosen = j.get();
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
    for (const auto& j : journals) sayDamaged(*j);
    return 1;
  }
  if (chosen->count() == 0) {
    // Nothing to write; the file stays for a look at it.
    sayDamaged(*chosen);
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
  // A terminal keeps no copy: the records were shown there, and their journal stays for a file.
  if (toStdout && ::isatty(STDOUT_FILENO)) {
    std::fprintf(stderr,
                 "kx3816-cli recover: shown, not saved: the journal %s stays (kx3816-cli recover "
                 "OUT writes it to a file)\n",
                 chosen->id().c_str());
    return 0;
  }
  if (!chosen->retire())
    std::fprintf(stderr, "kx3816-cli recover: the journal %s could not be removed\n",
                 chosen->path().c_str());
  else if (chosen->damagedCount() > 0)
    std::fprintf(stderr, "kx3816-cli recover: the journal is kept as %s\n",
                 chosen->damagedPath().c_str());
  return 0;
}

}  // namespace kx::cli
