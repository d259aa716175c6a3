// The report's pages painted: on a QPainter's device, or on any canvas.

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <algorithm>
#include <array>
#include <string_view>

#include "reports/DataReport.h"

namespace kx {
namespace {

QColor colourOf(ItemColour c) {
  // Printed on white paper, so the classic system colours are used rather than the
  // desktop's theme: window text and tool-tip text are black.
  switch (c) {
    case ItemColour::Blue:
      return QColor(0, 0, 255);
    case ItemColour::Black:
    case ItemColour::ToolTipText:
      break;
  }
  return QColor(0, 0, 0);
}

// Fonts resolved for one device, one per item.
struct ItemStyles {
  struct Style {
    QFont font;
    double ascent;
    QColor colour;
  };
  std::array<Style, std::size(kReportItems)> items;

  explicit ItemStyles(QPaintDevice* device) {
    for (size_t i = 0; i < items.size(); ++i) {
      const ReportItem& item = kReportItems[i];
      QFont f(QStringLiteral("Arial"));
      f.setStyleHint(QFont::SansSerif);
      f.setPointSizeF(item.points);
      f.setBold(item.bold);
      f.setUnderline(item.underline);
      QFont resolved(f, device);
      items[i] = {resolved, QFontMetricsF(resolved, device).ascent(), colourOf(item.colour)};
    }
  }
};

// Paints on a QPainter whose device's resolution gives the scale.
class PainterCanvas : public ReportCanvas {
 public:
  explicit PainterCanvas(QPainter& painter)
      : painter_(painter),
        styles_(painter.device()),
        sx_(painter.device()->logicalDpiX() / 96.0),
        sy_(painter.device()->logicalDpiY() / 96.0) {
    painter_.save();
    painter_.setBackgroundMode(Qt::TransparentMode);
  }
  ~PainterCanvas() override { painter_.restore(); }

  void drawText(size_t item, double x, double y, const QString& text) override {
    const auto& style = styles_.items[item];
    if (current_ < 0 || styles_.items[current_].font != style.font) painter_.setFont(style.font);
    if (current_ < 0 || styles_.items[current_].colour != style.colour)
      painter_.setPen(style.colour);
    current_ = static_cast<int>(item);
    painter_.drawText(QPointF(x * sx_, y * sy_ + style.ascent), text);
  }
  double textWidth(size_t item, const QString& text) override {
    return QFontMetricsF(styles_.items[item].font, painter_.device()).horizontalAdvance(text) / sx_;
  }
  void beginClip(double x, double y, double width, double height) override {
    painter_.save();
    painter_.setClipRect(QRectF(x * sx_, y * sy_, width * sx_, height * sy_));
  }
  void endClip() override {
    painter_.restore();
    current_ = -1;
  }

 private:
  QPainter& painter_;
  const ItemStyles styles_;
  const double sx_, sy_;
  int current_ = -1;
};

}  // namespace

void DataReport::paintPage(QPainter& painter, int page) const {
  PainterCanvas canvas(painter);
  paintPage(canvas, page);
}

namespace {

// The footer's page number has room for four digits before "Of". From 10,000 pages on, "Of"
// and the page total move right by the width of the further digits of the widest page number,
// on every page alike, so that no number comes nearer to "Of" than a four-digit one does.
constexpr int kPageNumberDigits = 4;

double footerShiftPx(ReportCanvas& canvas, int pageCount) {
  const auto digits = QString::number(pageCount).size();
  if (digits <= kPageNumberDigits) return 0;
  size_t pageNumberItem = 0;
  while (kReportItems[pageNumberItem].kind != ItemKind::PageNumber) ++pageNumberItem;
  // Arial's figures are all of one width.
  return canvas.textWidth(pageNumberItem, QString(digits - kPageNumberDigits, u'0'));
}

bool followsPageNumber(const ReportItem& item) {
  return item.band == Band::PageFooter &&
         (item.kind == ItemKind::PageTotal || std::string_view(item.name) == "QRLabel10");
}

}  // namespace

void DataReport::paintPage(ReportCanvas& canvas, int page) const {
  const QString pageNumber = QString::number(page + 1);
  const double footerShift = footerShiftPx(canvas, pageCount());
  auto draw = [&](size_t i, double bandTop, const QString& text) {
    if (text.isEmpty()) return;
    const ReportItem& item = kReportItems[i];
    const double shift = footerShift > 0 && followsPageNumber(item) ? footerShift : 0;
    canvas.drawText(i, item.leftPx + shift, bandTop + item.topPx, text);
  };

  for (size_t i = 0; i < std::size(kReportItems); ++i) {
    const ReportItem& item = kReportItems[i];
    const double top = bandTopPx(item.band);
    switch (item.kind) {
      case ItemKind::Label:
        if (std::string_view(item.name) == kTitleItem) {
          // The title keeps to its fixed box.
          canvas.beginClip(item.leftPx, top + item.topPx, kTitleBoxWidthPx, kTitleBoxHeightPx);
          draw(i, top, QString::fromLatin1(item.caption));
          canvas.endClip();
        } else {
          draw(i, top, QString::fromLatin1(item.caption));
        }
        break;
      case ItemKind::PrintDate:
        draw(i, top, printDate_);
        break;
      case ItemKind::PageNumber:
        draw(i, top, pageNumber);
        break;
      case ItemKind::PageTotal:
        draw(i, top, allpage_);
        break;
      case ItemKind::FieldText:
        break;  // below, line by line
    }
  }

  const size_t first = firstRow(page), last = lastRow(page);
  for (size_t r = first; r < last; ++r) {
    const double top = bandTopPx(Band::Detail, static_cast<int>(r - first));
    for (size_t i = 0; i < std::size(kReportItems); ++i)
      if (kReportItems[i].kind == ItemKind::FieldText)
        draw(i, top, rows_->text(r, kReportItems[i].field));
  }
}

void DataReport::setupPage(QPagedPaintDevice& device) {
  device.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                   QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                                   QPageLayout::Millimeter));
}

bool DataReport::print(QPagedPaintDevice& device, const ReportProgress& progress,
                       bool keepPageLayout, const PrintRun& run) {
  return begin() && printPages(device, progress, keepPageLayout, run);
}

bool DataReport::printPages(QPagedPaintDevice& device, const ReportProgress& progress,
                            bool keepPageLayout, const PrintRun& run,
                            const ExtraPage& extraPage) const {
  if (!keepPageLayout) setupPage(device);
  const int pages = pageCount();
  const int first = std::clamp(run.firstPage, 1, pages);
  const int last = run.lastPage <= 0 ? pages : std::clamp(run.lastPage, first, pages);
  const int copies = std::max(1, run.copies);
  const size_t total = static_cast<size_t>(last - first + 1) * static_cast<size_t>(copies);
  QPainter painter;
  if (!painter.begin(&device)) return false;
  size_t done = 0;
  // Collated: the whole range once per copy; otherwise each page as often as there are copies.
  const int outer = run.collate ? copies : 1;
  const int inner = run.collate ? 1 : copies;
  for (int c = 0; c < outer; ++c) {
    for (int p = first; p <= last; ++p) {
      for (int i = 0; i < inner; ++i) {
        if (done > 0 && !device.newPage()) return false;
        paintPage(painter, p - 1);
        ++done;
        if (progress && !progress(done, total)) {
          painter.end();
          return false;
        }
      }
    }
  }
  if (extraPage && !extraPage(painter, device)) {
    painter.end();
    return false;
  }
  return painter.end();
}

}  // namespace kx
