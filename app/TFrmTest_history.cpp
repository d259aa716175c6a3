// The main window's test history: Record > History opens the History window; the Trend window's
// "Store in History..." keeps the selected test runs as tests of an asset.

#include <QMessageBox>

#include "analysis/TestRuns.h"
#include "app/HistoryDatabaseSetting.h"
#include "app/HistoryStoreDialog.h"
#include "app/HistoryWindow.h"
#include "app/HistoryWorker.h"
#include "app/TFrmTest.h"
#include "chart/TestRunsView.h"
#include "history/History.h"

namespace kx {

void TFrmTest::HistoryClick() {
  if (!historyWindow_) {
    auto* window = new HistoryWindow(windowDatabase(), this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    historyWindow_ = window;
  }
  historyWindow_->showNormal();
  historyWindow_->raise();
  historyWindow_->activateWindow();
}

void TFrmTest::storeInHistory(const TestRunsView& view, const std::vector<size_t>& selected) {
  const QString title = QStringLiteral("Store in History");
  QPointer<QWidget> parent = view.window();
  if (selected.empty()) {
    QMessageBox::information(parent, title, QStringLiteral("Select the test runs to store."));
    return;
  }
  if (!storeWorker_)
    storeWorker_ = new HistoryWorker(windowDatabase(), this);
  else
    storeWorker_->setLocation(windowDatabase());
  // The dialog is shown at once; the assets it offers come when the database has been read.
  // A recording that crossed midnight began days before today.
  const QDate firstDay = QDate::currentDate().addDays(-lastRecordDay(cds1_.view()));
  HistoryStoreDialog dialog({}, selected.size(), firstDay, parent);
  QPointer<HistoryStoreDialog> shown(&dialog);
  auto tags = std::make_shared<std::vector<std::string>>();
  storeWorker_->run(
      [tags](history::History& h) {
        for (const auto& a : h.assets()) tags->push_back(a.asset.tag);
      },
      [shown, tags](const QString& error) {
        if (!shown) return;
        if (error.isEmpty())
          shown->setTags(*tags);
        else
          shown->setProblem(QStringLiteral("Cannot read the assets: ") + error);
      });
  if (dialog.exec() != QDialog::Accepted) return;
  const history::TestFacts facts = dialog.facts();
  const std::string tag = dialog.asset();
  const RecordView rows = cds1_.view();
  std::vector<history::HistoryTest> tests;
  std::vector<size_t> runs;
  for (const size_t i : selected) {
    if (i >= view.runs().size()) continue;
    const TestRun& run = view.runs()[i];
    tests.push_back(
        history::historyTestOf(run, testRunCurve(rows, run, SystemDecimalSeparator()), facts));
    runs.push_back(i);
  }
  // Stored on the worker's thread; the window that asked shows a busy cursor until it is done.
  if (parent) parent->setCursor(Qt::BusyCursor);
  auto outcomes = std::make_shared<std::vector<history::StoreOutcome>>();
  storeWorker_->run(
      [tag, outcomes, tests = std::move(tests)](history::History& h) mutable {
        *outcomes = h.store(tag, std::move(tests));
      },
      [this, parent, title, tag, runs, outcomes](const QString& error) {
        if (parent) parent->unsetCursor();
        if (!error.isEmpty()) {
          QMessageBox::critical(parent, title, error);
          return;
        }
        QString said;
        for (size_t i = 0; i < outcomes->size() && i < runs.size(); ++i)
          said += QStringLiteral("Run %1: %2 as test %3\n")
                      .arg(runs[i] + 1)
                      .arg((*outcomes)[i].alreadyStored ? "already stored" : "stored")
                      .arg((*outcomes)[i].id);
        if (auto* w = qobject_cast<HistoryWindow*>(historyWindow_.data()))
          w->reload(QString::fromStdString(tag));
        QMessageBox::information(parent, title, said.trimmed());
      });
}

}  // namespace kx
