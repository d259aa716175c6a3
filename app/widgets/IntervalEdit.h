#pragma once
// The interval box: an edit box with a sunken 3-D border. While its text cannot be converted it
// says so itself, with a red frame and the message as its tool tip, instead of a dialog.

#include <QLineEdit>

namespace kx {

class IntervalEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit IntervalEdit(const QString& text, QWidget* parent = nullptr);

  // The conversion message, or empty while the text converts.
  void setConversionError(const QString& message);
  const QString& conversionError() const { return error_; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  QString error_;
};

}  // namespace kx
