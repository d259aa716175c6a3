#pragma once
// The read-only grid over the record table: it scrolls by whole rows, so the top row is never
// cut, also when it shows the last record; and typing into it finds nothing (the arrow keys and
// clicks still select).

#include <QTableView>

namespace kx {

class RecordGrid : public QTableView {
 public:
  explicit RecordGrid(QWidget* parent = nullptr);
  void keyboardSearch(const QString&) override {}

 protected:
  void scrollContentsBy(int dx, int dy) override;
  void updateGeometries() override;

 private:
  void alignTopRow();
};

}  // namespace kx
