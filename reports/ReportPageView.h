#pragma once
// The report's pages one below the other, painted as they come into view: the page count comes
// from the record count, so a report of any size opens at once and jumps anywhere at once.

#include <QAbstractScrollArea>
#include <memory>

#include "reports/DataReport.h"

namespace kx {

class ReportPageView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  enum class ZoomMode { WholePage, PageWidth, Custom };
  static constexpr double kMinZoom = 0.1, kMaxZoom = 4.0;

  explicit ReportPageView(std::shared_ptr<const DataReport> report, QWidget* parent = nullptr);

  int pageCount() const { return report_->pageCount(); }
  // The page most in view, from 1.
  int currentPage() const { return current_; }
  // Brings a page (clamped to the report) to the top of the view.
  void setCurrentPage(int page);

  ZoomMode zoomMode() const { return mode_; }
  void setZoomMode(ZoomMode mode);
  // 1.0 shows the page at its printed size on a 96 dpi screen.
  double zoomFactor() const { return zoom_; }
  void setZoomFactor(double factor);
  void zoomIn();
  void zoomOut();

  // Pages painted so far: the view paints only what is seen.
  long long pagesPainted() const { return pagesPainted_; }

 signals:
  void currentPageChanged(int page);
  void zoomChanged(double factor);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;
  void wheelEvent(QWheelEvent* e) override;  // with Ctrl: zoom

 private:
  double paperWidth() const;  // on screen, at the current zoom
  double paperHeight() const;
  double slotHeight() const { return paperHeight() + kGap; }
  qint64 scrollTop() const;
  void applyZoomMode();
  void updateScrollBars(double keepPagePosition);
  double pagePosition() const;  // pages from the top of the first page to the top of the view
  void setCurrent(int page);

  static constexpr int kGap = 12;
  std::shared_ptr<const DataReport> report_;
  ZoomMode mode_ = ZoomMode::WholePage;
  double zoom_ = 1.0;
  qint64 unit_ = 1;  // content pixels per scroll bar step, for reports taller than an int
  int current_ = 1;
  bool settingScroll_ = false;
  long long pagesPainted_ = 0;
};

}  // namespace kx
