#include "app/HistoryStoreDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kx {
namespace {

// A value that may be left out: a check box that enables its spin box.
QWidget* optionalValue(QWidget* parent, QCheckBox*& check, QDoubleSpinBox*& spin, double lo,
                       double hi, double start, const QString& suffix) {
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  check = new QCheckBox(row);
  spin = new QDoubleSpinBox(row);
  spin->setRange(lo, hi);
  spin->setDecimals(1);
  spin->setValue(start);
  spin->setSuffix(suffix);
  spin->setEnabled(false);
  QObject::connect(check, &QCheckBox::toggled, spin, &QWidget::setEnabled);
  layout->addWidget(check);
  layout->addWidget(spin, 1);
  return row;
}

}  // namespace

HistoryStoreDialog::HistoryStoreDialog(const std::vector<std::string>& tags, size_t runs,
                                       const QDate& firstDay, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(QStringLiteral("Store in History"));
  setObjectName(QStringLiteral("HistoryStoreDialog"));
  auto* form = new QFormLayout(this);
  asset_ = new QComboBox(this);
  asset_->setObjectName(QStringLiteral("Asset"));
  asset_->setEditable(true);
  asset_->setInsertPolicy(QComboBox::NoInsert);
  for (const std::string& t : tags) asset_->addItem(QString::fromStdString(t));
  asset_->setCurrentText(QString());
  asset_->completer()->setCompletionMode(QCompleter::PopupCompletion);
  asset_->completer()->setCaseSensitivity(Qt::CaseInsensitive);
  asset_->lineEdit()->setPlaceholderText(QStringLiteral("Tag, e.g. M-101 (new ones are made)"));
  date_ = new QDateEdit(firstDay, this);
  date_->setToolTip(
      QStringLiteral("The date of the recording's first day: a run after midnight is a test of "
                     "the next day"));
  date_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
  date_->setCalendarPopup(true);
  operator_ = new QLineEdit(this);
  note_ = new QLineEdit(this);
  form->addRow(QStringLiteral("%1 run%2 of the asset:").arg(runs).arg(runs == 1 ? "" : "s"),
               asset_);
  form->addRow(QStringLiteral("Date:"), date_);
  form->addRow(
      QStringLiteral("Winding temperature:"),
      optionalValue(this, hasTemperature_, temperature_, -50, 250, 20, QStringLiteral(" \u00B0C")));
  form->addRow(QStringLiteral("Humidity:"),
               optionalValue(this, hasHumidity_, humidity_, 0, 100, 50, QStringLiteral(" %")));
  form->addRow(QStringLiteral("Operator:"), operator_);
  form->addRow(QStringLiteral("Note:"), note_);
  problem_ = new QLabel(this);
  problem_->setObjectName(QStringLiteral("StoreProblem"));
  problem_->setWordWrap(true);
  problem_->hide();
  form->addRow(problem_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Store"));
  buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
  connect(asset_, &QComboBox::currentTextChanged, this, [buttons](const QString& text) {
    buttons->button(QDialogButtonBox::Ok)->setEnabled(!text.trimmed().isEmpty());
  });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  form->addRow(buttons);
}

void HistoryStoreDialog::setTags(const std::vector<std::string>& tags) {
  const QString typed = asset_->currentText();
  asset_->clear();
  for (const std::string& t : tags) asset_->addItem(QString::fromStdString(t));
  asset_->setCurrentText(typed);
}

void HistoryStoreDialog::setProblem(const QString& text) {
  problem_->setText(text);
  problem_->setVisible(!text.isEmpty());
}

std::string HistoryStoreDialog::asset() const {
  return asset_->currentText().trimmed().toStdString();
}

history::TestFacts HistoryStoreDialog::facts() const {
  history::TestFacts f;
  f.date = date_->date().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
  if (hasTemperature_->isChecked()) f.temperatureC = temperature_->value();
  if (hasHumidity_->isChecked()) f.humidityPct = humidity_->value();
  if (!operator_->text().trimmed().isEmpty())
    f.operatorName = operator_->text().trimmed().toStdString();
  if (!note_->text().trimmed().isEmpty()) f.note = note_->text().trimmed().toStdString();
  return f;
}

}  // namespace kx
