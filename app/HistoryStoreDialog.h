#pragma once
// "Store in History...": the asset the selected test runs were made on (completed from the
// history's assets; a new tag makes a new asset), the date, the winding temperature, the
// humidity, the operator and a note.

#include <QDate>
#include <QDialog>
#include <string>
#include <vector>

#include "history/HistoryTest.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;

namespace kx {

class HistoryStoreDialog : public QDialog {
  Q_OBJECT
 public:
  HistoryStoreDialog(const std::vector<std::string>& tags, size_t runs, const QDate& firstDay,
                     QWidget* parent = nullptr);

  std::string asset() const;
  history::TestFacts facts() const;
  // The history's assets, offered as you type, once they are read; or why they cannot be.
  void setTags(const std::vector<std::string>& tags);
  void setProblem(const QString& text);

 private:
  QComboBox* asset_ = nullptr;
  QDateEdit* date_ = nullptr;
  QCheckBox* hasTemperature_ = nullptr;
  QDoubleSpinBox* temperature_ = nullptr;
  QCheckBox* hasHumidity_ = nullptr;
  QDoubleSpinBox* humidity_ = nullptr;
  QLineEdit* operator_ = nullptr;
  QLineEdit* note_ = nullptr;
  QLabel* problem_ = nullptr;
};

}  // namespace kx
