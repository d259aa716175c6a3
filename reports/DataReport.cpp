#include "reports/DataReport.h"

#include <algorithm>

#include "records/TimeText.h"

namespace kx {

DataReport::DataReport(std::shared_ptr<const ReportSnapshot> rows)
    : rows_(rows ? std::move(rows) : std::make_shared<const ReportSnapshot>()) {}

int DataReport::pageCount() const {
  return reportPageTotal(rows_->count());
}

size_t DataReport::firstRow(int page) const {
  return std::min(rows_->count(), static_cast<size_t>(page) * ReportRowsPerPage);
}

size_t DataReport::lastRow(int page) const {
  return std::min(rows_->count(), (static_cast<size_t>(page) + 1) * ReportRowsPerPage);
}

bool DataReport::begin() {
  bool printReport = true;
  if (beforePrint) beforePrint(printReport);
  const QDate date = fixedDate_.value_or(QDate::currentDate());
  // The C library's short date, like the Time column.
  printDate_ = QString::fromLocal8Bit(shortDateText(date.year(), date.month(), date.day()));
  return printReport;
}

}  // namespace kx
