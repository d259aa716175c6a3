// The main window's recovery: the journal of unsaved records, and at start the question about
// the records that earlier runs ended without saving.

#include <QMetaObject>
#include <QPointer>

#include "app/TFrmTest.h"
#include "files/LeftJournals.h"
#include "files/RecoveryJournal.h"

namespace kx {
namespace {

std::string recordsText(size_t n) {
  return std::to_string(n) + (n == 1 ? " record" : " records");
}

// "12 records of 12/12/26, from 21:03:04 to 21:45:10", across midnight "12 records from
// 12/12/26 23:03:04 to 12/13/26 01:45:10", and the lines that did not read: " (1 damaged line
// skipped: line 5)". A journal in which no record reads: "0 records of 12/12/26: its journal
// of 180 bytes, FILE, is damaged (2 damaged lines skipped: lines 2, 3)"
std::string describe(const LeftJournal& j, const TimeText& tt) {
  if (j.count() == 0)
    return recordsText(0) + " of " + j.lastDate() + ": its journal of " + std::to_string(j.size()) +
           " bytes, " + j.path() + ", is damaged (" + j.damagedText() + ")";
  std::string s = recordsText(j.count());
  if (j.firstMs() && j.lastMs() && j.firstDate() != j.lastDate())
    s += " from " + j.firstDate() + " " + tt.text(*j.firstMs()) + " to " + j.lastDate() + " " +
         tt.text(*j.lastMs());
  else if (j.firstMs() && j.lastMs())
    s += " of " + j.lastDate() + ", from " + tt.text(*j.firstMs()) + " to " + tt.text(*j.lastMs());
  else
    s += " of " + j.lastDate();
  if (j.damagedCount() > 0) s += " (" + j.damagedText() + ")";
  return s;
}

}  // namespace

void TFrmTest::startJournal(const std::string& folder) {
  journalFolder_ = folder;
  RecoveryJournal::Options options;
  options.folder = folder;
  options.kind = JournalKind::Window;
  // The writer thread reports; the message box opens on the GUI thread, while recording goes on.
  QPointer<TFrmTest> self(this);
  options.onTrouble = [self](const std::string& text) {
    QMetaObject::invokeMethod(
        self.data(),
        [self, text] {
          if (self) self->prompts_->failure("Warning", text);
        },
        Qt::QueuedConnection);
  };
  journal_ = std::make_unique<RecoveryJournal>(std::move(options));
}

void TFrmTest::offerRecovery() {
  const TimeText tt = TimeText::fromLocale();
  auto left = claimLeftJournals(journalFolder_, tt);
  if (left.empty()) return;
  size_t total = 0;
  for (const auto& j : left) total += j->count();
  std::string text;
  if (left.size() == 1) {
    text = "The last run ended without saving " + describe(*left.front(), tt) + ".";
  } else {
    text = "Earlier runs ended without saving " + recordsText(total) + ":";
    for (const auto& j : left) text.append("\n").append(describe(*j, tt));
  }
  text +=
      "\n\nOpen them now, keep them for later (kx3816-cli recover also writes them to a file), "
      "or discard them?";
  enum { Open, Keep, Discard };
  const size_t choice =
      prompts_->choose(kAppTitle, text, {"Open", "Keep for later", "Discard"}, Keep);
  if (choice == Open) {
    // Appended as Open Data appends a text file. Their journals become part of this window's
    // as they are, still claimed: no record is ever in two journals, so no kill offers one
    // twice, nor loses one.
    cds1_.disableControls();
    for (const auto& j : left) j->loadInto(cds1_);
    cds1_.enableControls();
    if (journal_) {
      journal_->takeOver(std::move(left));
    } else {
      for (const auto& j : left) j->retire();
    }
  } else if (choice == Discard) {
    for (const auto& j : left) j->remove();
  }
}

}  // namespace kx
