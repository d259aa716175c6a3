#include "reports/ReportPageView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

namespace kx {
namespace {

constexpr double kPaperWidthPx = kPaperWidthMm / kMmPerPx;  // at 100 %, 96 dpi
constexpr double kPaperHeightPx = kPaperHeightMm / kMmPerPx;
constexpr double kMarginPx = kMarginMm / kMmPerPx;
constexpr qint64 kMaxScrollSteps = std::numeric_limits<int>::max() / 2;

}  // namespace

ReportPageView::ReportPageView(std::shared_ptr<const DataReport> report, QWidget* parent)
    : QAbstractScrollArea(parent), report_(std::move(report)) {
  setObjectName(QStringLiteral("PreviewPages"));
  viewport()->setBackgroundRole(QPalette::Dark);
  viewport()->setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);
  updateScrollBars(0);
}

double ReportPageView::paperWidth() const {
  return kPaperWidthPx * zoom_;
}

double ReportPageView::paperHeight() const {
  return kPaperHeightPx * zoom_;
}

qint64 ReportPageView::scrollTop() const {
  return static_cast<qint64>(verticalScrollBar()->value()) * unit_;
}

double ReportPageView::pagePosition() const {
  return static_cast<double>(scrollTop()) / slotHeight();
}

void ReportPageView::updateScrollBars(double keepPagePosition) {
  const qint64 content =
      static_cast<qint64>(std::ceil(pageCount() * slotHeight())) + kGap;  // gap above page 1
  const qint64 room = std::max<qint64>(0, content - viewport()->height());
  unit_ = std::max<qint64>(1, (room + kMaxScrollSteps - 1) / kMaxScrollSteps);
  settingScroll_ = true;
  QScrollBar* v = verticalScrollBar();
  v->setRange(0, static_cast<int>(room / unit_));
  v->setPageStep(std::max(1, static_cast<int>(viewport()->height() / unit_)));
  v->setSingleStep(std::max(1, static_cast<int>(40 / unit_)));
  v->setValue(
      static_cast<int>(static_cast<qint64>(std::llround(keepPagePosition * slotHeight())) / unit_));
  QScrollBar* h = horizontalScrollBar();
  const int width = static_cast<int>(std::ceil(paperWidth())) + 2 * kGap;
  h->setRange(0, std::max(0, width - viewport()->width()));
  h->setPageStep(viewport()->width());
  h->setSingleStep(20);
  settingScroll_ = false;
  viewport()->update();
}

void ReportPageView::setCurrent(int page) {
  if (page == current_) return;
  current_ = page;
  emit currentPageChanged(page);
}

void ReportPageView::setCurrentPage(int page) {
  page = std::clamp(page, 1, pageCount());
  verticalScrollBar()->setValue(
      static_cast<int>(static_cast<qint64>(std::llround((page - 1) * slotHeight())) / unit_));
  setCurrent(page);
}

void ReportPageView::scrollContentsBy(int, int) {
  viewport()->update();
  if (settingScroll_) return;
  // The page that takes most of the view.
  const double top = static_cast<double>(scrollTop()) - kGap;
  const double bottom = top + viewport()->height();
  const int first = std::max(0, static_cast<int>(std::floor(top / slotHeight())));
  int best = first;
  double bestShown = -1;
  for (int p = first; p < pageCount() && p * slotHeight() < bottom; ++p) {
    const double shown =
        std::min(bottom, p * slotHeight() + paperHeight()) - std::max(top, p * slotHeight());
    if (shown > bestShown + 0.5) {
      best = p;
      bestShown = shown;
    }
  }
  setCurrent(best + 1);
}

void ReportPageView::setZoomMode(ZoomMode mode) {
  mode_ = mode;
  applyZoomMode();
}

void ReportPageView::applyZoomMode() {
  const double keep = current_ - 1;
  const double w = viewport()->width() - 2.0 * kGap;
  const double h = viewport()->height() - 2.0 * kGap;
  double z = zoom_;
  if (mode_ == ZoomMode::WholePage)
    z = std::min(w / kPaperWidthPx, h / kPaperHeightPx);
  else if (mode_ == ZoomMode::PageWidth)
    z = w / kPaperWidthPx;
  z = std::clamp(z, kMinZoom, kMaxZoom);
  const bool changed = z != zoom_;
  zoom_ = z;
  updateScrollBars(keep);
  if (changed) emit zoomChanged(zoom_);
}

void ReportPageView::setZoomFactor(double factor) {
  mode_ = ZoomMode::Custom;
  const double keep = pagePosition();
  const double z = std::clamp(factor, kMinZoom, kMaxZoom);
  const bool changed = z != zoom_;
  zoom_ = z;
  updateScrollBars(keep);
  if (changed) emit zoomChanged(zoom_);
}

void ReportPageView::zoomIn() {
  setZoomFactor(zoom_ * 1.25);
}

void ReportPageView::zoomOut() {
  setZoomFactor(zoom_ / 1.25);
}

void ReportPageView::wheelEvent(QWheelEvent* e) {
  if (!(e->modifiers() & Qt::ControlModifier)) {
    QAbstractScrollArea::wheelEvent(e);
    return;
  }
  if (e->angleDelta().y() > 0)
    zoomIn();
  else if (e->angleDelta().y() < 0)
    zoomOut();
  e->accept();
}

void ReportPageView::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  if (mode_ == ZoomMode::Custom)
    updateScrollBars(pagePosition());
  else
    applyZoomMode();
}

void ReportPageView::paintEvent(QPaintEvent* e) {
  QPainter painter(viewport());
  const QRect dirty = e->rect();
  const double top = static_cast<double>(scrollTop());
  const double width = paperWidth();
  const double left = width + 2 * kGap <= viewport()->width()
                          ? (viewport()->width() - width) / 2
                          : kGap - static_cast<double>(horizontalScrollBar()->value());
  // Painting in design pixels: paintPage scales by the device's resolution.
  const double scale = zoom_ * 96.0 / viewport()->logicalDpiX();
  const int first = std::max(0, static_cast<int>(std::floor((top + dirty.top()) / slotHeight())));
  for (int p = first; p < pageCount(); ++p) {
    const double y = kGap + p * slotHeight() - top;
    if (y > dirty.bottom()) break;
    const QRectF paper(left, y, width, paperHeight());
    painter.fillRect(paper.translated(3, 3), QColor(0, 0, 0, 80));
    painter.fillRect(paper, Qt::white);
    painter.save();
    painter.setClipRect(paper);
    painter.translate(left + kMarginPx * zoom_, y + kMarginPx * zoom_);
    painter.scale(scale, scale);
    report_->paintPage(painter, p);
    painter.restore();
    ++pagesPainted_;
  }
}

}  // namespace kx
