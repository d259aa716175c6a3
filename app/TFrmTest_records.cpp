// The main window's recording operations: the recording step, the interval box and its
// countdown, the record limit menu and Delete Data.

#include "app/TFrmTest.h"
#include "app/widgets/IntervalEdit.h"
#include "files/RecoveryJournal.h"

namespace kx {

RecordOutcome TFrmTest::INDataToTable(int mode) {
  // A failed interval conversion only drops this reading: no dialog opens from inside the
  // hand-over of a meter report, and later frames go on.
  const RecordOutcome outcome = recorder_.INDataToTable(mode);
  if (outcome == RecordOutcome::Recorded && journal_)
    journal_->append(cds1_.fields(cds1_.count() - 1));
  return outcome;
}

void TFrmTest::RecordSITimeChange() {
  // However the text arrived (typed, pasted, dropped), a text that does not convert is shown
  // on the box itself; the countdown keeps its value and recording waits for a number.
  const auto error = recorder_.RecordSITimeChange();
  RecordSITime->setConversionError(error ? QString::fromLocal8Bit(*error) : QString());
}

void TFrmTest::SampInterTimeTimer() {
  recorder_.SampInterTimeTimer();
}

void TFrmTest::setLimit(LimitItem item) {
  recorder_.setLimit(item);
  mirrorRecordControls();
}

void TFrmTest::ClearRClick() {
  if (!prompts_->confirm("Confirm",
                         "Do you want to remove the current data and create a new data?"))
    return;
  recorder_.clearRecords();
  if (journal_) journal_->clear();
}

}  // namespace kx
