#include "app/widgets/RecordGrid.h"

#include <QHeaderView>
#include <QScrollBar>

namespace kx {

RecordGrid::RecordGrid(QWidget* parent) : QTableView(parent) {
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
}

void RecordGrid::scrollContentsBy(int dx, int dy) {
  QTableView::scrollContentsBy(dx, dy);
  alignTopRow();
}

void RecordGrid::updateGeometries() {
  QTableView::updateGeometries();
  alignTopRow();
}

void RecordGrid::alignTopRow() {
  // At the end of its range the view would show the last row flush with the bottom and cut the
  // top one; the range already ends where the last rows fit whole below a whole top row.
  QHeaderView* rows = verticalHeader();
  const int top = verticalScrollBar()->value();
  if (top < 0 || top >= rows->count()) return;
  const int wanted = rows->sectionPosition(rows->logicalIndex(top));
  if (rows->offset() == wanted) return;
  rows->setOffset(wanted);
  viewport()->update();
}

}  // namespace kx
