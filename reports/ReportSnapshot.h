#pragma once
// The records a report lists: those present when its production began. The recording step may
// append to the table, and Delete Data or a file load may empty or replace it, while a report
// is produced or previewed; the report goes on from its view of the table, which shares the
// table's storage and costs next to nothing to take at any size.
//
// Texts are converted from code page 936 for showing as they are asked for; a small cache keeps
// the recent ones, since readings repeat their unit, function and remark endlessly.

#include <QString>
#include <array>
#include <cstdint>

#include "records/RecordTable.h"
#include "records/TimeText.h"

namespace kx {

class ReportSnapshot {
 public:
  ReportSnapshot() = default;
  // The records of `table` present now. `timeText` writes the Time field.
  ReportSnapshot(const RecordTable& table, TimeText timeText);

  size_t count() const { return rows_.count(); }
  // The records themselves, for what else is made of them (the chart).
  const RecordView& records() const { return rows_; }
  // The display text of one field of one record, as the grid shows it (TAB, CR and LF as
  // blanks); empty for no value.
  // Read on the thread that made the snapshot.
  QString text(size_t row, Field f) const;
  // How the Time field is written.
  const TimeText& timeText() const { return timeText_; }
  // Whether every text is printable ASCII, the ohm sign (code page 936) aside.
  bool plainTexts() const;

 private:
  QString textOfId(uint32_t id) const;

  RecordView rows_;
  TimeText timeText_{"%H:%M:%S"};
  struct CachedText {
    uint32_t id = TextPool::kNull;
    QString text;
  };
  mutable std::array<CachedText, 1024> texts_;
  mutable int32_t lastSecond_ = -1;
  mutable QString lastTime_;
};

}  // namespace kx
