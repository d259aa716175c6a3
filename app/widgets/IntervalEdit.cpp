#include "app/widgets/IntervalEdit.h"

#include <qdrawutil.h>
#include <QPainter>

namespace kx {

namespace {
constexpr int kBorder = 2;  // the 3-D border: two lines on each side
}

IntervalEdit::IntervalEdit(const QString& text, QWidget* parent) : QLineEdit(text, parent) {
  // The box draws its own border inside its geometry; the text stays clear of it.
  setFrame(false);
  setContentsMargins(kBorder, kBorder, kBorder, kBorder);
  setAutoFillBackground(true);
}

void IntervalEdit::setConversionError(const QString& message) {
  if (message == error_) return;
  error_ = message;
  setToolTip(error_);
  update();
}

void IntervalEdit::paintEvent(QPaintEvent* e) {
  QLineEdit::paintEvent(e);
  QPainter p(this);
  if (error_.isEmpty()) {
    // Sunken: dark above and left, light below and right.
    qDrawWinPanel(&p, rect(), palette(), true, nullptr);
  } else {
    p.setPen(QPen(QColor(220, 0, 0), kBorder, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    p.drawRect(
        QRectF(rect()).adjusted(kBorder / 2.0, kBorder / 2.0, -kBorder / 2.0, -kBorder / 2.0));
  }
}

}  // namespace kx
