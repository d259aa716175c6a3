// The main window's test history: Record > History opens the History window; the Trend window's
// "Store in History..." keeps the selected test runs as tests of an asset.

#include <QMessageBox>

#include "analysis/TestRuns.h"
#include "app/HistoryDatabaseSetting.h"
#include "app/HistoryStoreDialog.h"
#include "app/HistoryWindow.h"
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
  QWidget* parent = view.window();
  if (selected.empty()) {
    QMessageBox::information(parent, title, QStringLiteral("Select the test runs to store."));
    return;
  }
  try {
    history::History h = history::History::open(windowDatabase());
    std::vector<std::string> tags;
    for (const auto& a : h.assets()) tags.push_back(a.asset.tag);
    HistoryStoreDialog dialog(tags, selected.size(), parent);
    if (dialog.exec() != QDialog::Accepted) return;
    const history::TestFacts facts = dialog.facts();
    const RecordView rows = cds1_.view();
    std::vector<history::HistoryTest> tests;
    for (const size_t i : selected) {
      if (i >= view.runs().size()) continue;
      const TestRun& run = view.runs()[i];
      tests.push_back(
          history::historyTestOf(run, testRunCurve(rows, run, SystemDecimalSeparator()), facts));
    }
    const auto outcomes = h.store(dialog.asset(), std::move(tests));
    QString said;
    for (size_t i = 0; i < outcomes.size(); ++i)
      said += QStringLiteral("Run %1: %2 as test %3\n")
                  .arg(selected[i] + 1)
                  .arg(outcomes[i].alreadyStored ? "already stored" : "stored")
                  .arg(outcomes[i].id);
    if (auto* w = qobject_cast<HistoryWindow*>(historyWindow_.data())) {
      w->reload();
      w->showAsset(QString::fromStdString(dialog.asset()));
    }
    QMessageBox::information(parent, title, said.trimmed());
  } catch (const std::exception& e) {
    QMessageBox::critical(parent, title, QString::fromStdString(e.what()));
  }
}

}  // namespace kx
