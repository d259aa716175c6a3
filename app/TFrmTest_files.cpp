// The main window's record file operations: Save Data and Open Data with their dialogs.

#include <QAbstractItemView>
#include <QCompleter>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QTableView>

#include "app/KxApplication.h"
#include "app/TFrmTest.h"
#include "files/LeftJournals.h"
#include "files/RecordFiles.h"
#include "files/RecoveryJournal.h"
#include "records/RecordTableModel.h"

namespace kx {
namespace {

// Suspends the grid's updating from the table for as long as it lives.
class GridUpdatesSuspended {
 public:
  explicit GridUpdatesSuspended(RecordTable& t) : table_(t) { table_.disableControls(); }
  ~GridUpdatesSuspended() { table_.enableControls(); }
  GridUpdatesSuspended(const GridUpdatesSuspended&) = delete;
  GridUpdatesSuspended& operator=(const GridUpdatesSuspended&) = delete;

 private:
  RecordTable& table_;
};

// Enter in Qt's own dialog takes a typed name while its completion list may still be open, and
// the list, a window of its own, stays on screen after the dialog: it goes with the dialog.
void closeCompletionWithDialog(QFileDialog* dialog) {
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog] {
    for (const QCompleter* completer : dialog->findChildren<QCompleter*>())
      if (QWidget* list = completer->popup(); list && list->isVisible()) list->hide();
  });
}

std::optional<std::string> runModal(QFileDialog& dialog) {
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return QFile::encodeName(dialog.selectedFiles().constFirst()).toStdString();
}

}  // namespace

QFileDialog* TFrmTest::saveDialog2() {
  if (!SaveDialog2) {
    SaveDialog2 = new QFileDialog(this);
    SaveDialog2->setObjectName("SaveDialog2");
    SaveDialog2->setAcceptMode(QFileDialog::AcceptSave);
    SaveDialog2->setFileMode(QFileDialog::AnyFile);
    SaveDialog2->setNameFilters({"Excel File(*.xls)", "XML(*.xml)", "Txt File(*.txt)"});
    SaveDialog2->selectNameFilter("Excel File(*.xls)");
    SaveDialog2->setDefaultSuffix("xls");
    SaveDialog2->setOption(QFileDialog::DontConfirmOverwrite, false);
    // Qt's own dialog gives a typed name its .xls before it asks about replacing the file; a
    // desktop's dialog is given the name without it and asks nothing, and "run" would replace
    // run.xls, perhaps the file the records were loaded from, unasked.
    SaveDialog2->setOption(QFileDialog::DontUseNativeDialog);
    closeCompletionWithDialog(SaveDialog2);
  }
  return SaveDialog2;
}

QFileDialog* TFrmTest::openDialog1() {
  if (!OpenDialog1) {
    OpenDialog1 = new QFileDialog(this);
    OpenDialog1->setObjectName("OpenDialog1");
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    // A typed name need not exist: a missing file fails in the load.
    OpenDialog1->setFileMode(QFileDialog::AnyFile);
    OpenDialog1->setNameFilters({"Excel File(*.xls)", "XML (*.xml)", "Txt File(*.txt)"});
    OpenDialog1->selectNameFilter("Excel File(*.xls)");
    closeCompletionWithDialog(OpenDialog1);
  }
  return OpenDialog1;
}

void TFrmTest::Save_asClick() {
  runCommand(*prompts_, [this] {
    QFileDialog& dialog = *saveDialog2();
    dialog.selectFile(QString());  // opens with an empty name
    const auto path = fileDialogRunner_ ? fileDialogRunner_->run(dialog) : runModal(dialog);
    if (!path) return;
    GridUpdatesSuspended suspended(cds1_);
    SaveTableToFile(cds1_, *path);
  });
}

void TFrmTest::SaveTableToFile(RecordTable& table, const std::string& path) {
  // A journal may hold the only copy of records (this window's, or a run's that crashed); a
  // file saved over one, or beside them, would be removed with it once the records are saved.
  if (writesInJournalFolder(journalFolder_, path)) {
    prompts_->error("Could not save table to specified file: " + path +
                    "\nThe folder of the recovery journals (" + journalFolder_ +
                    ") holds only journals: save the records elsewhere.");
    return;
  }
  SaveOptions options;
  // The header lists the titles in the order the grid shows its columns now.
  const QHeaderView* header = DBGrid1->horizontalHeader();
  for (int visual = 0; visual < kFieldCount; ++visual) {
    const int logical = header->logicalIndex(visual);
    if (logical >= 0 && logical < kFieldCount)
      options.headerOrder[visual] = kGridColumns[logical].field;
  }
  const auto failure = saveRecordFile(table, path, options);
  // The text form walks the table from first to last record and leaves it on the last.
  if (recordFileForm(path) == RecordFileForm::Text) table.moveToLast();
  if (!failure) {
    // Before the notice: records recorded while it shows are not in the file.
    if (journal_) journal_->clear();
    recordFilePath_ = path;
    prompts_->notice(kSavedPrefix + path + kSavedSuffix);
  } else if (recordFileForm(path) == RecordFileForm::Text) {
    prompts_->notice(*failure);
  } else {
    prompts_->error(*failure);
  }
}

void TFrmTest::OpenClick() {
  runCommand(*prompts_, [this] {
    QFileDialog& dialog = *openDialog1();
    const auto path = fileDialogRunner_ ? fileDialogRunner_->run(dialog) : runModal(dialog);
    if (!path) return;
    openRecordFile(*path);
  });
}

void TFrmTest::openRecordFile(const std::string& path) {
  // The dialog offers the name chosen last the next time.
  openDialog1()->selectFile(QFile::decodeName(QByteArray::fromStdString(path)));
  GridUpdatesSuspended suspended(cds1_);
  LoadTableFromFile(path, cds1_);
}

void TFrmTest::LoadTableFromFile(const std::string& path, RecordTable& table) {
  if (auto failure = loadRecordFileExplained(table, path)) {
    // "Failed to Load File!", with where and why below it.
    prompts_->failure(kLoadFailedCaption, failure->text());
    return;
  }
  recordFilePath_ = path;
  // The packet replaced the table: no recorded record is left in it.
  if (recordFileForm(path) == RecordFileForm::XmlPacket && journal_) journal_->clear();
}

}  // namespace kx
