#pragma once
// The live chart of the Trend window: draws a stretch of a TrendSeries and lets the user move
// along it. It follows the newest readings over a chosen span until the user zooms (wheel, +
// and -) or pans (drag, arrow keys); a double-click or Home follows again. Hovering shows the
// record nearest the pointer; a click on it chooses that record.
//
// The chart is drawn into an image that is kept until the stretch shown, the size or the
// records change: the pointer's cursor and readout are painted over it.

#include <QElapsedTimer>
#include <QImage>
#include <QPointF>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <vector>

#include "chart/ChartPainter.h"
#include "chart/TrendSeries.h"
#include "records/TimeText.h"

namespace kx {

class RecordTable;

class TrendView : public QWidget {
  Q_OBJECT
 public:
  // Spans to follow the newest readings over; 0 is the whole recording.
  static constexpr int64_t kSpansMs[] = {120'000, 600'000, 3'600'000, 0};

  // Draws `series`, whose rows come from `table`; both outlive the view.
  TrendView(const TrendSeries& series, const RecordTable& table, QWidget* parent = nullptr);

  struct Range {
    int64_t fromMs, toMs;  // elapsed time since the first record
    bool operator==(const Range&) const = default;
  };
  // The stretch of time shown now.
  Range range() const;
  bool following() const { return following_; }
  int64_t spanMs() const { return spanMs_; }
  // Follows the newest readings over `spanMs` (0: all of them).
  void follow(int64_t spanMs);
  void follow() { follow(spanMs_); }
  // Shows [fromMs, toMs] and stops following.
  void showRange(int64_t fromMs, int64_t toMs);

  // The series changed (records added, or emptied): redraws, and forgets a record that is gone.
  void seriesChanged();

  struct Hover {
    size_t row;
    int64_t elapsedMs;
  };
  const std::optional<Hover>& hover() const { return hover_; }
  // The text shown for the hovered record: No., time, value and unit.
  QString hoverText() const;
  // Where the time `elapsedMs` is on the widget as last drawn.
  double xOf(int64_t elapsedMs) const;
  // Stretches of the recording to mark on the ohms panel (the insulation test runs): the time
  // of day of a stretch's first record and its length. They follow each other in table order.
  struct MarkedSpan {
    int32_t startMs;
    int64_t lengthMs;
  };
  void setMarkedSpans(std::vector<MarkedSpan> spans);
  const std::vector<MarkedSpan>& markedSpans() const { return marked_; }

  // The chart of what is shown and how, as drawn and saved.
  ChartData shownChart() const;
  ChartStyle shownStyle() const;
  // How many times the chart itself was drawn (not the pointer over it), for tests.
  int chartDraws() const { return chartDraws_; }

  QSize sizeHint() const override { return {900, 560}; }
  QSize minimumSizeHint() const override;

 signals:
  void followingChanged(bool following);
  // A click chose the record of `row`.
  void recordClicked(qint64 row);

 protected:
  void paintEvent(QPaintEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  void setFollowing(bool on);
  // Zooms by `factor` of the span around the elapsed time `at`.
  void zoom(double factor, double at);
  // Moves the stretch shown by `shiftMs`, no further than the records reach.
  void pan(int64_t shiftMs);
  void hoverAt(double x);
  double elapsedAt(double x) const;
  int64_t lastMs() const;

  const TrendSeries& series_;
  const RecordTable& table_;
  TimeText timeText_;
  bool following_ = true;
  int64_t spanMs_ = kSpansMs[0];
  Range manual_{0, 1000};
  // As last drawn: the chart's geometry, and the stretch its time axis covers.
  ChartGeometry geometry_;
  int64_t drawnFromMs_ = 0, drawnSpanMs_ = 1000;
  std::optional<Hover> hover_;
  // The chart as last drawn, and what it was drawn of.
  struct Drawn {
    Range range{0, 0};
    QSize size;
    qreal ratio = 0;
    size_t rows = 0;
    const void* pyramid = nullptr;
    uint64_t marks = 0;
    bool operator==(const Drawn&) const = default;
  };
  QImage image_;
  Drawn drawn_;
  uint64_t marksVersion_ = 0;
  int chartDraws_ = 0;
  std::vector<MarkedSpan> marked_;
  std::optional<double> hoverX_;  // the pointer's x while it is over the chart
  // A drag in progress: where it started, and the range then.
  std::optional<QPointF> pressAt_;
  Range pressRange_{0, 0};
  bool dragged_ = false;
};

}  // namespace kx
