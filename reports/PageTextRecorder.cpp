#include "reports/PageTextRecorder.h"

#include <QPaintEngine>
#include <QPainter>
#include <climits>

namespace kx {

// Draws nothing; every text painted is kept. With all features claimed, the painter hands over
// texts as texts, never as outlines.
class PageTextRecorder::Engine : public QPaintEngine {
 public:
  Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState&) override {}
  Type type() const override { return QPaintEngine::User; }
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
  void drawPath(const QPainterPath&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawLines(const QLineF*, int) override {}
  void drawRects(const QRectF*, int) override {}
  void drawEllipse(const QRectF&) override {}
  void drawPoints(const QPointF*, int) override {}
  void drawTextItem(const QPointF& p, const QTextItem& item) override {
    const QTransform t = painter()->combinedTransform();
    const QFont font = item.font();
    const double size = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96 / 72;
    texts.push_back({t.map(p), size * t.m22(), item.width() * t.m11(), item.text()});
  }

  std::vector<PageText> texts;
};

PageTextRecorder::PageTextRecorder(QSize sizePx, int dotsPerInch)
    : size_(sizePx), dpi_(dotsPerInch), engine_(std::make_unique<Engine>()) {}

PageTextRecorder::~PageTextRecorder() = default;

const std::vector<PageText>& PageTextRecorder::texts() const {
  return engine_->texts;
}

QPaintEngine* PageTextRecorder::paintEngine() const {
  return engine_.get();
}

int PageTextRecorder::metric(PaintDeviceMetric metric) const {
  switch (metric) {
    case PdmWidth:
      return size_.width();
    case PdmHeight:
      return size_.height();
    case PdmWidthMM:
      return size_.width() * 254 / (dpi_ * 10);
    case PdmHeightMM:
      return size_.height() * 254 / (dpi_ * 10);
    case PdmDpiX:
    case PdmDpiY:
    case PdmPhysicalDpiX:
    case PdmPhysicalDpiY:
      return dpi_;
    case PdmDepth:
      return 32;
    case PdmNumColors:
      return INT_MAX;
    case PdmDevicePixelRatio:
      return 1;
    case PdmDevicePixelRatioScaled:
      return static_cast<int>(devicePixelRatioFScale());
    default:
      return QPaintDevice::metric(metric);
  }
}

}  // namespace kx
