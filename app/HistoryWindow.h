#pragma once
// The History window: the assets of the test history (filtered as you type), the selected
// asset's nameplate and tests, the trend picture, and the selected test's curve. A test or an
// asset is deleted after a question; Save as PDF writes a page per asset.

#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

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

  // Reads the assets again (after a store), keeping the selected one.
  void reload();
  // Selects the asset `tag` when it is listed.
  void showAsset(const QString& tag);
  // Keeps `url` as the window's database (empty: KX3816_DATABASE's, else the user's own file)
  // and shows that one; a URL that names no database changes nothing and is said.
  void chooseDatabase(const QString& url);

 private:
  class Picture;
  history::History* history();  // opened on first use; null (and said) when it cannot be
  void failed(const QString& what, const std::exception& e);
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
  std::unique_ptr<history::History> history_;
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
