#pragma once
// The paint device the tests of drawings read texts, round marks and rectangles from.

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QTextItem>
#include <QTransform>
#include <vector>

namespace kx {

// A paint device that keeps where each text, each round mark and each rectangle was painted, in
// its own coordinates: what a chart of its size would show, whatever the output.
class PaintRecorder : public QPaintDevice {
 public:
  struct Text {
    QString text;
    QRectF box;  // from the pen position: the advance across, ascent and descent up and down
  };
  explicit PaintRecorder(QSize size) : size_(size) {}
  QPaintEngine* paintEngine() const override { return &engine_; }
  const std::vector<Text>& texts() const { return engine_.texts; }
  const std::vector<QRectF>& marks() const { return engine_.marks; }
  const std::vector<QRectF>& rects() const { return engine_.rects; }

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth:
        return size_.width();
      case PdmHeight:
        return size_.height();
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return 96;
      case PdmDepth:
        return 32;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return static_cast<int>(devicePixelRatioFScale());
      default:
        return QPaintDevice::metric(m);
    }
  }

 private:
  class Engine : public QPaintEngine {
   public:
    Engine() : QPaintEngine(AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return User; }
    void updateState(const QPaintEngineState& state) override {
      if (state.state() & DirtyTransform) transform_ = state.transform();
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    void drawRects(const QRectF* r, int count) override {
      for (int i = 0; i < count; ++i) rects.push_back(transform_.mapRect(r[i]));
    }
    void drawEllipse(const QRectF& r) override { marks.push_back(transform_.mapRect(r)); }
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
      const QRectF box(p.x(), p.y() - item.ascent(), item.width(), item.ascent() + item.descent());
      texts.push_back({item.text(), transform_.mapRect(box)});
    }
    std::vector<Text> texts;
    std::vector<QRectF> marks, rects;

   private:
    QTransform transform_;
  };
  QSize size_;
  mutable Engine engine_;
};

}  // namespace kx
