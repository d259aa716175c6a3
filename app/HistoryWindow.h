#pragma once
// The History window: the assets of the test history (filtered as you type), the selected
// asset's nameplate and tests, the trend picture, and the selected test's curve. A test or an
// asset is deleted after a question; Save as PDF writes a page per asset.

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/HistoryWorker.h"
#include "history/DatabaseUrl.h"
#include "history/History.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace kx {

class HistoryWindow : public QWidget {
  Q_OBJECT
 public:
  explicit HistoryWindow(history::DatabaseLocation where, QWidget* parent = nullptr);
  ~HistoryWindow() override;

  // Reads the assets again (after a store), then selects `select`, else the asset selected now.
  // The database is read on the window's worker thread; the window shows what it reads when
  // it comes.
  void reload(const QString& select = {});
  // Selects the asset `tag` when it is listed.
  void showAsset(const QString& tag);
  // Keeps `url` as the window's database (empty: KX3816_DATABASE's, else the user's own file)
  // and shows that one; a URL that names no database changes nothing and is said.
  void chooseDatabase(const QString& url);

 private:
  class Picture;
  // Runs `job` on the worker, then `then` here; a failure is said instead.
  void ask(const QString& what, HistoryWorker::Job job, std::function<void()> then);
  void failed(const QString& what, const QString& error);
  void busyChanged(bool busy);
  void showTests(std::optional<history::Asset> asset, std::vector<history::HistoryTest> tests);
  void filter();
  void showSelectedAsset();
  void showSelectedTest();
  void deleteTest();
  void deleteAsset();
  void saveAsPdf();
  void askDatabase();
  void showEvent(QShowEvent* e) override;
  void showWhere();

  history::DatabaseLocation where_;
  HistoryWorker* worker_ = nullptr;
  QString shownTag_;   // the asset asked for last
  QString lastError_;  // said in the status line
  QString steady_;     // what the status line says when all is well
  std::vector<history::AssetSummary> assets_;
  std::optional<history::Asset> asset_;
  std::vector<history::HistoryTest> tests_;
  QLineEdit* filter_ = nullptr;
  QListWidget* assetList_ = nullptr;
  QLabel* nameplate_ = nullptr;
  QTableWidget* table_ = nullptr;
  Picture* trend_ = nullptr;
  Picture* curve_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* whereLabel_ = nullptr;
  QPushButton* deleteTest_ = nullptr;
  QPushButton* deleteAsset_ = nullptr;
  bool placed_ = false;  // shown once: its size and place are the user's, kept at the end
};

}  // namespace kx
