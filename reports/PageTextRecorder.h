#pragma once
// A paint device that keeps only the texts painted on it, each where its baseline starts and
// how large, in the device's pixels: the words of a page that is written as an image, so that
// the writer can lay them over it as text a reader can copy and search.

#include <QPaintDevice>
#include <QPointF>
#include <QSize>
#include <QString>
#include <memory>
#include <vector>

namespace kx {

struct PageText {
  QPointF baseline;  // device pixels from the top-left corner
  double sizePx;     // the font's size in device pixels
  double widthPx;    // the width the text takes
  QString text;
};

class PageTextRecorder : public QPaintDevice {
 public:
  PageTextRecorder(QSize sizePx, int dotsPerInch);
  ~PageTextRecorder() override;

  const std::vector<PageText>& texts() const;
  QPaintEngine* paintEngine() const override;

 protected:
  int metric(PaintDeviceMetric metric) const override;

 private:
  class Engine;
  QSize size_;
  int dpi_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace kx
