#include "chart/TrendView.h"

#include <QFontInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "core/Cp936.h"
#include "records/RecordTable.h"
#include "records/ValueReading.h"

namespace kx {
namespace {

constexpr int64_t kShortestSpanMs = 1000;
constexpr double kZoomPerNotch = 0.8;
constexpr double kClickReachPx = 8;  // how far from a point a click still chooses it

QString unicode(std::optional<std::string_view> cp936) {
  return cp936 ? QString::fromStdString(cp936ToUtf8(*cp936)) : QString();
}

}  // namespace

TrendView::TrendView(const TrendSeries& series, const RecordTable& table, QWidget* parent)
    : QWidget(parent), series_(series), table_(table), timeText_(TimeText::fromLocale()) {
  setAttribute(Qt::WA_OpaquePaintEvent);  // the chart fills every pixel
  setMouseTracking(true);
  setCursor(Qt::CrossCursor);
  setFocusPolicy(Qt::StrongFocus);
}

QSize TrendView::minimumSizeHint() const {
  // The statistics under the chart: a name and four numbers a row, none cut or run together.
  const QFontMetrics fm(font());
  const int number = std::max(fm.horizontalAdvance(QStringLiteral("Maximum")),
                              fm.horizontalAdvance(QStringLiteral("9999.9 M\u03A9"))) +
                     fm.height();
  const int name =
      fm.horizontalAdvance(QStringLiteral("Resistance (\u03A9, logarithmic)")) + 3 * fm.height();
  // The statistics take 64 % of the width beside the name's 36 %.
  const int width = std::max({4 * number * 100 / 64, name * 100 / 36, 360}) + 2 * fm.height();
  return {width, 260};
}

int64_t TrendView::lastMs() const {
  return series_.lastMs();
}

TrendView::Range TrendView::range() const {
  if (!following_) return manual_;
  const int64_t last = lastMs();
  if (spanMs_ == 0) return {0, std::max(last, kShortestSpanMs)};
  const int64_t to = std::max(last, spanMs_);
  return {to - spanMs_, to};
}

void TrendView::setFollowing(bool on) {
  if (following_ == on) return;
  following_ = on;
  emit followingChanged(on);
}

void TrendView::follow(int64_t spanMs) {
  spanMs_ = std::max<int64_t>(spanMs, 0);
  setFollowing(true);
  update();
}

void TrendView::showRange(int64_t fromMs, int64_t toMs) {
  const int64_t span = std::max(toMs - fromMs, kShortestSpanMs);
  fromMs = std::max<int64_t>(fromMs, 0);
  manual_ = {fromMs, fromMs + span};
  setFollowing(false);
  update();
}

void TrendView::setMarkedSpans(std::vector<MarkedSpan> spans) {
  marked_ = std::move(spans);
  ++marksVersion_;
  update();
}

void TrendView::seriesChanged() {
  if (hover_ && hover_->row >= series_.rows()) hover_.reset();
  update();
}

ChartData TrendView::shownChart() const {
  const Range r = range();
  return series_.window(table_.view(), r.fromMs, r.toMs);
}

ChartStyle TrendView::shownStyle() const {
  const ChartData data = series_.window(RecordView(), range().fromMs, range().toMs);
  ChartStyle style;
  style.fontPx = QFontInfo(font()).pixelSize();
  const int64_t from = data.axisFromMs(), span = data.axisSpanMs();
  if (series_.rows() > 0) {
    // The times of day of the spans run on across midnight as the chart's do.
    ElapsedClock clock;
    clock.elapsed(series_.startMs());
    for (const MarkedSpan& m : marked_) {
      const int64_t at = clock.elapsed(m.startMs) - from;
      if (at + m.lengthMs >= 0 && at <= span) style.ohmsBands.emplace_back(at, at + m.lengthMs);
      clock.elapsed(static_cast<int32_t>((m.startMs + m.lengthMs) % kMsPerDay));
    }
  }
  return style;
}

double TrendView::elapsedAt(double x) const {
  const QRectF& plot = geometry_.plot;
  if (plot.width() <= 0) return 0;
  return static_cast<double>(drawnFromMs_) +
         (x - plot.left()) / plot.width() * static_cast<double>(drawnSpanMs_);
}

double TrendView::xOf(int64_t elapsedMs) const {
  const QRectF& plot = geometry_.plot;
  return plot.left() + static_cast<double>(elapsedMs - drawnFromMs_) /
                           static_cast<double>(drawnSpanMs_) * plot.width();
}

QString TrendView::hoverText() const {
  if (!hover_ || hover_->row >= table_.count()) return {};
  const RecordFields f = table_.fields(hover_->row);
  QString text = QStringLiteral("No. %1").arg(f.no ? QString::number(*f.no) : QString());
  if (f.timeMs) {
    text += QStringLiteral("   ") + QString::fromLocal8Bit(timeText_.text(*f.timeMs));
    // On a recording that spans days, the day as the time axis writes it.
    const int64_t day = (series_.startMs() + hover_->elapsedMs) / kMsPerDay;
    if (day > 0) text += QStringLiteral(" +%1d").arg(day);
  }
  text += QStringLiteral("   ") + unicode(f.texts[0]).trimmed() + QLatin1Char(' ') +
          unicode(f.texts[1]).trimmed();
  return text;
}

void TrendView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const Range r = range();
  const Drawn now{
      r, size(), devicePixelRatioF(), series_.rows(), series_.pyramid().get(), marksVersion_};
  if (!(now == drawn_) || image_.isNull()) {
    const ChartData data = shownChart();
    image_ = QImage(size() * devicePixelRatioF(), QImage::Format_RGB32);
    image_.setDevicePixelRatio(devicePixelRatioF());
    QPainter ip(&image_);
    geometry_ = paintChart(ip, QRectF(rect()), data, shownStyle());
    drawnFromMs_ = data.axisFromMs();
    drawnSpanMs_ = data.axisSpanMs();
    drawn_ = now;
    ++chartDraws_;
  }
  p.drawImage(QPointF(0, 0), image_);
  // While following, the chart moves under a resting pointer: the record under it changes.
  if (hoverX_ && following_) {
    hover_.reset();
    if (*hoverX_ >= geometry_.plot.left() && *hoverX_ <= geometry_.plot.right())
      if (const auto n = series_.nearest(table_, std::llround(elapsedAt(*hoverX_))))
        hover_ = Hover{n->row, n->elapsedMs};
  }

  if (!hover_ || hover_->row >= table_.count()) return;
  const double x = xOf(hover_->elapsedMs);
  const QRectF& plot = geometry_.plot;
  if (x < plot.left() - 1 || x > plot.right() + 1) return;
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1, Qt::DashLine));
  p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
  // The point itself on its panel.
  if (const auto v = series_.valueOf(table_.fields(hover_->row))) {
    for (const ChartGeometry::Panel& panel : geometry_.panels) {
      if (panel.family != v->family) continue;
      p.setPen(QPen(Qt::black, 1.5));
      p.setBrush(Qt::white);
      p.drawEllipse(QPointF(x, panel.y(v->value)), 4.5, 4.5);
    }
  }
  const QString text = hoverText();
  const QFontMetricsF fm(font());
  const QSizeF box(fm.horizontalAdvance(text) + 12, fm.height() + 6);
  QPointF at(x + 8, plot.top() + 4);
  if (at.x() + box.width() > plot.right()) at.setX(x - 8 - box.width());
  p.setPen(QColor(0x60, 0x60, 0x60));
  p.setBrush(QColor(255, 255, 225));
  p.drawRect(QRectF(at, box));
  p.setPen(Qt::black);
  p.drawText(QRectF(at, box), Qt::AlignCenter, text);
}

void TrendView::hoverAt(double x) {
  hoverX_ = x;
  std::optional<Hover> next;
  const QRectF& plot = geometry_.plot;
  if (x >= plot.left() && x <= plot.right()) {
    const auto at = static_cast<int64_t>(std::llround(elapsedAt(x)));
    if (const auto n = series_.nearest(table_, at)) next = Hover{n->row, n->elapsedMs};
  }
  const bool changed = next.has_value() != hover_.has_value() ||
                       (next && (next->row != hover_->row || next->elapsedMs != hover_->elapsedMs));
  hover_ = next;
  if (changed) update();
}

void TrendView::zoom(double factor, double at) {
  const Range r = range();
  const auto oldSpan = static_cast<double>(r.toMs - r.fromMs);
  const double most = static_cast<double>(std::max({lastMs(), kShortestSpanMs, r.toMs - r.fromMs}));
  const double span = std::clamp(oldSpan * factor, static_cast<double>(kShortestSpanMs), most);
  const double from = at - (at - static_cast<double>(r.fromMs)) * span / oldSpan;
  const auto f = static_cast<int64_t>(std::llround(std::max(from, 0.0)));
  showRange(f, f + static_cast<int64_t>(std::llround(span)));
}

void TrendView::pan(int64_t shiftMs) {
  const Range r = range();
  const int64_t span = r.toMs - r.fromMs;
  const int64_t latestFrom = std::max<int64_t>(0, std::max(lastMs(), span) - span);
  const int64_t from = std::clamp<int64_t>(r.fromMs + shiftMs, 0, latestFrom);
  showRange(from, from + span);
}

void TrendView::wheelEvent(QWheelEvent* e) {
  const double notches = e->angleDelta().y() / 120.0;
  if (notches == 0) return;
  const Range r = range();
  const double x = e->position().x();
  const QRectF& plot = geometry_.plot;
  const double at = x >= plot.left() && x <= plot.right()
                        ? elapsedAt(x)
                        : static_cast<double>(r.fromMs + r.toMs) / 2;
  zoom(std::pow(kZoomPerNotch, notches), at);
  e->accept();
}

void TrendView::keyPressEvent(QKeyEvent* e) {
  const Range r = range();
  const double middle = static_cast<double>(r.fromMs + r.toMs) / 2;
  const int64_t step = std::max<int64_t>((r.toMs - r.fromMs) / 10, 1);
  switch (e->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
      zoom(kZoomPerNotch, middle);
      break;
    case Qt::Key_Minus:
      zoom(1 / kZoomPerNotch, middle);
      break;
    case Qt::Key_Left:
      pan(-step);
      break;
    case Qt::Key_Right:
      pan(step);
      break;
    case Qt::Key_Home:
      follow();
      break;
    default:
      QWidget::keyPressEvent(e);
      return;
  }
  e->accept();
}

void TrendView::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  pressAt_ = e->position();
  pressRange_ = range();
  dragged_ = false;
}

void TrendView::mouseMoveEvent(QMouseEvent* e) {
  if (pressAt_ && (e->buttons() & Qt::LeftButton)) {
    const double dx = e->position().x() - pressAt_->x();
    if (!dragged_ && std::abs(dx) < 4) return;
    dragged_ = true;
    const QRectF& plot = geometry_.plot;
    if (plot.width() <= 0) return;
    const int64_t span = pressRange_.toMs - pressRange_.fromMs;
    const auto shift =
        static_cast<int64_t>(std::llround(-dx / plot.width() * static_cast<double>(span)));
    const int64_t latestFrom = std::max<int64_t>(0, std::max(lastMs(), span) - span);
    const int64_t from = std::clamp<int64_t>(pressRange_.fromMs + shift, 0, latestFrom);
    showRange(from, from + span);
    return;
  }
  hoverAt(e->position().x());
}

void TrendView::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !pressAt_) return;
  const bool click = !dragged_;
  pressAt_.reset();
  if (!click) return;
  hoverAt(e->position().x());
  if (hover_ && std::abs(xOf(hover_->elapsedMs) - e->position().x()) <= kClickReachPx)
    emit recordClicked(static_cast<qint64>(hover_->row));
}

void TrendView::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) follow();
}

void TrendView::leaveEvent(QEvent*) {
  hoverX_.reset();
  if (hover_) {
    hover_.reset();
    update();
  }
}

}  // namespace kx
