#pragma once
// The read-only grid over the record table: it scrolls by whole rows, so the top row is never
// cut, and typing into it finds nothing (the arrow keys and clicks still select).

#include <QTableView>

namespace kx {

class RecordGrid : public QTableView {
 public:
  explicit RecordGrid(QWidget* parent = nullptr) : QTableView(parent) {
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  }
  void keyboardSearch(const QString&) override {}
};

}  // namespace kx
